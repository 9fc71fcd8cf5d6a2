// The command-line splitting of the Windows C runtime, for every system: the
// programs pass each other one command line, and both ends must read it alike.
#include "platform/Process.h"

namespace platform {

std::vector<std::string> splitCommandLine(const std::string& line)
{
    std::vector<std::string> arguments;
    const size_t n = line.size();
    size_t i = 0;
    for (;;) {
        while (i < n && isCommandLineBlank(line[i]))
            ++i;
        if (i >= n)
            break;

        // Quoting may begin and end inside an argument, so a" "b is one argument holding a space.
        std::string argument;
        bool quoted = false;
        while (i < n && (quoted || !isCommandLineBlank(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    // Before a quote, each pair of backslashes gives one, and an odd one makes the
                    // quote literal. Three and a quote give one backslash and a quote; two and a
                    // quote give one backslash, and the quote then switches quoting on the next
                    // pass.
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                // A doubled quote inside quotes is one literal quote, and quoting goes on.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            argument += line[i++];
        }
        // Stored even when empty, so "" yields an empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace platform
