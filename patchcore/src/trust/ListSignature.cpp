/*
 * Writes and takes apart the signed form of a patch list: the body, then a last line holding a key
 * id and a base64 Ed25519 signature. message() builds the bytes a signature covers, element() the
 * closing line, and split() undoes element(), handing back the body from which message() is built
 * again for the check. split() judges form alone: its ok does not mean that the signature matches.
 */
#include "patchcore/ListSignature.h"

#include <cstring>

#include "patchcore/Base64.h"
#include "patchcore/HexText.h"
#include "patchcore/Sha256.h"

namespace {

const char contextText[] = "patch list signature 1";
const char opening[] = "<Signature Key=";
const char valueOpening[] = " Value=";
constexpr size_t keyIdDigits = 16;
constexpr size_t signatureDigits = 88; // base64 of 64 bytes

} // namespace

std::string ListSignature::message(const std::string& listName, const std::string& body)
{
    // The NUL after the context and the one after the name mark where each ends, and the digest
    // has a fixed 32 bytes: a 5-byte name gives 23 + 5 + 1 + 32 = 61 bytes.
    std::string text(contextText, sizeof contextText); // with its NUL
    text += listName;
    text += '\0';
    const Sha256::Digest digest = Sha256::of(body);
    text.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    return text;
}

std::string ListSignature::element(const std::string& keyId, const Ed25519::Signature& signature)
{
    return opening + keyId + valueOpening +
           Base64::encode(std::string(reinterpret_cast<const char*>(signature.data()), signature.size())) +
           ">\n";
}

ListSignature::Split ListSignature::split(const std::string& text, std::string& body, std::string& keyId,
                                          Ed25519::Signature& signature)
{
    // The last element opening at the start of a line; one elsewhere on a line
    // (after a '#', inside a value) is no signature.
    size_t start = text.rfind(opening);
    while (start != std::string::npos && start > 0 && text[start - 1] != '\n')
        start = start == 0 ? std::string::npos : text.rfind(opening, start - 1);
    if (start == std::string::npos)
        return Split::notSigned;

    size_t pos = start + std::strlen(opening);
    std::string id = text.substr(pos, keyIdDigits);
    unsigned char idBytes[keyIdDigits / 2];
    if (id.size() != keyIdDigits || !HexText::decode(id, idBytes, sizeof idBytes))
        return Split::unreadable;
    pos += keyIdDigits;
    if (text.compare(pos, std::strlen(valueOpening), valueOpening) != 0)
        return Split::unreadable;
    pos += std::strlen(valueOpening);
    std::string bytes;
    if (!Base64::decode(text.substr(pos, signatureDigits), bytes) || bytes.size() != signature.size())
        return Split::unreadable;
    pos += signatureDigits;
    // A '>' with some other byte after it is trailing data; text that ends at the '>' lacks its LF
    // and is unreadable.
    if (text.compare(pos, 2, ">\n") != 0)
        return pos + 1 < text.size() && text[pos] == '>' ? Split::trailing : Split::unreadable;
    if (pos + 2 != text.size())
        return Split::trailing;

    // The outputs are set after the last check, so a failed split leaves them as they were. The
    // body keeps the LF before the element, since the digest covers it.
    body = text.substr(0, start);
    keyId = id;
    std::memcpy(signature.data(), bytes.data(), signature.size());
    return Split::ok;
}
