// What an installation remembers of the signed patch lists it accepted: per
// list name, the highest sequence number and the key that signed the list that
// reached it, so that an older list (a replay) is refused while that key is
// trusted. A small text file in the installation folder, for each list
//   <sequence> <list name>
//   #key <key id> <list name>
// (programs that record no key read the second line as a comment and write
// the first alone), replaced as a whole through a temporary file put on the
// disk before the rename (FileInstaller), so a run that dies or a power cut
// while writing leaves the previous state.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TrustState {
public:
    static constexpr const char* fileName = "patchlist.state";

    struct Record {
        uint64_t sequence = 0;
        // The id of the key that signed the list (as its Signature names it),
        // "" for a record written without one: which key reached it is unknown.
        std::string keyId;
    };

    explicit TrustState(std::string file = fileName);

    // A missing file is an empty state. False when the file exists but cannot
    // be read, holds a line that is not "<digits> <name>" nor a "#key" line
    // right after the sequence of the list it names, or records no list
    // (empty, cut short): a damaged record is never taken as none.
    bool load();
    // Null when the list was never accepted.
    const Record* find(const std::string& listName) const;
    // 0 when the list was never accepted.
    uint64_t sequence(const std::string& listName) const;
    // Raises CFileException when the file cannot be replaced; the old one
    // stays then, whole. A name holding a line end, or a key id that is not
    // one (16 lowercase hexadecimal digits), cannot be recorded: false,
    // nothing written.
    bool record(const std::string& listName, uint64_t sequence, const std::string& keyId);

    const std::string& file() const { return stateFile; }

    static bool isKeyId(const std::string& text);

private:
    std::string stateFile;
    std::map<std::string, Record> records;
};
