#include "QuilletApp.h"

#include "ConfigChoice.h"
#include "ErrorReport.h"
#include "FormatText.h"
#include "InstanceLockStartup.h"
#include "Version.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

QuilletApp::QuilletApp(InstanceLock& lock)
    : lockFailure(takeInstanceLock(lock))
{
}

bool QuilletApp::initInstance()
{
    if (!lockFailure.empty()) {
        platform::messageBox(lockFailure);
        return false;
    }

    const ConfigChoice choice = chooseConfigFile(platform::commandLine());
    if (!choice.ok) {
        platform::messageBox(choice.failureMessage);
        return false;
    }

    config = std::make_unique<PatchConfig>();
    window = std::make_unique<WelcomeDialog>();

    if (!config->load(choice.fileName)) {
        platform::messageBox(formatText("Cannot open the configuration file %s, please contact support",
                                        choice.fileName.c_str()));
        return false;
    }

    std::string productName;
    config->lookup("APPLICATION_NAME", productName);

    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    parseVersion(buildTag, major, minor, patch);
    const std::string title = formatText("Starting %s (quilleter version: %d.%d.%d)",
                                         productName.c_str(), major, minor, patch);
    if (!window->showWindow(title)) {
        platform::messageBox("Cannot create the welcome window");
        return false;
    }

    applicationName = "Quillet";
    applicationVersion = buildTag;
    std::string address;
    config->lookup("BUGREPORT_URL", address);
    reportAddress = address;

    engine = QuilletPatcher::create(config.get(), window.get());
    if (!engine)
        return false;
    engine->addArgument("Quillet.exe");
    engine->addArgument("-c " + choice.fileName);
    engine->start();
    return true;
}
