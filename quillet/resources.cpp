/*
 * Supplies the welcome window's layout and icon as constant objects that callers share by
 * reference and must not free.
 */
#include "quillet/resources.h"

#include "platform/ProjectIcon.h"

namespace quilletResources {

using platform::ui::ControlTemplate;
using Kind = platform::ui::ControlTemplate::Kind;

// Built on the first call, which C++ makes safe between threads; later calls return the same
// object, valid until static destruction at exit.
const platform::ui::DialogTemplate& welcomeDialogTemplate()
{
    // No Cancel button and no minimise box: Escape and the close box cancel.
    static const platform::ui::DialogTemplate dialog{
        welcomeDialogId,
        "Vivuzore Vaziz",
        187,
        23,
        "MS Sans Serif",
        8,
        false,
        {
            ControlTemplate{Kind::progressBar, progressBar, "", 1, 11, 183, 6, false, true, false},
            ControlTemplate{Kind::staticText, statusLine, "Welcome...", 2, 1, 173, 8, false, false, false},
        },
    };
    return dialog;
}

// Passes on the project-wide icon; iconId plays no part in choosing it here.
const platform::ui::IconResource& icon()
{
    return platform::ui::projectIcon();
}

} // namespace quilletResources
