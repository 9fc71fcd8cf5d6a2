// A patch list or a file that an installation with keys refuses: it is not
// what the vendor signed, or it would take the installation backwards. The
// text says what was wrong and what the user can do.
#pragma once

#include <string>

#include "platform/Exceptions.h"

class TrustException : public platform::CException {
public:
    explicit TrustException(std::string text) : text(std::move(text)) {}
    std::string getErrorMessage() const override { return text; }

private:
    std::string text;
};
