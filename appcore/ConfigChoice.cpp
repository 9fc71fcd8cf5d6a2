#include "appcore/ConfigChoice.h"

#include "patchcore/CharClass.h"
#include "platform/File.h"
#include "platform/Process.h"

namespace {

// Where the program's name ends: the first word, read as the Windows runtime
// reads a program name (a double quote opens or closes a quoted stretch, a
// blank outside one ends the word; backslashes are plain characters).
std::string::size_type programNameEnd(const std::string& commandLine)
{
    std::string::size_type i = 0;
    while (i < commandLine.size() && platform::isCommandLineBlank(commandLine[i]))
        ++i;
    bool quoted = false;
    for (; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && platform::isCommandLineBlank(c))
            break;
    }
    return i;
}

} // namespace

ConfigChoice chooseConfigFile(const std::string& commandLine)
{
    ConfigChoice choice;
    // The program's own path may hold "-c" (a folder such as "my-casino"):
    // only what follows it is looked at.
    const std::string::size_type option = commandLine.find("-c", programNameEnd(commandLine));
    if (option == std::string::npos) {
        choice.fileName = platform::fileExists("verify.cfg") ? "verify.cfg" : "patch.cfg";
        choice.ok = true;
        return choice;
    }

    std::string::size_type begin = option + 2;
    while (begin < commandLine.size() && CharClass::isSpace(static_cast<unsigned char>(commandLine[begin])))
        ++begin;
    std::string::size_type end = begin;
    while (end < commandLine.size() && !CharClass::isSpace(static_cast<unsigned char>(commandLine[end])))
        ++end;
    choice.fileName = commandLine.substr(begin, end - begin);

    // A longer name would only fit cut short, and a cut name may well name
    // another file that exists: refuse it whole instead.
    if (choice.fileName.size() > maxConfigFileNameLength) {
        choice.failureMessage = "The supplied configuration file name is longer than " +
                                std::to_string(maxConfigFileNameLength) + " characters: " + choice.fileName;
        return choice;
    }
    if (!platform::fileExists(choice.fileName)) {
        choice.failureMessage = "Cannot find the supplied configuration file: " + choice.fileName;
        return choice;
    }
    choice.ok = true;
    return choice;
}
