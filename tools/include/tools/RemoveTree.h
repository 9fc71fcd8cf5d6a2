// Removes a file or a folder with everything in it; a link is removed itself,
// never followed. What cannot be removed stays, silently.
#pragma once

#include <string>

void removeTree(const std::string& path);
