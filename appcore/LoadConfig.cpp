#include "appcore/LoadConfig.h"

#include "appcore/ConfigFailure.h"
#include "appcore/FormatText.h"
#include "platform/MessageBox.h"

bool loadConfig(PatchConfig& config, const std::string& fileName, const char* failureFormat)
{
    if (config.load(fileName))
        return true;
    // The fixed text first; the second line says where it looked and what stopped it.
    platform::messageBox(formatText(failureFormat, fileName.c_str()) + "\n" + describeConfigFailure(fileName));
    return false;
}
