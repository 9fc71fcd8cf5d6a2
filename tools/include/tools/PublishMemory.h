// How the server folder is published, as its live list remembers it: signed
// or not, with chunks, with compressed copies, and the expiry length a signed
// list was given (the "ExpiresDays" of its Head, which clients pass over). A
// publish that would drop one of them without being told so is refused, so
// that leaving out an option on the command line never reaches the players.
#pragma once

#include <string>
#include <vector>

#include "tools/PublishOptions.h"

class PatchList;

class PublishMemory {
public:
    // The Head attribute that keeps --expires-days.
    static constexpr const char* expiresDaysAttribute = "ExpiresDays";

    struct Facts {
        bool present = false;   // the live list was read whole
        bool signedList = false; // it carries a signature (whoever's key)
        bool chunks = false;    // one of its files has a chunk index
        bool gzip = false;      // one of its files has a compressed copy
        int expiresDays = 0;    // its Head's ExpiresDays; 0: not given
    };

    // What the live list (text as read, list as loaded from it) says.
    static Facts learn(const std::string& text, const PatchList& list);

    // The refusals of a publish with options over a list with facts, each
    // naming the option that keeps the fact and the one that drops it; none
    // when it may go on.
    static std::vector<std::string> refusals(const Facts& facts, const PublishOptions& options,
                                             const std::string& listName);
};
