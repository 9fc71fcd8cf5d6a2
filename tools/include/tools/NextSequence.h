// Which "Sequence" a signed publish gives its list. Installations refuse a
// list with a lower sequence than one they accepted, so the sequence the list
// being replaced gives is counted on only when that list's signature proves
// it the vendor's: anyone who can write the server folder could otherwise set
// it to the largest one installations take, and every installation that took
// the next list would refuse every list after it.
#pragma once

#include <cstdint>
#include <string>

class NextSequence {
public:
    // The largest "Sequence" installations read (HeadEntry: at most 19 digits).
    static constexpr uint64_t largest = 9999999999999999999ULL;

    // What the publisher knows of the list it replaces.
    struct Live {
        std::string name;      // as the messages name it
        bool present = false;  // a file has the list's name
        bool trusted = false;  // its signature is the signing key's or one of --keys
        uint64_t sequence = 0; // what it gives, trusted or not (0: none)
        std::string distrust;  // why it is not trusted: "is not signed", ...
        bool unknownKey = false; // signed, with a key neither --sign's nor one of --keys
    };

    // requested: --sequence, 0 when not given. Sets chosen, or refusal with
    // what to do; note says what the publish leaves aside (an untrusted
    // list's sequence) and may be set either way.
    static bool choose(uint64_t requested, const Live& live, uint64_t& chosen, std::string& refusal,
                       std::string& note);
};
