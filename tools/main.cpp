// mkpatchlist: publishes a release folder to a patch server folder, or checks one.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tools/NextSequence.h"
#include "tools/Progress.h"
#include "tools/PublishOptions.h"
#include "tools/Publisher.h"
#include "tools/RolloutPublisher.h"
#include "tools/RolloutVerify.h"
#include "tools/ServerVerifier.h"
#include "tools/SigningKeyFile.h"
#include "patchcore/TrustedKeys.h"
#include "patchcore/UnsignedNumber.h"

namespace {

// Follows every usage error on stderr and comes before the long help on stdout, so it has to stay
// short and show which options go together. The brackets mirror the checks main makes after
// parsing: --sequence, --expires-days and --rollout sit inside the --sign group because main
// refuses them in a publish without it.
const char* usageText = "Usage: mkpatchlist [--gzip] [--min-saving PERCENT] [--suffix SUFFIX] [--jobs N]\n"
                        "                   [--chunks] [--prune] [--allow-empty] [--dry-run]\n"
                        "                   [--sign KEYFILE [--sequence N] [--keys KEYS] [--expires-days N]\n"
                        "                    [--rollout PERCENT]]\n"
                        "                   [--unsigned] [--no-chunks] [--no-gzip] [--keep-releases N]\n"
                        "                   RELEASE_DIR SERVER_DIR LIST_NAME\n"
                        "       mkpatchlist --rollback N [--sign KEYFILE [--keys KEYS]\n"
                        "                   [--expires-days N]] [--prune] SERVER_DIR LIST_NAME\n"
                        "       mkpatchlist --verify [--keys KEYS] [--jobs N] SERVER_DIR LIST_NAME\n"
                        "       mkpatchlist --new-key KEYFILE\n"
                        "       mkpatchlist --help | --version\n";

// Starts with an empty line because --help prints it straight after the usage text. Defaults and
// limits are typed out by hand: main sets no default itself and leaves an option that was not
// given as PublishOptions has it, and the --sequence limit is checked against
// NextSequence::largest. A change to either needs the same change here.
const char* helpText =
    "\n"
    "Publishes the files of RELEASE_DIR (an installation as it must end up) into\n"
    "SERVER_DIR and writes the patch list SERVER_DIR/LIST_NAME, last and in one step.\n"
    "Each file is stored in nested folders and also under the name clients ask for,\n"
    "with backslashes (data\\main.dat), as a hard link in the top level of SERVER_DIR\n"
    "(not on Windows, where \"\\\" separates folders: the nested file is that name).\n"
    "\n"
    "  --gzip                 also offer gzip copies of the files they make smaller\n"
    "  --min-saving PERCENT   how much smaller a copy must be to be offered (default 10)\n"
    "  --suffix SUFFIX        appended to a file's name to name its copy (default .gz)\n"
    "  --jobs N               files handled at once (default: one per processor, up to 8)\n"
    "  --chunks               also store every file of 1 MiB or more as chunks in\n"
    "                         SERVER_DIR/chunks, each chunk once, so that an update\n"
    "                         fetches only the chunks it lacks (Patch does; clients\n"
    "                         that do not know chunks fetch whole files as before)\n"
    "  --prune                remove from SERVER_DIR every file and folder that no\n"
    "                         list in it names (every list there counts, and the\n"
    "                         chunks its indexes name); without it the publisher\n"
    "                         says how much is left over\n"
    "  --dry-run              check and decide all a publish does and write nothing:\n"
    "                         the files added, changed, removed and unchanged, the\n"
    "                         bytes a client on the live release fetches for each\n"
    "                         (whole, gzip copy or chunks), the totals; with --prune\n"
    "                         also what it would remove\n"
    "  --allow-empty          publish a list that names no file when RELEASE_DIR is\n"
    "                         empty (otherwise refused: nothing to publish)\n"
    "  --verify               check SERVER_DIR against its list: every file and copy\n"
    "                         present with its size and checksum, every copy inflating\n"
    "                         to its file; each problem is reported, and what a\n"
    "                         server running as another user could not read is\n"
    "                         warned of\n"
    "  --new-key KEYFILE      make a signing key (KEYFILE, mode 0600, never replaced)\n"
    "                         and print the PATCHLIST_KEYS line for the configuration\n"
    "  --sign KEYFILE         sign the list with the key: every file gets its SHA256,\n"
    "                         the Head a sequence number and an expiry. The key file\n"
    "                         must be its owner's alone (chmod 600), as ssh requires;\n"
    "                         not checked on Windows, where an access list, not the\n"
    "                         mode, says who may read it\n"
    "                         Files the live signed list names that the release no\n"
    "                         longer has are named for removal (Remove entries, kept\n"
    "                         for 10 sequences); installations remove only what a\n"
    "                         signed list of theirs installed\n"
    "  --sequence N           the list's sequence, 1 to 9999999999999999999 (default:\n"
    "                         one more than the list it replaces, taken only when\n"
    "                         that list is signed by this key or one of --keys; else\n"
    "                         the publish stops); installations refuse a lower one\n"
    "                         than they saw\n"
    "  --expires-days N       days until installations refuse the list (default 30);\n"
    "                         publish again before then\n"
    "  --keys KEYS            with --verify: the PATCHLIST_KEYS value (keys separated by\n"
    "                         blanks); checks the signature, the hashes and the expiry.\n"
    "                         With --sign: keys besides the signing key whose\n"
    "                         signature on the list being replaced vouches for its\n"
    "                         sequence (an older key, while rotating)\n"
    "  --keep-releases N      how many published releases SERVER_DIR keeps for\n"
    "                         --rollback (default 3, 0 keeps none): the list and a\n"
    "                         hard link to each file and copy, in\n"
    "                         SERVER_DIR/.mkpatchlist.releases; the disk they take\n"
    "                         is what later releases changed\n"
    "  --rollback N           make kept release N (the number a publish printed: its\n"
    "                         sequence when signed) live again, as a new release with\n"
    "                         a higher sequence and a fresh expiry; nothing is copied\n"
    "                         or compressed, its chunks stay in the chunk store\n"
    "  --rollout PERCENT      with --sign: a staged rollout. The release goes to\n"
    "                         PERCENT of the installations with keys, into\n"
    "                         SERVER_DIR/LIST_NAME.rollout/; LIST_NAME keeps the\n"
    "                         release live now (for the others and for clients\n"
    "                         without keys) and names the rollout. Again with a\n"
    "                         higher PERCENT: only LIST_NAME is rewritten; 100:\n"
    "                         LIST_NAME becomes the release for all\n"
    "\n"
    "A channel (beta, a tournament build) is a list of its own in the same\n"
    "SERVER_DIR: publish with LIST_NAME beta.lst; its testers set LATEST_CLIENT.\n"
    "\n"
    "SERVER_DIR remembers how it is published: a publish that would drop what its\n"
    "live list has is refused unless told so with\n"
    "  --unsigned             replace a signed list with an unsigned one (every\n"
    "                         installation with PATCHLIST_KEYS then refuses updates)\n"
    "  --no-chunks            publish without the chunks the live list offers\n"
    "  --no-gzip              publish without the gzip copies the live list offers\n"
    "and a signed publish without --expires-days is refused when the live list was\n"
    "given another length (its Head says ExpiresDays). Every list carries on the\n"
    "Sequence, an unsigned one too; a signed publish after an unsigned one needs\n"
    "--sequence N all the same (an unsigned list vouches for nothing).\n"
    "\n"
    "A publish killed or failing while its files go live is completed by the next\n"
    "run on SERVER_DIR (a publish or --verify) before anything else.\n"
    "\n"
    "Exit status: 0 on success, 1 when anything was refused, failed or is wrong.\n";

// Returns the exit status as well as printing, so that main can refuse a command line with a
// single "return usage(...)".
int usage(const std::string& problem)
{
    // The problem goes in as an argument, not as the format, because it can hold text the user
    // typed: an unknown option such as "--50%s" is printed as it stands.
    std::fprintf(stderr, "mkpatchlist: %s\n%s", problem.c_str(), usageText);
    return 1;
}

// Digits alone, from low to high (no sign, no blank).
bool parseNumber(const char* text, long low, long high, long& out)
{
    // The bounds are cast to unsigned, so low must not be negative: -1 would become the largest
    // uint64_t and no number would pass. The callers use 0 or 1.
    const std::optional<uint64_t> value =
        UnsignedNumber::parse(text, static_cast<uint64_t>(low), static_cast<uint64_t>(high));
    if (!value)
        return false;
    // Fits without loss, since the value is at most high, which is itself a long. On failure out
    // keeps what it had, so callers look at it only after a true result.
    out = static_cast<long>(*value);
    return true;
}

} // namespace

// Works in three steps: read every argument, refuse combinations that make no sense, then hand
// over to one mode (new key, verify, rollback, rollout or plain publish). Combinations are checked
// only after the loop, so the order of options on the command line does not matter. An option
// given twice keeps its last value.
int main(int argc, char** argv)
{
    PublishOptions options;
    bool verify = false;
    std::string newKey, keys;
    // Tells "--keys" with an empty value from no --keys at all; the text in keys is empty in both
    // cases, and only the first is an error.
    bool haveKeys = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        // A copy of the argument, so arg still names the option after value() has moved i on to
        // its value; the error messages rely on that.
        std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option or operand. It takes whatever comes next, even text with a
        // leading dash: "--suffix -gz" sets the suffix "-gz". At the end of the line it returns
        // nullptr, which each caller tests before using the text. Call it once per option, as each
        // call uses up an argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Acts at once, so arguments after it are not looked at, while a mistake before it is
        // still reported: "--jobs 0 --help" ends with the error about --jobs.
        if (arg == "--help" || arg == "-h") {
            std::printf("%s%s", usageText, helpText);
            return 0;
        } else if (arg == "--version") {
            // MKPATCHLIST_VERSION must be a C string: %s would take a bare number for a pointer.
            std::printf("mkpatchlist %s\n", MKPATCHLIST_VERSION);
            return 0;
        } else if (arg == "--prune") {
            options.prune = true;
        } else if (arg == "--allow-empty") {
            options.allowEmpty = true;
        } else if (arg == "--chunks") {
            options.chunks = true;
        } else if (arg == "--gzip") {
            options.gzip = true;
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--unsigned") {
            options.dropSignature = true;
        } else if (arg == "--no-chunks") {
            options.dropChunks = true;
        } else if (arg == "--no-gzip") {
            options.dropGzip = true;
        } else if (arg == "--verify") {
            verify = true;
        } else if (arg == "--min-saving") {
            const char* text = value();
            long number = 0;
            // The null test has to come first, as parseNumber needs a text to read. 100 is left
            // out of the range: a copy that saved everything would have no bytes.
            if (!text || !parseNumber(text, 0, 99, number))
                return usage("--min-saving needs a percentage from 0 to 99");
            options.minSaving = static_cast<int>(number);
        } else if (arg == "--suffix") {
            const char* text = value();
            if (!text)
                return usage("--suffix needs a value");
            options.suffix = text;
        } else if (arg == "--jobs") {
            const char* text = value();
            long number = 0;
            if (!text || !parseNumber(text, 1, 256, number))
                return usage("--jobs needs a number from 1 to 256");
            options.jobs = static_cast<unsigned>(number);
        } else if (arg == "--new-key" || arg == "--sign") {
            // Both options take a key file, so they share the reading and the message. The
            // conditional below yields the chosen string itself, not a copy, so the assignment
            // lands in newKey or in options.signingKey.
            const char* text = value();
            if (!text)
                return usage(arg + " needs a key file");
            (arg == "--new-key" ? newKey : options.signingKey) = text;
        } else if (arg == "--keys") {
            const char* text = value();
            if (!text)
                return usage("--keys needs the PATCHLIST_KEYS value");
            keys = text;
            haveKeys = true;
        } else if (arg == "--sequence") {
            const char* text = value();
            // Parsed as uint64_t instead of through parseNumber: the help's limit of
            // 9999999999999999999 is above the 9223372036854775807 a signed 64-bit long can hold,
            // and long is only 32 bits wide on Windows. 0 is refused because the checks further
            // down read a sequence of 0 as "not given".
            const std::optional<uint64_t> number =
                text ? UnsignedNumber::parse(text, 1, NextSequence::largest) : std::nullopt;
            if (!number)
                return usage("--sequence needs a number from 1 to " + std::to_string(NextSequence::largest) +
                             ", the largest installations accept");
            options.sequence = *number;
        } else if (arg == "--expires-days") {
            const char* text = value();
            long number = 0;
            if (!text || !parseNumber(text, 1, 3650, number))
                return usage("--expires-days needs a number from 1 to 3650");
            options.expiresDays = static_cast<int>(number);
            // The number alone could not show whether the user asked for it or it is the default;
            // typing the default length explicitly still counts as given.
            options.expiresDaysGiven = true;
        } else if (arg == "--rollout") {
            const char* text = value();
            std::optional<uint64_t> percent =
                text ? UnsignedNumber::parse(text, 1, 100) : std::nullopt;
            if (!percent)
                return usage("--rollout needs a percentage from 1 to 100");
            // Starts at 1, while the checks below take any value from 0 up as "a rollout was asked
            // for", so the value for "not given" has to be negative.
            options.rolloutPercent = static_cast<int>(*percent);
        } else if (arg == "--keep-releases") {
            const char* text = value();
            long number = 0;
            // Unlike --jobs, 0 is a valid answer here: it keeps no releases.
            if (!text || !parseNumber(text, 0, 100, number))
                return usage("--keep-releases needs a number from 0 to 100");
            options.keepReleases = static_cast<unsigned>(number);
        } else if (arg == "--rollback") {
            const char* text = value();
            // The whole uint64_t range from 1 is allowed, since a kept release's number is its
            // sequence when signed and may be too large for a long. Whether such a release exists
            // is not known yet at this point.
            const std::optional<uint64_t> number =
                text ? UnsignedNumber::parse(text, 1, std::numeric_limits<uint64_t>::max()) : std::nullopt;
            if (!number)
                return usage("--rollback needs the number of a kept release (a publish prints it)");
            options.rollback = *number;
        } else if (arg == "--") {
            // Everything after "--" is an operand, so a folder or list whose name starts with a
            // dash can be given. The inner loop shares i with the outer one and leaves it at argc,
            // which ends both.
            for (++i; i < argc; ++i)
                operands.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" or an empty argument does not come here but counts as an operand. Values
            // must stand apart from their option: "--jobs=4" matches no name above and is refused
            // here.
            return usage("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }

    // Making a key touches no server folder, so this mode ends here, ahead of the checks that
    // concern publishing and verifying.
    if (!newKey.empty()) {
        if (!operands.empty() || verify || !options.signingKey.empty())
            return usage("--new-key takes only the key file");
        Ed25519::PublicKey publicKey;
        std::string error;
        if (!SigningKeyFile::create(newKey, publicKey, error)) {
            std::fprintf(stderr, "mkpatchlist: cannot make the key %s: %s\n", newKey.c_str(), error.c_str());
            return 1;
        }
        // Only the public half and the key's id are printed; the private seed stays in the file,
        // so this output can be copied into configurations.
        std::printf("Made the signing key %s (key %s). Keep it secret; put this line in the\n"
                    "configuration of every installation that must accept lists signed with it:\n"
                    "PATCHLIST_KEYS=%s\n",
                    newKey.c_str(), TrustedKeys::keyId(publicKey).c_str(),
                    TrustedKeys::keyText(publicKey).c_str());
        return 0;
    }
    if (!options.signingKey.empty() && options.dropSignature)
        return usage("--unsigned and --sign contradict each other: give one");
    if (options.chunks && options.dropChunks)
        return usage("--chunks and --no-chunks contradict each other: give one");
    if (options.gzip && options.dropGzip)
        return usage("--gzip and --no-gzip contradict each other: give one");
    // Applies to a rollback too: "--rollback 5 --expires-days 10" without --sign is refused here.
    // When both options were given, the message names --sequence.
    if (options.signingKey.empty() && !verify && (options.sequence != 0 || options.expiresDaysGiven))
        return usage(std::string(options.sequence != 0 ? "--sequence" : "--expires-days") +
                     " goes with --sign: an unsigned list has neither a sequence installations check nor an "
                     "expiry. Add --sign KEYFILE, or leave it out");
    if (haveKeys && !verify && options.signingKey.empty())
        return usage("--keys goes with --verify or --sign");
    // A value of only blanks and tabs names no key, so a signature could not be checked against
    // it. An unset shell variable in quotes ends up here instead of passing for a real key list.
    if (haveKeys && keys.find_first_not_of(" \t") == std::string::npos)
        return usage("--keys needs at least one key");

    // Handed by reference to whichever mode runs, so it must outlive the call. Usage errors go to
    // stderr and stay apart from what it writes to stdout.
    Progress progress(stdout);
    if (verify) {
        // Two operands here against three for a publish, as there is no release folder: operand 0
        // is the server folder in this mode but the release folder in a publish.
        if (operands.size() != 2)
            return usage("--verify needs SERVER_DIR and LIST_NAME");
        if (!options.signingKey.empty())
            return usage("--sign does not go with --verify");
        if (options.dryRun)
            return usage("--dry-run goes with a publish; --verify writes nothing but the completion of an "
                         "interrupted publish");
        return RolloutVerify::run(operands[0], operands[1], progress, options.jobs, keys);
    }
    if (options.rollback) {
        if (operands.size() != 2)
            return usage("--rollback needs SERVER_DIR and LIST_NAME");
        // The sequence counts as given when it is not 0, the rollout when it is not negative.
        // --sign, --keys, --expires-days and --prune are let through, since a rollback writes a
        // new list that may need signing and leaves files to prune.
        if (options.gzip || options.chunks || options.allowEmpty || options.sequence || options.dryRun ||
            options.dropSignature || options.dropChunks || options.dropGzip || options.rolloutPercent >= 0)
            return usage("--rollback takes the kept release as it was published: --gzip, --chunks, "
                         "--no-gzip, --no-chunks, --unsigned, --allow-empty, --sequence, --rollout and "
                         "--dry-run do not go with it");
        options.serverDir = operands[0];
        options.listName = operands[1];
        options.trustedKeys = keys;
        // The same Publisher does rollbacks and publishes; options.rollback tells it which.
        // releaseDir is left unset here, so nothing on the rollback path may rely on it.
        return Publisher(options, progress).run();
    }
    if (operands.size() != 3)
        return usage("publishing needs RELEASE_DIR, SERVER_DIR and LIST_NAME");
    options.releaseDir = operands[0];
    options.serverDir = operands[1];
    options.listName = operands[2];
    options.trustedKeys = keys;
    // 100 percent takes this path too, although the release then goes to everyone: finishing a
    // rollout is also the RolloutPublisher's work.
    if (options.rolloutPercent >= 0) {
        if (options.signingKey.empty())
            return usage("--rollout needs --sign: only installations that check signed lists take part in a "
                         "rollout");
        return RolloutPublisher(options, progress).run();
    }
    return Publisher(options, progress).run();
}
