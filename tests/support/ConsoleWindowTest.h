// The fixture of a program's window over the console backend: made from its
// template before each test (not shown), on a clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/DialogTemplate.h"

namespace testsupport {

template <class Window, const platform::ui::DialogTemplate& (*dialogTemplate)()>
class ConsoleWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("QUILLET_CONSOLE", "1", 1); }
    void SetUp() override { ASSERT_TRUE(dialog.create(dialogTemplate())); }

    std::string text(int id) const { return dialog.viewControl(id).text; }
    double fraction(int id) const { return dialog.viewControl(id).fraction; }

    std::chrono::steady_clock::time_point at{std::chrono::hours(1)};
    Window dialog{[this] { return at; }};
};

} // namespace testsupport
