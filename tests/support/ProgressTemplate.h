// The progress dialog's template as the programs declare it, for the window tests.
#pragma once

#include "platform/Dialog.h"

namespace testsupport {

// Builds one dialog description of six controls (a button, two progress bars and three static
// texts) and returns it by value, so a caller can change its copy without touching another test's.
inline platform::ui::DialogTemplate progressTemplate()
{
    using K = platform::ui::ControlTemplate::Kind;
    // The static texts leave out the three trailing flags, which then take their defaults. The
    // numbers fit the 236 by 87 area: the button ends at 173 + 50 = 223 across and 60 + 14 = 74
    // down.
    return platform::ui::DialogTemplate{101,
                                        "Poker Patcher",
                                        236,
                                        87,
                                        "MS Sans Serif",
                                        8,
                                        true,
                                        {
                                            {K::pushButton, 2, "Cancel", 173, 60, 50, 14, false, false, true},
                                            {K::progressBar, 1000, "", 16, 60, 147, 14, true, false, false},
                                            {K::staticText, -1, "Total Progress:", 16, 49, 48, 8},
                                            {K::staticText, 1003, "Current File:", 16, 21, 206, 8},
                                            {K::progressBar, 1001, "", 16, 33, 147, 14, true, false, false},
                                            {K::staticText, 1005, "Status:", 16, 10, 209, 8},
                                        }};
}

} // namespace testsupport
