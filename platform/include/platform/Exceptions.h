// The exception family of the platform: every failure of the network and of
// local files travels as one of these, thrown by value and caught by reference.
#pragma once

#include <string>
#include <system_error>

namespace platform {

class CException {
public:
    virtual ~CException() = default;

    // The failure's own message, whole.
    virtual std::string getErrorMessage() const = 0;

    // The message as a 256-byte buffer delivers it: at most 255 characters.
    std::string errorText() const { return getErrorMessage().substr(0, 255); }
};

class CInternetException : public CException {
public:
    // errorCode is one of the numbers in platform::internetError (Internet.h).
    CInternetException(int errorCode, std::string text) : errorNumber(errorCode), text(std::move(text)) {}

    int errorCode() const { return errorNumber; }
    std::string getErrorMessage() const override { return text; }

private:
    int errorNumber;
    std::string text;
};

class CFileException : public CException {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    // error is what the file services answered (system category; test it
    // against std::errc). The cause is the one that fits it; an empty error
    // gives none.
    CFileException(std::error_code error, std::string fileName);

    Cause cause() const { return kind; }
    const std::error_code& code() const { return systemError; }
    const std::string& fileName() const { return file; }

    // "<file name>: <system's text for the error>".
    std::string getErrorMessage() const override;

private:
    static Cause causeOf(const std::error_code& error);
    // The cause of one of the system's own error numbers: written once per
    // operating system, beside its file services.
    static Cause systemCauseOf(const std::error_code& error);

    Cause kind;
    std::error_code systemError;
    std::string file;
};

} // namespace platform
