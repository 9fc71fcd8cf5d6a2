#include "platform/NameEncoding.h"

namespace platform {

bool isRepresentableName(const std::string&)
{
    return true; // a POSIX name is bytes, whatever the locale
}

} // namespace platform
