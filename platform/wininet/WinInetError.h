// Failures of WinINet as CInternetException: the code GetLastError answered
// and wininet.dll's own text for it.
#pragma once

#include "platform/Exceptions.h"

#include <string>

namespace platform {

// The text FormatMessage gives for code (wininet.dll's table first, then the
// system's), without the line end; "Internet error <code>" when neither knows it.
std::string wininetErrorText(unsigned long code);

// The exception for code, the text followed by " (<context>)" when context is given.
CInternetException wininetFailure(unsigned long code, const std::string& context);

} // namespace platform
