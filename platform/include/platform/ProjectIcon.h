// The project's icon, drawn in code so the programs carry it inside them. The
// Windows programs carry it as their icon resource (appcore/windows/project.ico,
// written from this drawing by write_project_icon).
#pragma once

#include "platform/DialogTemplate.h"

namespace platform::ui {

// Icon resource 102: the same picture at 48, 32 and 16 pixels.
const IconResource& projectIcon();

} // namespace platform::ui
