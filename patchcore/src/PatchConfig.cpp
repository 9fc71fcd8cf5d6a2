#include "patchcore/PatchConfig.h"

#include "patchcore/TextInput.h"
#include "list/TextScanner.h"

bool PatchConfig::load(const std::string& fileName)
{
    TextInput input;
    if (!input.open(fileName))
        return false;
    TextScanner scanner(input);
    for (;;) {
        const int c = scanner.skipSpace(false);
        if (c < 0)
            return !input.failed();
        if (c == '#') {
            std::string scratch;
            scanner.readValue("\n", scratch);
            continue;
        }
        std::string key;
        if (scanner.readUntil("=", key) != '=')
            return false;
        std::string value;
        // A value starts on the line of its "=": with nothing there it is
        // empty, and the next line stays an entry of its own.
        if (scanner.skipSpaceInLine() == '\n')
            scanner.skipChars(1);
        else if (scanner.readValue("\n", value) < 0)
            return false;
        entries[std::move(key)] = std::move(value);
    }
}

bool PatchConfig::lookup(const std::string& key, std::string& value) const
{
    const auto it = entries.find(key);
    if (it == entries.end())
        return false;
    value = it->second;
    return true;
}
