// The exception family of the platform: every failure of the network and of
// local files travels as one of these, thrown by value and caught by reference.
#pragma once

#include <string>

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
    CInternetException(int errorCode, std::string text) : errorCode_(errorCode), text_(std::move(text)) {}

    int errorCode() const { return errorCode_; }
    std::string getErrorMessage() const override { return text_; }

private:
    int errorCode_;
    std::string text_;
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

    // osError is the operating system's error number (errno here).
    CFileException(Cause cause, int osError, std::string fileName)
        : cause_(cause), osError_(osError), fileName_(std::move(fileName))
    {
    }

    Cause cause() const { return cause_; }
    int osError() const { return osError_; }
    const std::string& fileName() const { return fileName_; }

    // "<file name>: <system's text for the error>".
    std::string getErrorMessage() const override;

    // The cause that fits an errno value.
    static Cause causeFromErrno(int osError);

private:
    Cause cause_;
    int osError_;
    std::string fileName_;
};
