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
    int accessType() const { return accessType_; }
    const std::string& name() const { return name_; }
    int serial() const { return serial_; }

    bool operator==(const ConnectionMode& other) const { return serial_ == other.serial_; }

    static const ConnectionMode invalidConnection;
    static const ConnectionMode proxyConnection;
    static const ConnectionMode directConnection;
    static const ConnectionMode preconfigConnection;

private:
    std::string name_;
    int accessType_;
    int serial_;
    const ConnectionMode* successor_;
};
