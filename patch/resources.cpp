/*
 * Holds the progress window's layout as data, built at the first call and shared by reference from
 * then on, and passes on the platform's project icon.
 */
#include "patch/resources.h"

#include "platform/ProjectIcon.h"

namespace patchResources {

using platform::ui::ControlTemplate;
using Kind = platform::ui::ControlTemplate::Kind;

// The "Current File:" and "Status:" texts show only until ProgressDialog replaces the whole line,
// prefix included, so a changed prefix must be changed there too. The label with id -1 has no
// constant and keeps its text.
const platform::ui::DialogTemplate& progressDialogTemplate()
{
    // In template order, which is also the tab order of the window.
    static const platform::ui::DialogTemplate dialog{
        progressDialogId,
        "Poker Patcher",
        236,
        87,
        "MS Sans Serif",
        8,
        true,
        {
            ControlTemplate{Kind::pushButton, cancelButton, "Cancel", 173, 60, 50, 14, false, false, true},
            ControlTemplate{Kind::progressBar, totalProgressBar, "", 16, 60, 147, 14, true, false, false},
            ControlTemplate{Kind::staticText, -1, "Total Progress:", 16, 49, 48, 8, false, false, false},
            ControlTemplate{Kind::staticText, currentFileLine, "Current File:", 16, 21, 206, 8, false, false,
                            false},
            ControlTemplate{Kind::progressBar, fileProgressBar, "", 16, 33, 147, 14, true, false, false},
            ControlTemplate{Kind::staticText, statusLine, "Status:", 16, 10, 209, 8, false, false, false},
        },
    };
    return dialog;
}

const platform::ui::IconResource& icon()
{
    return platform::ui::projectIcon();
}

} // namespace patchResources
