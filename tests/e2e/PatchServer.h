// A patch server folder written by the end-to-end tests themselves: each file
// under its backslash name (as clients request it and nginx serves it, "\" an
// ordinary byte), its gzip copy where asked, and the patch list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "tests/support/GzipData.h"
#include "tests/support/TestSupport.h"

namespace e2e {

// The list's checksum: reflected CRC-32 with initial value 0 and no final
// inversion, which is zlib's crc32 started from all ones and inverted.
inline uint32_t listChecksum(const std::string& data)
{
    const uint32_t zlibValue = static_cast<uint32_t>(
        crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    return ~zlibValue;
}

using testsupport::gzipped;

struct ReleaseFile {
    std::string path; // "Path": "." or components joined with "\"
    std::string name; // "Name"
    std::string content;
    bool compressed = false; // publish a ".gz" copy and offer it in the list
    unsigned mode = 0;       // "Mode" in octal when not 0

    std::string localPath() const { return path + "\\" + name; }
    // The file's place below an installation directory.
    std::string diskPath(const std::string& root) const
    {
        std::string relative = localPath();
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        return root + "/" + relative;
    }
};

// Publishes files into root/dir and writes the list root/dir/listName.
inline std::string publish(const std::string& root, const std::string& dir, const std::string& listName,
                           const std::vector<ReleaseFile>& files)
{
    std::string list = "# published by the end-to-end test\n<Head PatchVersion=1>\n";
    for (const ReleaseFile& file : files) {
        const std::string served = root + "/" + dir + "/" + file.localPath();
        testsupport::writeFile(served, file.content);
        list += "<File Name=\"" + file.name + "\" Path=\"" + file.path +
                "\" Size=" + std::to_string(file.content.size()) +
                " CRC=" + std::to_string(listChecksum(file.content));
        if (file.compressed) {
            const std::string copy = gzipped(file.content);
            testsupport::writeFile(served + ".gz", copy);
            list += " CompressedSize=" + std::to_string(copy.size()) + " CompressedSuffix=.gz";
        }
        if (file.mode) {
            char octal[16];
            std::snprintf(octal, sizeof octal, "%o", file.mode);
            list += std::string(" Mode=") + octal;
        }
        list += ">\n";
    }
    testsupport::writeFile(root + "/" + dir + "/" + listName, list);
    return list;
}

// Writes a file and gives it the permission bits. Written beside and renamed
// over: a program that has just ended may still hold its file busy for a
// moment, and writing into it then fails.
inline void writeFileWithMode(const std::string& path, const std::string& content, unsigned mode)
{
    const std::string beside = path + ".new";
    testsupport::writeFile(beside, content);
    if (chmod(beside.c_str(), mode) != 0)
        throw std::runtime_error("chmod " + beside);
    if (std::rename(beside.c_str(), path.c_str()) != 0)
        throw std::runtime_error("rename " + path);
}

inline unsigned modeOf(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// A configuration file for both programs, one KEY=VALUE line per entry.
inline std::string configText(const std::map<std::string, std::string>& entries)
{
    std::string text;
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\n";
    return text;
}

// A client program that records how it was started, one line each: the
// argument count, then every argument.
inline const char* recordingClient()
{
    return "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > started.txt\n";
}

} // namespace e2e
