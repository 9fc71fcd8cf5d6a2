/*
 * Creates uniquely named files with the prefix StagingArea::removeLeftovers looks for.
 */
#include "tools/TempName.h"

std::error_code TempName::create(platform::File& file, const std::string& directory, std::string& path)
{
    return file.tryCreateUnique(platform::NativeName{directory}, ".mkpatchlist-", path);
}
