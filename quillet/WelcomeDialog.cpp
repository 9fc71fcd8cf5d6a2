/*
 * Hands UpdaterWindow the welcome window's layout and adds no behaviour of its own.
 */
#include "quillet/WelcomeDialog.h"

#include <utility>

#include "quillet/resources.h"

using namespace quilletResources;

// Template 101 defines just two control ids, so the remaining optional slots stay nullopt.
WelcomeDialog::WelcomeDialog(TransferMeter::Clock clock)
    : UpdaterWindow(Layout{welcomeDialogTemplate(), icon(), statusLine, "", std::nullopt, progressBar,
                           std::nullopt, std::nullopt},
                    std::move(clock))
{
}
