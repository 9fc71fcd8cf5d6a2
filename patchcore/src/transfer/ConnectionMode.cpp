// The four connection modes and the order in which they are tried.
#include "patchcore/ConnectionMode.h"

#include "platform/Exceptions.h"

namespace {

// Constant-initialised, so it is zero before any mode below is constructed.
constinit int nextSerial = 0;

} // namespace

ConnectionMode::ConnectionMode(std::string name, std::optional<platform::AccessType> accessType,
                               const ConnectionMode* successor)
    : modeName(std::move(name)), access(accessType), serialNumber(nextSerial++), successor(successor)
{
}

// Defined in this order so that each refers to one already built and the
// serials come out 0 to 3; their access types follow the trial order.
const ConnectionMode ConnectionMode::invalidConnection("Invalid connection", std::nullopt, nullptr);
const ConnectionMode ConnectionMode::proxyConnection("Proxy connection", trialOrder[2], &invalidConnection);
const ConnectionMode ConnectionMode::directConnection("Direct connection", trialOrder[1], &proxyConnection);
const ConnectionMode ConnectionMode::preconfigConnection("Preconfig connection", trialOrder[0], &directConnection);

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

platform::AccessType ConnectionMode::sessionAccess() const
{
    if (!access)
        throw platform::CInternetException(platform::internetError::internalError,
                                           "The " + modeName + " opens no session");
    return *access;
}
