// Whether a standard stream is a terminal: a person may be there to answer, and a
// line can be redrawn in place.
#pragma once

#include <cstdio>

namespace platform {

bool isTerminal(std::FILE* stream);

} // namespace platform
