// Whether the bytes of a name can name a file on this system as they stand.
// Names reach the file services as bytes, never decoded or converted here: on
// POSIX systems any bytes are a name; on Windows the A functions take them in
// the ANSI code page, where a byte sequence may mean no character at all.
#pragma once

#include <string>

namespace platform {

// False when the system cannot take name's bytes as text (on Windows: the ANSI
// code page has no character for some of them); true on POSIX systems.
bool isRepresentableName(const std::string& name);

} // namespace platform
