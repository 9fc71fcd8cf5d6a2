/*
 * Checks the opened file itself, not its path, for being regular, then gathers it in blocks of up
 * to 64 KiB; every false return leaves a message in error and out empty, so no partial content
 * gets through.
 */
#include "tools/BlobFile.h"

#include "platform/File.h"
#include "tools/Printable.h"

bool BlobFile::read(const std::string& path, size_t maxBytes, std::string& out, std::string& error)
{
    out.clear();
    platform::File file;
    if (std::error_code opened = file.tryOpen(platform::NativeName{path}, platform::File::Access::readNoFollow)) {
        error = "cannot read " + printable(path) + ": " + opened.message();
        return false;
    }
    try {
        if (!file.status().regular) {
            error = printable(path) + " is not a regular file";
            return false;
        }
        char block[65536];
        for (;;) {
            size_t n = file.read(block, sizeof block);
            if (n == 0)
                break;
            // Counts the bytes really read, so a file that grows meanwhile is still refused;
            // exactly maxBytes passes, and out never holds more.
            if (out.size() + n > maxBytes) {
                error = printable(path) + " is larger than it can be";
                out.clear();
                return false;
            }
            out.append(block, n);
        }
    } catch (const platform::CFileException& e) {
        error = "cannot read " + printable(path) + ": " + e.code().message();
        out.clear();
        return false;
    }
    return true;
}
