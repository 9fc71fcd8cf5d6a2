// How an internet session reaches the patch server; the modes are tried in a
// fixed order: preconfigured, direct, proxy.
#pragma once

#include <string>

class ConnectionMode {
public:
    ConnectionMode(std::string name, int accessType, const ConnectionMode* successor);

    static ConnectionMode firstMode();
    ConnectionMode nextMode() const;
    bool isValid() const;
    int accessType() const { return access; }
    const std::string& name() const { return modeName; }
    int serial() const { return serialNumber; }

    bool operator==(const ConnectionMode& other) const { return serialNumber == other.serialNumber; }

    static const ConnectionMode invalidConnection;
    static const ConnectionMode proxyConnection;
    static const ConnectionMode directConnection;
    static const ConnectionMode preconfigConnection;

private:
    std::string modeName;
    int access;
    int serialNumber;
    const ConnectionMode* successor;
};
