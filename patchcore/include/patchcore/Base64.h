// Base64 (RFC 4648, standard alphabet, padded), as keys and signatures are written.
#pragma once

#include <string>

class Base64 {
public:
    static std::string encode(const std::string& bytes);
    // Only the canonical form: the standard alphabet, "=" padding to a
    // multiple of four, unused bits zero, no white space. False otherwise.
    static bool decode(const std::string& text, std::string& bytes);
};
