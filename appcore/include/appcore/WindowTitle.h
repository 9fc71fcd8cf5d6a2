// The window title: a format with "%s" for the product name and "%d.%d.%d" for
// the three numbers of the build tag, in the order they are read.
#pragma once

#include <string>

std::string formatWindowTitle(const char* format, const std::string& productName);
