#include "patchcore/Sha256.h"

#include <gcrypt.h>

#include <cstring>
#include <new>

#include "Gcrypt.h"
#include "patchcore/HexText.h"

Sha256::Sha256()
{
    Gcrypt::ready();
    gcry_md_hd_t handle = nullptr;
    if (gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0)
        throw std::bad_alloc();
    digestContext = handle;
}

Sha256::~Sha256()
{
    gcry_md_close(static_cast<gcry_md_hd_t>(digestContext));
}

void Sha256::update(const void* data, size_t n)
{
    gcry_md_write(static_cast<gcry_md_hd_t>(digestContext), data, n);
}

Sha256::Digest Sha256::finish()
{
    auto handle = static_cast<gcry_md_hd_t>(digestContext);
    Digest digest;
    std::memcpy(digest.data(), gcry_md_read(handle, GCRY_MD_SHA256), digest.size());
    gcry_md_reset(handle);
    return digest;
}

Sha256::Digest Sha256::of(const std::string& data)
{
    Sha256 sha;
    sha.update(data.data(), data.size());
    return sha.finish();
}

std::string Sha256::hex(const Digest& digest)
{
    return HexText::encode(digest.data(), digest.size());
}

bool Sha256::parseHex(const std::string& text, Digest& digest)
{
    return HexText::decode(text, digest.data(), digest.size());
}
