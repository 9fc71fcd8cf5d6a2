/*
 * Builds the exception for a WinINet error number, looking for its text in wininet.dll, then in
 * the system, and falling back to the bare number.
 */
#include "WinInetError.h"

#include <windows.h>

namespace platform {

std::string wininetErrorText(unsigned long code)
{
    char buffer[256] = {};
    DWORD n = 0;
    // GetModuleHandleA adds no reference to the module, so there is nothing to free.
    if (HMODULE wininet = GetModuleHandleA("wininet.dll")) {
        n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, wininet, code, 0,
                           buffer, sizeof buffer, nullptr);
    }
    if (n == 0) {
        n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                           sizeof buffer, nullptr);
    }
    std::string text(buffer, n);
    // The final full stop goes too, so that wininetFailure() can append its context: "Timed out."
    // becomes "Timed out (context)".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = "Internet error " + std::to_string(code);
    return text;
}

CInternetException wininetFailure(unsigned long code, const std::string& context)
{
    std::string text = wininetErrorText(code);
    if (!context.empty())
        text += " (" + context + ")";
    return CInternetException(static_cast<int>(code), text);
}

} // namespace platform
