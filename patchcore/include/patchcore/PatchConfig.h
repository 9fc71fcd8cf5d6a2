// The loaded configuration file: KEY=VALUE entries, looked up by exact key.
#pragma once

#include <string>
#include <unordered_map>

class PatchConfig {
public:
    virtual ~PatchConfig() = default;

    // True when the whole file was read; false when it cannot be opened or
    // its last entry is incomplete. Entries read before a failure stay.
    bool load(const std::string& fileName);
    // Copies the value into value and answers true; else false, value untouched.
    bool lookup(const std::string& key, std::string& value) const;

private:
    std::unordered_map<std::string, std::string> entries;
};
