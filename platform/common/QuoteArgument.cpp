// The inverse of the command-line splitting, for every system: a program's
// name or an argument written into a command line so that it comes out whole.
#include "platform/Process.h"

#include <algorithm>

namespace platform {

std::string quoteArgument(const std::string& argument)
{
    const auto special = [](char c) { return isCommandLineBlank(c) || c == '"'; };
    if (!argument.empty() && std::none_of(argument.begin(), argument.end(), special))
        return argument;

    std::string quoted = "\"";
    size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled,
        // and the quote itself gets one more.
        if (c == '"')
            quoted.append(2 * slashes + 1, '\\');
        else
            quoted.append(slashes, '\\');
        slashes = 0;
        quoted += c;
    }
    // The closing quote follows: the backslashes before it are doubled too.
    quoted.append(2 * slashes, '\\');
    quoted += '"';
    return quoted;
}

} // namespace platform
