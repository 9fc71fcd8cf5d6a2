#include "tools/Publisher.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "patchcore/Crc32.h"
#include "tools/FdWriter.h"
#include "patchcore/FileEntry.h"
#include "patchcore/ListWriter.h"
#include "tools/GzipReader.h"
#include "tools/GzipWriter.h"
#include "tools/ListFile.h"
#include "tools/ParallelRunner.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "tools/Printable.h"
#include "tools/ReleaseScanner.h"
#include "tools/TempName.h"

namespace {

// Small enough to stay in a core's cache between the read, the checksum and the
// write; a megabyte made every block travel through memory twice more.
constexpr size_t blockSize = 128 * 1024;
// Copies are made once and fetched by every client, so the smallest wins.
constexpr int compressionLevel = 9;

std::string count(size_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string mebibytes(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

// Closes the descriptor on every way out; closeChecked() closes it early and
// tells whether the system accepted the last writes.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool closeChecked()
    {
        int result = ::close(fd);
        fd = -1;
        return result == 0;
    }
};

bool isInside(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// One block buffer per worker thread, left uninitialised: clearing a fresh one
// for every file cost more than checksumming small files.
unsigned char* workBuffer()
{
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    return buffer.get();
}

} // namespace

Publisher::Publisher(PublishOptions options, Progress& progress)
    : options(std::move(options)), progress(progress), layout(this->options.serverDir)
{
}

void Publisher::problem(const std::string& text)
{
    std::lock_guard<std::mutex> lock(problemsMutex);
    problems.push_back(text);
}

bool Publisher::checkArguments()
{
    struct stat st;
    if (::stat(options.releaseDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem("the release folder " + printable(options.releaseDir) + " does not exist");
        return false;
    }
    const std::string& list = options.listName;
    if (list.empty() || list == "." || list == ".." || list.find('/') != std::string::npos ||
        list.find('\\') != std::string::npos || list.find('\0') != std::string::npos) {
        problem("the list name '" + printable(list) +
                "' must be a plain file name (no folders, no \"/\" or \"\\\")");
        return false;
    }
    if (options.gzip) {
        std::string quoted;
        const std::string& suffix = options.suffix;
        if (suffix.empty() || suffix.find('/') != std::string::npos ||
            suffix.find('\\') != std::string::npos || !ListWriter::quoteValue(suffix, quoted)) {
            problem("the suffix '" + printable(suffix) +
                    "' must not be empty and must not hold \"/\" or \"\\\"");
            return false;
        }
    }
    std::error_code ec;
    auto release = std::filesystem::weakly_canonical(options.releaseDir, ec);
    auto server = std::filesystem::weakly_canonical(options.serverDir, ec);
    if (!ec && (isInside(server, release) || isInside(release, server))) {
        problem("the server folder and the release folder must not lie inside each other");
        return false;
    }
    return true;
}

bool Publisher::checkNames(std::vector<ReleaseFile>& files)
{
    // Every name the release occupies in the server layout, files and folders.
    std::set<std::string> taken;
    for (const ReleaseFile& file : files) {
        std::string path;
        for (const std::string& directory : file.directories) {
            path += (path.empty() ? "" : "/") + directory;
            taken.insert(path);
        }
        taken.insert(file.nestedPath());
    }
    if (taken.count(options.listName)) {
        problem("the list name " + printable(options.listName) +
                " is also the name of a file or folder of the release");
        return false;
    }
    copyBlocked.assign(files.size(), false);
    if (!options.gzip)
        return true;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string copy = files[i].nestedPath() + options.suffix;
        if (taken.count(copy)) {
            copyBlocked[i] = true;
            progress.phase("  no compressed copy of " + printable(files[i].nestedPath()) + ": " +
                           printable(copy) + " is part of the release");
        } else if (copy == options.listName) {
            problem("the list name " + printable(options.listName) +
                    " is also the name of a compressed copy");
            return false;
        }
    }
    return true;
}

void Publisher::readPreviousList()
{
    PatchList list;
    std::string path = options.serverDir + "/" + options.listName;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !list.load(path))
        return;
    PatchListIterator cursor(list);
    while (FileEntry* entry = cursor.nextFile()) {
        std::string fullPath;
        Recorded recorded;
        if (entry->getFullPath(fullPath) && entry->getSize(recorded.size) && entry->getCrc(recorded.crc) &&
            entry->getCompressedSize(recorded.compressedSize)) {
            entry->getCompressedSuffix(recorded.suffix);
            previous[fullPath] = recorded;
        }
        cursor.advance();
    }
}

bool Publisher::worthOffering(int64_t size, int64_t compressedSize) const
{
    return compressedSize < size && compressedSize * 100 <= size * (100 - options.minSaving);
}

bool Publisher::reusableCopy(const ReleaseFile& file, const Crc32& crc32)
{
    auto it = previous.find(file.fullPath());
    if (it == previous.end())
        return false;
    const Recorded& recorded = it->second;
    if (recorded.size != file.size || recorded.crc != file.crc || recorded.suffix != options.suffix ||
        !worthOffering(file.size, recorded.compressedSize))
        return false;
    std::string copy = layout.nested(file, options.suffix);
    struct stat st;
    if (::stat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != recorded.compressedSize)
        return false;
    // The recorded figures are only a hint: the copy must still give back the file.
    uint32_t crc = 0;
    int64_t length = 0;
    std::string error;
    return GzipReader::inflatedChecksum(copy, crc32, crc, length, error) && crc == file.crc &&
           length == file.size;
}

bool Publisher::copyAndChecksum(ReleaseFile& file, bool compress, int64_t& compressedSize,
                                std::string& compressedTemp, std::string& error)
{
    std::string source = options.releaseDir + "/" + file.nestedPath();
    Descriptor in;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
        error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size != file.size) {
        error = "it changed while it was being published";
        return false;
    }

    std::string folder = layout.nestedFolder(file);
    std::string temporary;
    Descriptor out;
    out.fd = TempName::create(folder, temporary);
    if (out.fd < 0) {
        error = "cannot create a file in " + printable(folder) + ": " + std::strerror(errno);
        return false;
    }
    std::string gzTemporary;
    Descriptor gzOut;
    GzipWriter gzip(compressionLevel);
    auto discard = [&] {
        ::unlink(temporary.c_str());
        if (!gzTemporary.empty())
            ::unlink(gzTemporary.c_str());
        return false;
    };
    if (compress) {
        gzOut.fd = TempName::create(folder, gzTemporary);
        if (gzOut.fd < 0) {
            error = "cannot create a file in " + printable(folder) + ": " + std::strerror(errno);
            gzTemporary.clear();
            return discard();
        }
        if (!gzip.begin(gzOut.fd, error))
            return discard();
    }

    uint32_t crc = 0;
    int64_t total = 0;
    unsigned char* buffer = workBuffer();
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, blockSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("cannot read it: ") + std::strerror(errno);
            return discard();
        }
        if (n == 0)
            break;
        crc32.update(buffer, static_cast<int32_t>(n), crc);
        total += n;
        if (!writeAll(out.fd, buffer, static_cast<size_t>(n))) {
            error = "cannot write " + printable(temporary) + ": " + std::strerror(errno);
            return discard();
        }
        if (compress && !gzip.write(buffer, static_cast<size_t>(n), error)) {
            error = "cannot write " + printable(gzTemporary) + ": " + error;
            return discard();
        }
        progress.add(0, n);
    }
    if (total != file.size) {
        error = "it changed while it was being published";
        return discard();
    }
    if (::fchmod(out.fd, 0644) != 0 || !out.closeChecked()) {
        error = "cannot write " + printable(temporary) + ": " + std::strerror(errno);
        return discard();
    }
    if (compress) {
        if (!gzip.finish(error) || ::fchmod(gzOut.fd, 0644) != 0 || !gzOut.closeChecked()) {
            error = "cannot write " + printable(gzTemporary) + ": " +
                    (error.empty() ? std::strerror(errno) : error);
            return discard();
        }
        compressedSize = gzip.size();
    }
    file.crc = crc;
    compressedTemp = gzTemporary;
    if (!layout.install(temporary, file, {}, error)) {
        if (!gzTemporary.empty())
            ::unlink(gzTemporary.c_str());
        return false;
    }
    return true;
}

bool Publisher::compressFrom(const std::string& source, const ReleaseFile& file, int64_t& compressedSize,
                             std::string& compressedTemp, std::string& error)
{
    Descriptor in;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        error = "cannot read " + printable(source) + ": " + std::strerror(errno);
        return false;
    }
    std::string folder = layout.nestedFolder(file);
    Descriptor out;
    out.fd = TempName::create(folder, compressedTemp);
    if (out.fd < 0) {
        error = "cannot create a file in " + printable(folder) + ": " + std::strerror(errno);
        return false;
    }
    GzipWriter gzip(compressionLevel);
    unsigned char* buffer = workBuffer();
    bool ok = gzip.begin(out.fd, error);
    while (ok) {
        ssize_t n = ::read(in.fd, buffer, blockSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + printable(source) + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            ok = gzip.write(buffer, static_cast<size_t>(n), error);
        }
    }
    if (ok)
        ok = gzip.finish(error);
    if (ok && (::fchmod(out.fd, 0644) != 0 || !out.closeChecked())) {
        error = "cannot write " + printable(compressedTemp) + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(compressedTemp.c_str());
        compressedTemp.clear();
        return false;
    }
    compressedSize = gzip.size();
    return true;
}

void Publisher::publishFile(ReleaseFile& file, bool mayCompress)
{
    std::string error;
    std::string name = printable(file.nestedPath());
    auto it = previous.find(file.fullPath());
    // A copy recorded for unchanged content is checked after the checksum is known
    // rather than remade on the way.
    bool candidate = mayCompress && it != previous.end() && it->second.size == file.size;
    bool compressNow = mayCompress && !candidate;
    int64_t compressedSize = -1;
    std::string compressedTemp;
    if (!copyAndChecksum(file, compressNow, compressedSize, compressedTemp, error)) {
        problem("cannot publish " + name + ": " + error);
        return;
    }
    if (mayCompress && candidate) {
        if (reusableCopy(file, crc32)) {
            file.compressedSize = it->second.compressedSize;
            if (!layout.linkFlat(file, options.suffix, error))
                problem("cannot publish " + name + ": " + error);
            progress.add(1, 0);
            return;
        }
        // Compress what was just published: it is the content the checksum describes.
        if (!compressFrom(layout.nested(file), file, compressedSize, compressedTemp, error)) {
            problem("cannot publish " + name + ": " + error);
            return;
        }
    }
    if (!compressedTemp.empty()) {
        if (worthOffering(file.size, compressedSize)) {
            if (layout.install(compressedTemp, file, options.suffix, error))
                file.compressedSize = compressedSize;
            else
                problem("cannot publish " + name + ": " + error);
        } else {
            ::unlink(compressedTemp.c_str());
        }
    }
    progress.add(1, 0);
}

int Publisher::run()
{
    auto fail = [&](const char* outcome) {
        for (const std::string& text : problems)
            std::fprintf(stderr, "mkpatchlist: %s\n", text.c_str());
        std::fprintf(stderr, "mkpatchlist: %s\n", outcome);
        return 1;
    };
    if (!checkArguments())
        return fail("nothing was written");

    progress.phase("Scanning " + printable(options.releaseDir));
    ReleaseScanner scanner(options.releaseDir);
    bool scanned = scanner.scan();
    for (const std::string& note : scanner.skipped())
        progress.phase("  skipped " + note);
    for (const std::string& text : scanner.problems())
        problem(text);
    std::vector<ReleaseFile>& files = scanner.files();
    if (!scanned || !checkNames(files))
        return fail("nothing was written");

    int64_t totalBytes = 0;
    for (const ReleaseFile& file : files)
        totalBytes += file.size;
    if (totalBytes > INT32_MAX)
        progress.phase("  note: the release holds more than 2147483647 bytes; a client that "
                       "fetches all of it counts its progress in 32 bits");

    readPreviousList();
    if (!layout.makeFolders(files, problems))
        return fail("the patch list was not written");

    progress.phase(
        std::string(options.gzip ? "Checksumming, copying and compressing " : "Checksumming and copying ") +
        count(files.size(), "file") + " (" + mebibytes(totalBytes) + ")");
    unsigned jobs = options.jobs ? options.jobs : ParallelRunner::defaultThreads();
    progress.startCounter(static_cast<int64_t>(files.size()), totalBytes);
    ParallelRunner::run(
        files.size(), jobs, [&](size_t i) { publishFile(files[i], options.gzip && !copyBlocked[i]); },
        [&] { progress.draw(); });
    progress.endCounter();
    if (!problems.empty())
        return fail("the patch list was not written");

    std::string text, error;
    if (!ListFile::render(files, options.suffix, text, error)) {
        problem(error);
        return fail("the patch list was not written");
    }
    progress.phase("Writing " + printable(options.serverDir + "/" + options.listName));
    if (!ListFile::writeAtomically(options.serverDir, options.listName, text, error)) {
        problem(error);
        return fail("the patch list was not written");
    }

    int64_t copies = 0, copyBytes = 0;
    for (const ReleaseFile& file : files)
        if (file.compressedSize >= 0) {
            ++copies;
            copyBytes += file.compressedSize;
        }
    std::string summary = "Published " + count(files.size(), "file") + " (" + mebibytes(totalBytes) + ")";
    if (options.gzip)
        summary += ", " + std::to_string(copies) +
                   (copies == 1 ? " compressed copy (" : " compressed copies (") + mebibytes(copyBytes) + ")";
    progress.phase(summary);
    return 0;
}
