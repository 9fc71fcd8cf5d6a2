// Names as messages show them: bytes that would break a terminal line are escaped.
#pragma once

#include <string>

std::string printable(const std::string& text);
