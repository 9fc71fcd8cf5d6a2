// Loads arbitrary bytes as a configuration file and looks up every key the programs read.
#include "tests/fuzz/FuzzInputFile.h"
#include "patchcore/PatchConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FuzzInputFile::write(data, size);
    PatchConfig config;
    config.load(path);
    static const char* const keys[] = {
        "APPLICATION_NAME", "QUILLETER_EXE", "CLIENT_EXE", "PATCHER_EXE", "LATEST_CLIENT", "LATEST_PATCHER",
        "HTTP_SERVER",      "HTTP_DIR",      "FTP_SERVER", "FTP_DIR",     "BUGREPORT_URL", "",
    };
    std::string value;
    for (const char* key : keys)
        config.lookup(key, value);
    return 0;
}
