#include "appcore/ConfigChoice.h"

#include "patchcore/CharClass.h"
#include "platform/File.h"

ConfigChoice chooseConfigFile(const std::string& commandLine)
{
    ConfigChoice choice;
    const std::string::size_type option = commandLine.find("-c");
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
