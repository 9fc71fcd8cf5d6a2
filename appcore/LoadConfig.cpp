#include "appcore/LoadConfig.h"

#include "appcore/FormatText.h"
#include "platform/MessageBox.h"

bool loadConfig(PatchConfig& config, const std::string& fileName, const char* failureFormat)
{
    if (config.load(fileName))
        return true;
    platform::messageBox(formatText(failureFormat, fileName.c_str()));
    return false;
}
