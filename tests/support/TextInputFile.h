// A fixture that opens a TextInput on a file written with the test's content.
#pragma once

#include "tests/support/TestSupport.h"
#include "patchcore/TextInput.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Everything left in input, byte for byte.
inline std::string drain(TextInput& input)
{
    std::string rest;
    for (int c = input.get(); c >= 0; c = input.get())
        rest.push_back(static_cast<char>(c));
    return rest;
}

class TextInputFile : public ::testing::Test {
protected:
    void open(const std::string& content)
    {
        const std::string name = dir / "input.txt";
        writeFile(name, content);
        ASSERT_TRUE(input.open(name));
    }

    TempDir dir;
    TextInput input;
};

} // namespace testsupport
