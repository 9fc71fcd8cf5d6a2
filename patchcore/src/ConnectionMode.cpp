// The four connection modes and the order in which they are tried.
#include "patchcore/ConnectionMode.h"

#include "platform/Internet.h"

namespace {

// Constant-initialised, so it is zero before any mode below is constructed.
constinit int nextSerial = 0;

// The invalid mode opens no session: no access type is -1.
constexpr int noAccessType = -1;

} // namespace

ConnectionMode::ConnectionMode(std::string name, int accessType, const ConnectionMode* successor)
    : modeName(std::move(name)), access(accessType), serialNumber(nextSerial++), successor(successor)
{
}

// Defined in this order so that each refers to one already built and the
// serials come out 0 to 3.
const ConnectionMode ConnectionMode::invalidConnection("Invalid connection", noAccessType, nullptr);
const ConnectionMode ConnectionMode::proxyConnection("Proxy connection", platform::accessType::proxy,
                                                     &invalidConnection);
const ConnectionMode ConnectionMode::directConnection("Direct connection", platform::accessType::direct,
                                                      &proxyConnection);
const ConnectionMode ConnectionMode::preconfigConnection("Preconfig connection",
                                                         platform::accessType::preconfig, &directConnection);

ConnectionMode ConnectionMode::firstMode()
{
    return preconfigConnection;
}

ConnectionMode ConnectionMode::nextMode() const
{
    return successor ? *successor : *this;
}

bool ConnectionMode::isValid() const
{
    return !(*this == invalidConnection);
}
