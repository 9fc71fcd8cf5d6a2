// The test support that needs no servers: temporary folders, files, captured
// message boxes. Written with the standard library only, so that the Windows
// build's tests use it as it stands.
#include "tests/support/TestSupport.h"

#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

// Gives tests scratch folders, file helpers, a scoped working directory and a recorder for message
// boxes. makeTempDir creates a folder under a random name and the caller owns it; TempDir pairs it
// with removeTree so the folder goes with the object. The scoped classes change state shared by
// the whole process, the current directory and the message box handler, and reset it in their
// destructors.
std::string makeTempDir(const std::string& prefix)
{
    // An empty TMPDIR counts as unset.
    const char* base = std::getenv("TMPDIR");
    const fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
    // One engine serves the whole process, seeded on first use, so calls from several threads must
    // take the lock to draw from it.
    static std::mt19937_64 names{std::random_device{}()};
    static std::mutex namesMutex;
    // A name already taken is skipped; create_directory fails on nothing else but real errors.
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t suffix;
        {
            std::lock_guard<std::mutex> lock(namesMutex);
            suffix = names();
        }
        const fs::path candidate = parent / (prefix + "-" + std::to_string(suffix % 1000000000u));
        std::error_code ec;
        // False with ec clear means the folder was already there, so the loop draws another name.
        if (fs::create_directory(candidate, ec))
            return candidate.string();
        if (ec)
            throw std::runtime_error("cannot make a folder in " + parent.string() + ": " + ec.message());
    }
    throw std::runtime_error("no free temporary folder name in " + parent.string());
}

// Errors are dropped because destructors call this, and an exception leaving one would end the
// test process.
void removeTree(const std::string& path)
{
    if (path.empty())
        return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

TempDir::TempDir() : dirPath(makeTempDir("quillet-test")) {}

TempDir::~TempDir()
{
    removeTree(dirPath);
}

// The old directory is saved before the change, so nested objects unwind correctly in reverse
// order.
ScopedCwd::ScopedCwd(const std::string& path) : previousDir(fs::current_path().string())
{
    fs::current_path(path);
}

ScopedCwd::~ScopedCwd()
{
    std::error_code ec;
    // The overload with an error code does not throw, as a destructor requires.
    fs::current_path(previousDir, ec);
}

void writeFile(const std::string& path, const std::string& content)
{
    fs::path p(path);
    // A bare file name has no parent, and there is then no folder to create.
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string numbered(const std::string& prefix, long long number)
{
    std::string text = prefix;
    text += std::to_string(number);
    return text;
}

// The same seed gives the same bytes on any platform, since the standard fixes the output of
// mt19937_64.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::string out(n, '\0');
    size_t i = 0;
    while (i < n) {
        // A word yields up to eight bytes, lowest first: n = 10 takes eight from the first word
        // and two from the second.
        uint64_t word = engine();
        for (int b = 0; b < 8 && i < n; ++b, ++i)
            out[i] = static_cast<char>((word >> (8 * b)) & 0xff);
    }
    return out;
}

std::vector<std::string> listTree(const std::string& root)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folders are left out, so an empty one leaves no trace in the list.
        if (it->is_regular_file())
            names.push_back(fs::relative(it->path(), root).generic_string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

MessageBoxRecorder::MessageBoxRecorder()
{
    // The handler holds this, so it must be removed before the recorder goes away.
    platform::setMessageBoxHandler([this](const std::string& text) {
        std::lock_guard<std::mutex> lock(textsMutex);
        recorded.push_back(text);
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // This clears the handler and does not bring back an earlier one, so use one recorder at a
    // time.
    platform::setMessageBoxHandler(nullptr);
}

std::vector<std::string> MessageBoxRecorder::texts() const
{
    std::lock_guard<std::mutex> lock(textsMutex);
    std::vector<std::string> firstLines;
    // Without a newline find gives npos, and substr then takes the whole text.
    for (const std::string& text : recorded)
        firstLines.push_back(text.substr(0, text.find('\n')));
    return firstLines;
}

std::vector<std::string> MessageBoxRecorder::details() const
{
    std::lock_guard<std::mutex> lock(textsMutex);
    std::vector<std::string> rest;
    for (const std::string& text : recorded) {
        const size_t newline = text.find('\n');
        // A box without a second line adds an empty string, which keeps the indexes in step with
        // texts().
        rest.push_back(newline == std::string::npos ? std::string() : text.substr(newline + 1));
    }
    return rest;
}

} // namespace testsupport
