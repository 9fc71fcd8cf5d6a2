#include "patch/ProgressDialog.h"

#include <utility>

#include "patch/resources.h"

using namespace patchResources;

ProgressDialog::ProgressDialog(TransferMeter::Clock clock)
    : UpdaterWindow(Layout{progressDialogTemplate(), icon(), statusLine, "Status: ", "Initializing",
                           totalProgressBar, fileProgressBar, currentFileLine, "Current File: "},
                    std::move(clock))
{
}
