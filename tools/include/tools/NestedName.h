// Where a listed file lives below a server folder.
#pragma once

#include <string>

// The nested name of a listed file: its "Path" and "Name" with "\" read as the
// folder separator, as a Windows server reads them ("data\main.dat" gives
// "data/main.dat", ".\client.sh" gives "client.sh"). Empty when the entry
// names something outside the server folder or no file at all.
std::string nestedName(const std::string& path, const std::string& name);
