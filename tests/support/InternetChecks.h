// Small checks shared by the internet tests: reading a remote file to its end
// and catching the error code an action raises.
#pragma once

#include "platform/Exceptions.h"
#include "platform/Internet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Reads in blocks of the given size, so short reads are exercised too.
inline std::string readAll(platform::RemoteFile& file, size_t block = 1024)
{
    std::string data;
    std::vector<char> buffer(block);
    while (size_t n = file.read(buffer.data(), buffer.size()))
        data.append(buffer.data(), n);
    return data;
}

// The code of the CInternetException action raises (which must carry a text); 0 when none.
inline int internetErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const platform::CInternetException& e) {
        EXPECT_FALSE(e.getErrorMessage().empty());
        return e.errorCode();
    }
    return 0;
}

} // namespace testsupport
