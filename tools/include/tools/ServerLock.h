// A publish's hold on its server folder: one publisher at a time per folder,
// so two releases never mix in it. The lock file stays (empty) when the
// publish ends; the hold ends with the process, also when it is killed.
#pragma once

#include <string>

#include "platform/File.h"

class ServerLock {
public:
    static constexpr const char* fileName = ".mkpatchlist.lock";

    // False with what to tell the user in error; held until the object goes.
    bool take(const std::string& serverDir, std::string& error);

private:
    platform::File file;
};
