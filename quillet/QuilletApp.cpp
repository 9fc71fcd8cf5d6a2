#include "quillet/QuilletApp.h"

#include "patchcore/ErrorReport.h"
#include "platform/Application.h"

QuilletApp::QuilletApp(InstanceLock& lock)
    : UpdaterApp(lock, {"Quillet", "Cannot open the configuration file %s, please contact support",
                        "Starting %s (quilleter version: %d.%d.%d)", "Cannot create the welcome window"})
{
}

void QuilletApp::prepare(QuilletPatcher& engine, const ConfigChoice& choice)
{
    std::string address;
    config->lookup("BUGREPORT_URL", address);
    reportAddress = address;

    engine.addArgument("Quillet.exe");
    engine.addArgument("-c " + choice.fileName);
    // In the console Quillet waits for Patch and ends with its status; with a
    // window it hands over and ends at once.
    waitsForNextProgram = !platform::ui::Application::hasDisplay();
}
