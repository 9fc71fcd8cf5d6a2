// How an internet session reaches the patch server; the modes are tried in a
// fixed order: preconfigured, direct, proxy.
#pragma once

#include <optional>
#include <string>

#include "platform/Internet.h"

class ConnectionMode {
public:
    // The access types of the modes in the order they are tried.
    static constexpr platform::AccessType trialOrder[] = {platform::AccessType::preconfig,
                                                          platform::AccessType::direct, platform::AccessType::proxy};

    // A mode without an access type only marks the end of the walk.
    ConnectionMode(std::string name, std::optional<platform::AccessType> accessType, const ConnectionMode* successor);

    static ConnectionMode firstMode();
    ConnectionMode nextMode() const;
    bool isValid() const;
    // The access type's number, -1 for the mode that opens no session.
    int accessType() const { return access ? static_cast<int>(*access) : -1; }
    // What a session of this mode is opened with; raises CInternetException
    // for the mode that opens none.
    platform::AccessType sessionAccess() const;
    const std::string& name() const { return modeName; }
    int serial() const { return serialNumber; }

    bool operator==(const ConnectionMode& other) const { return serialNumber == other.serialNumber; }

    static const ConnectionMode invalidConnection;
    static const ConnectionMode proxyConnection;
    static const ConnectionMode directConnection;
    static const ConnectionMode preconfigConnection;

private:
    std::string modeName;
    std::optional<platform::AccessType> access;
    int serialNumber;
    const ConnectionMode* successor;
};
