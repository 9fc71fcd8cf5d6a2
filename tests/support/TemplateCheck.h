// Compares a dialog template, its own fields and its controls' in template
// order, with a table.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/DialogTemplate.h"

namespace testsupport {

// Holds the expected values for a dialog template as plain tables and checks a real template
// against them. expectTemplate compares the dialog's own fields, then hands the controls to
// expectControls, which pairs them with the table rows by index. A differing field is reported and
// the comparison goes on, while a differing number of controls ends the control check.
struct ExpectedDialog {
    int id;
    const char* caption;
    int width, height;
    const char* fontName;
    int pointSize;
    bool minimizeBox;
};

struct ExpectedControl {
    platform::ui::ControlTemplate::Kind kind;
    int id;
    const char* text;
    int x, y, width, height;
    bool bordered, smooth, tabStop;
};

inline void expectControls(const platform::ui::DialogTemplate& dialog,
                           const std::vector<ExpectedControl>& expected)
{
    // Must come first and be fatal: the loop indexes dialog.controls by the size of expected, so a
    // shorter template would be read past its end.
    ASSERT_EQ(dialog.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = dialog.controls[i];
        const auto& e = expected[i];
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.text, e.text);
        // Compared as one vector so that a failure prints the whole rectangle.
        EXPECT_EQ((std::vector<int>{c.x, c.y, c.width, c.height}),
                  (std::vector<int>{e.x, e.y, e.width, e.height}));
        EXPECT_EQ(c.bordered, e.bordered);
        EXPECT_EQ(c.smooth, e.smooth);
        EXPECT_EQ(c.tabStop, e.tabStop);
    }
}

inline void expectTemplate(const platform::ui::DialogTemplate& dialog, const ExpectedDialog& expected,
                           const std::vector<ExpectedControl>& controls)
{
    EXPECT_EQ(dialog.id, expected.id);
    EXPECT_EQ(dialog.caption, expected.caption);
    EXPECT_EQ(dialog.width, expected.width);
    EXPECT_EQ(dialog.height, expected.height);
    EXPECT_EQ(dialog.fontName, expected.fontName);
    EXPECT_EQ(dialog.pointSize, expected.pointSize);
    EXPECT_EQ(dialog.minimizeBox, expected.minimizeBox);
    expectControls(dialog, controls);
}

} // namespace testsupport
