#include "Gcrypt.h"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

namespace Gcrypt {

void ready()
{
    static std::once_flag once;
    static bool usable = false;
    std::call_once(once, [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return;
        // Only public keys and hashes pass through the programs; the
        // publisher's private key lives as long as one signing. Secure memory
        // would need privileges the programs do not have.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        usable = true;
    });
    if (!usable)
        throw std::runtime_error(std::string("libgcrypt ") + GCRYPT_VERSION + " or later is needed");
}

} // namespace Gcrypt
