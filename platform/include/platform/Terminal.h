// Whether a standard stream is a terminal: a person may be there to answer, and a
// line can be redrawn in place.
#pragma once

#include <cstdio>

namespace platform {

bool isTerminal(std::FILE* stream);
// The terminal's width in characters, or 0 when the stream is no terminal or
// the system does not say.
int terminalColumns(std::FILE* stream);

// Readies the standard streams for the console mode; answers whether standard
// output or standard error leads anywhere. A POSIX program has its streams
// already. A Windows window program starts without a console: what its starter
// redirected (a file, a pipe) stays, and the rest is reopened on the console of
// the starter (a script's cmd.exe or PowerShell), which the program attaches
// to, so that Ctrl-C there reaches it too. Standard input stays as given, so
// that a message never waits for an Enter that the script's console would take.
// Started from the desktop, a window program has neither: false.
bool openConsoleStreams();

} // namespace platform
