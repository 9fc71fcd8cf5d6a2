// Whether a standard stream is a terminal: a person may be there to answer, and a
// line can be redrawn in place.
#pragma once

#include <cstdio>

namespace platform {

bool isTerminal(std::FILE* stream);
// The terminal's width in characters, or 0 when the stream is no terminal or
// the system does not say.
int terminalColumns(std::FILE* stream);

} // namespace platform
