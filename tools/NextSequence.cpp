/*
 * Decides which sequence number the next list gets, from the number asked for and what is known of
 * the live list. A requested 0 means that none was asked for, and the number is then derived from
 * the live list. True comes with chosen set, false with refusal set, and note is filled only when
 * a request overrides an untrusted live list.
 */
#include "tools/NextSequence.h"

bool NextSequence::choose(uint64_t requested, const Live& live, uint64_t& chosen, std::string& refusal,
                          std::string& note)
{
    const std::string largestText = std::to_string(largest);
    if (requested > largest) {
        refusal = "the sequence " + std::to_string(requested) + " is past " + largestText +
                  ", the largest installations accept";
        return false;
    }
    const std::string given = live.sequence ? " (it gives " + std::to_string(live.sequence) + ")" : "";
    if (requested != 0) {
        // Only a trusted sequence can hold a request back. With a live 41, a request for 40 is
        // refused, while 41 itself passes and publishes at the same number.
        if (live.trusted && requested < live.sequence) {
            refusal = "the sequence " + std::to_string(requested) + " is lower than the " +
                      std::to_string(live.sequence) +
                      " of the list it replaces; installations that accepted that list would refuse this one";
            return false;
        }
        if (live.present && !live.trusted)
            note = "the live list " + live.name + " " + live.distrust + ": its sequence" + given +
                   " is ignored, --sequence " + std::to_string(requested) + " is used";
        chosen = requested;
        return true;
    }
    // No list means nothing to stay above, so numbering starts at 1.
    if (!live.present) {
        chosen = 1;
        return true;
    }
    if (!live.trusted) {
        refusal = "the live list " + live.name + " " + live.distrust + ", so its sequence" + given +
                  " cannot be counted on: anyone who can write the server folder may have set it. " +
                  (live.unknownKey ? "If an older key of yours signed it, name that key with --keys; "
                                     "otherwise check the folder and give "
                                   : "Check the folder and give ") +
                  "--sequence N to go on deliberately, N at least the highest sequence installations accepted "
                  "for this list";
        return false;
    }
    // Tested before the addition below, so that the result stays within largest; a live 41 gives
    // 42.
    if (live.sequence >= largest) {
        refusal = "the live list " + live.name + " has the sequence " + largestText +
                  ", the largest installations accept, so no list can follow it with a higher one; "
                  "--sequence " + largestText + " publishes at the same sequence, which installations that "
                  "accepted it still take";
        return false;
    }
    chosen = live.sequence + 1;
    return true;
}
