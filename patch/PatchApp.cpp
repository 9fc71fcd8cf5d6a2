/*
 * Starts the program in steps, each of which returns false on failure so that no later step runs
 * without what it needs. The loaded configuration supplies the names for the message and the
 * title, and it and the window must exist before the engine gets plain pointers to them. The base
 * class owns all three, since they are needed after initInstance returns.
 */
#include "patch/PatchApp.h"

#include "appcore/ConfigChoice.h"
#include "patchcore/ErrorReport.h"
#include "appcore/FormatText.h"
#include "appcore/LoadConfig.h"
#include "appcore/Version.h"
#include "appcore/WindowTitle.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

bool PatchApp::initInstance()
{
    if (!lockTaken())
        return false;

    const std::string commandLine = platform::commandLine();
    const ConfigChoice choice = chooseConfigFile(commandLine);
    if (!choice.ok) {
        platform::messageBox(choice.failureMessage);
        return false;
    }

    config = std::make_unique<PatchConfig>();
    window = std::make_unique<ProgressDialog>();

    if (!loadConfig(*config, choice.fileName,
                    "Cannot open the patcher configuration file %s, please contact support"))
        return false;

    std::string productName;
    std::string quilleterName;
    config->lookup("APPLICATION_NAME", productName);
    config->lookup("QUILLETER_EXE", quilleterName);

    // A case-sensitive search of the whole command line: "quillet.exe" does not match.
    if (commandLine.find("Quillet.exe") == std::string::npos) {
        platform::messageBox(formatText("Please use %s to start the application!", quilleterName.c_str()));
        return false;
    }

    const std::string title = formatWindowTitle("Updating %s (patch version: %d.%d.%d)", productName);
    if (!window->showWindow(title)) {
        platform::messageBox("Cannot create the progress window");
        return false;
    }

    applicationName = "Patch";
    applicationVersion = buildTag;

    engine = ClientPatcher::create(config.get(), window.get());
    if (!engine)
        return false;
    engine->addArgument("Patch.exe");
    engine->start();
    return true;
}
