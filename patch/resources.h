// The window resources of Patch, compiled into the program: dialog template
// 101 for the progress window and icon 102. The Windows build makes its window
// from the same template in resources.rc (a Windows test keeps the two alike).
#pragma once

#include "platform/DialogTemplate.h"

namespace patchResources {

constexpr int progressDialogId = 101;
constexpr int iconId = 102;

// Control ids of template 101.
constexpr int totalProgressBar = 1000;
constexpr int fileProgressBar = 1001;
constexpr int currentFileLine = 1003;
constexpr int statusLine = 1005;
constexpr int cancelButton = 2;

const platform::ui::DialogTemplate& progressDialogTemplate();
const platform::ui::IconResource& icon();

} // namespace patchResources
