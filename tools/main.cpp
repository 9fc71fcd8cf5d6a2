// mkpatchlist: publishes a release folder to a patch server folder, or checks one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/Progress.h"
#include "tools/PublishOptions.h"
#include "tools/Publisher.h"
#include "tools/ServerVerifier.h"

namespace {

const char* usageText = "Usage: mkpatchlist [--gzip] [--min-saving PERCENT] [--suffix SUFFIX] [--jobs N]\n"
                        "                   RELEASE_DIR SERVER_DIR LIST_NAME\n"
                        "       mkpatchlist --verify [--jobs N] SERVER_DIR LIST_NAME\n"
                        "       mkpatchlist --help\n";

const char* helpText =
    "\n"
    "Publishes the files of RELEASE_DIR (an installation as it must end up) into\n"
    "SERVER_DIR and writes the patch list SERVER_DIR/LIST_NAME, last and in one step.\n"
    "Each file is stored in nested folders and also under the name clients ask for,\n"
    "with backslashes (data\\main.dat), as a hard link in the top level of SERVER_DIR.\n"
    "\n"
    "  --gzip                 also offer gzip copies of the files they make smaller\n"
    "  --min-saving PERCENT   how much smaller a copy must be to be offered (default 10)\n"
    "  --suffix SUFFIX        appended to a file's name to name its copy (default .gz)\n"
    "  --jobs N               files handled at once (default: one per processor, up to 8)\n"
    "  --verify               check SERVER_DIR against its list: every file and copy\n"
    "                         present with its size and checksum, every copy inflating\n"
    "                         to its file; each problem is reported\n"
    "\n"
    "Exit status: 0 on success, 1 when anything was refused, failed or is wrong.\n";

int usage(const std::string& problem)
{
    std::fprintf(stderr, "mkpatchlist: %s\n%s", problem.c_str(), usageText);
    return 1;
}

bool parseNumber(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    PublishOptions options;
    bool verify = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::printf("%s%s", usageText, helpText);
            return 0;
        } else if (arg == "--gzip") {
            options.gzip = true;
        } else if (arg == "--verify") {
            verify = true;
        } else if (arg == "--min-saving") {
            const char* text = value();
            long number = 0;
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
        } else if (arg == "--") {
            for (++i; i < argc; ++i)
                operands.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }

    Progress progress(stdout);
    if (verify) {
        if (operands.size() != 2)
            return usage("--verify needs SERVER_DIR and LIST_NAME");
        return ServerVerifier(operands[0], operands[1], progress, options.jobs).run();
    }
    if (operands.size() != 3)
        return usage("publishing needs RELEASE_DIR, SERVER_DIR and LIST_NAME");
    options.releaseDir = operands[0];
    options.serverDir = operands[1];
    options.listName = operands[2];
    return Publisher(options, progress).run();
}
