#include "PatchApp.h"

#include "ConfigChoice.h"
#include "ErrorReport.h"
#include "FormatText.h"
#include "InstanceLockStartup.h"
#include "Version.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

PatchApp::PatchApp(InstanceLock& lock)
    : lockFailure(takeInstanceLock(lock))
{
}

bool PatchApp::initInstance()
{
    if (!lockFailure.empty()) {
        platform::messageBox(lockFailure);
        return false;
    }

    const std::string commandLine = platform::commandLine();
    const ConfigChoice choice = chooseConfigFile(commandLine);
    if (!choice.ok) {
        platform::messageBox(choice.failureMessage);
        return false;
    }

    config = std::make_unique<PatchConfig>();
    window = std::make_unique<ProgressDialog>();

    if (!config->load(choice.fileName)) {
        platform::messageBox(formatText(
            "Cannot open the patcher configuration file %s, please contact support",
            choice.fileName.c_str()));
        return false;
    }

    std::string productName;
    std::string quilleterName;
    config->lookup("APPLICATION_NAME", productName);
    config->lookup("QUILLETER_EXE", quilleterName);

    if (commandLine.find("Quillet.exe") == std::string::npos) {
        platform::messageBox(formatText("Please use %s to start the application!", quilleterName.c_str()));
        return false;
    }

    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    parseVersion(buildTag, major, minor, patch);
    const std::string title = formatText("Updating %s (patch version: %d.%d.%d)", productName.c_str(),
                                         major, minor, patch);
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
