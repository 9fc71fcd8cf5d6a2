// How the progress window fits a file name into its current-file line.
#pragma once

#include <string>

// A name of at most 45 characters is shown whole; a longer one as ".\..."
// followed by its last 42 characters, keeping the end where the file's own
// name stands.
std::string shortenedName(const std::string& name);
