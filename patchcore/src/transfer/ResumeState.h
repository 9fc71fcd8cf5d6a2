// What lets an interrupted download go on where it stopped: the partial file
// in the working directory, named after the remote file so that the next
// attempt (in this run or the next start) finds it, and beside it the
// server's validator (ETag or Last-Modified) it was fetched with, which
// guards the request for the rest against a file changed in between.
#pragma once

#include <cstdint>
#include <string>

class ResumeState {
public:
    // The partial file of remoteName: "tmpfile-" and 8 hex digits of the
    // name's CRC. Two names that share digits in one run only cost a
    // download from the start: the state names the remote file it belongs to.
    static std::string partialNameFor(const std::string& remoteName);
    // The file beside partial that holds its state.
    static std::string stateNameOf(const std::string& partial);

    // The If-Range value for an answer's validators: a strong ETag, else the
    // Last-Modified date; empty when neither can guard a resume (a weak ETag).
    static std::string validatorOf(const std::string& etag, const std::string& lastModified);

    // How many bytes of partial may be kept for remoteName of size bytes, and
    // the validator to guard the request for the rest; 0 when none (no
    // state, a state of another file or size, no validator, nothing kept, or
    // a partial already as long as the file). stateAbsent tells whether no
    // state was there at all, so that there is none to forget.
    static int64_t resumable(const std::string& partial, const std::string& remoteName, int32_t size,
                             std::string& validator, bool& stateAbsent);
    // Records the validator partial is being fetched with; raises CFileException.
    static void save(const std::string& partial, const std::string& remoteName, int32_t size,
                     const std::string& validator);
    // Removes partial and its state.
    static void discard(const std::string& partial);
    // Removes only the state (the partial became the finished file).
    static void forget(const std::string& partial);
};
