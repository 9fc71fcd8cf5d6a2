#include "patch/PatchApp.h"

#include "appcore/FormatText.h"
#include "platform/MessageBox.h"

PatchApp::PatchApp(InstanceLock& lock)
    : UpdaterApp(lock, {"Patch", "Cannot open the patcher configuration file %s, please contact support",
                        "Updating %s (patch version: %d.%d.%d)", "Cannot create the progress window"})
{
}

bool PatchApp::mayRun(const std::string& commandLine)
{
    std::string quilleterName;
    config->lookup("QUILLETER_EXE", quilleterName);
    if (commandLine.find("Quillet.exe") == std::string::npos) {
        platform::messageBox(formatText("Please use %s to start the application!", quilleterName.c_str()));
        return false;
    }
    return true;
}

void PatchApp::prepare(ClientPatcher& engine, const ConfigChoice&)
{
    engine.addArgument("Patch.exe");
}
