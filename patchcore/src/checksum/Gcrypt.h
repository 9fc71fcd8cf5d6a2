// The one place that readies libgcrypt: its version check and initialisation
// must come before any other call, once per process, from whichever thread
// gets there first.
#pragma once

namespace Gcrypt {
// Raises std::runtime_error when the library is older than the one built against.
void ready();
} // namespace Gcrypt
