// The window resources of Quillet, compiled into the program: dialog template
// 101 for the welcome window and icon 102. The Windows build makes its window
// from the same template in resources.rc (a Windows test keeps the two alike).
#pragma once

#include "platform/DialogTemplate.h"

namespace quilletResources {

constexpr int welcomeDialogId = 101;
constexpr int iconId = 102;

// Control ids of template 101.
constexpr int progressBar = 1000;
constexpr int statusLine = 1001;

const platform::ui::DialogTemplate& welcomeDialogTemplate();
const platform::ui::IconResource& icon();

} // namespace quilletResources
