/*
 * Runs the start-up as a chain in which a failed step returns false and ends it: lock, choice of
 * configuration, loading, window, engine. Later steps rely on earlier ones, since the title needs
 * the loaded configuration and the engine needs both the configuration and the window.
 */
#include "quillet/QuilletApp.h"

#include "appcore/ConfigChoice.h"
#include "patchcore/ErrorReport.h"
#include "appcore/FormatText.h"
#include "appcore/LoadConfig.h"
#include "appcore/Version.h"
#include "appcore/WindowTitle.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

bool QuilletApp::initInstance()
{
    if (!lockTaken())
        return false;

    const ConfigChoice choice = chooseConfigFile(platform::commandLine());
    if (!choice.ok) {
        platform::messageBox(choice.failureMessage);
        return false;
    }

    config = std::make_unique<PatchConfig>();
    window = std::make_unique<WelcomeDialog>();

    if (!loadConfig(*config, choice.fileName,
                    "Cannot open the configuration file %s, please contact support"))
        return false;

    std::string productName;
    // The result is not checked, so the title is built whether or not the name is configured.
    config->lookup("APPLICATION_NAME", productName);

    const std::string title = formatWindowTitle("Starting %s (quilleter version: %d.%d.%d)", productName);
    if (!window->showWindow(title)) {
        platform::messageBox("Cannot create the welcome window");
        return false;
    }

    applicationName = "Quillet";
    applicationVersion = buildTag;
    std::string address;
    config->lookup("BUGREPORT_URL", address);
    reportAddress = address;

    // The engine gets plain pointers; this object keeps ownership of the configuration and the
    // window.
    engine = QuilletPatcher::create(config.get(), window.get());
    if (!engine)
        return false;
    engine->addArgument("Quillet.exe");
    // Hands on the file chosen above. Arguments and the waiting mode are set before start.
    engine->addArgument("-c " + choice.fileName);
    // In the console Quillet waits for Patch and ends with its status; with a
    // window it hands over and ends at once.
    waitsForNextProgram = !platform::ui::Application::hasDisplay();
    engine->start();
    return true;
}
