/*
 * Turns a release's file records into the text of a patch list and puts such text into a temporary
 * file. render touches no disk; writeTemporary takes any text and leaves a finished, closed file
 * whose name the caller gets and has to deal with.
 */
#include "tools/ListFile.h"

#include <cstdio>

#include "patchcore/ChunkIndex.h"
#include "patchcore/ListWriter.h"
#include "platform/File.h"
#include "tools/Printable.h"
#include "tools/TempName.h"

namespace {

// Wraps the writer's refusal of a value in a message that names the attribute and shows the value.
bool addAttribute(ListWriter& writer, const char* name, const std::string& value, std::string& error)
{
    if (writer.addAttribute(name, value))
        return true;
    error =
        std::string("the ") + name + " value '" + printable(value) + "' cannot be written in a patch list";
    return false;
}

} // namespace

// text is set only at the end, so it keeps its old value if an attribute is refused.
bool ListFile::render(const std::vector<ReleaseFile>& files, const std::string& suffix, std::string& text,
                      std::string& error,
                      const std::vector<std::pair<std::string, std::string>>& headAttributes)
{
    ListWriter writer;
    // Head has to come first: Leftovers knows a list by its opening "<Head".
    writer.openElement("Head");
    for (const auto& [name, value] : headAttributes)
        if (!addAttribute(writer, name.c_str(), value, error))
            return false;
    writer.closeElement();
    for (const ReleaseFile& file : files) {
        char mode[16];
        // Octal without a leading zero: 0755 becomes "755". KeptReleases reads it back in base 8.
        std::snprintf(mode, sizeof mode, "%o", file.mode);
        writer.openElement("File");
        if (!addAttribute(writer, "Name", file.name, error) ||
            !addAttribute(writer, "Path", file.listPath(), error) ||
            !addAttribute(writer, "Size", std::to_string(file.size), error) ||
            !addAttribute(writer, "CRC", std::to_string(file.crc), error) ||
            !addAttribute(writer, "Mode", mode, error))
            return false;
        if (!file.sha256.empty() && !addAttribute(writer, "SHA256", file.sha256, error))
            return false;
        // A size of 0 or more means there is a copy; -1 means none. Size and suffix go together,
        // since a reader needs the suffix to find the copy.
        if (file.compressedSize >= 0 &&
            (!addAttribute(writer, "CompressedSize", std::to_string(file.compressedSize), error) ||
             !addAttribute(writer, "CompressedSuffix", suffix, error)))
            return false;
        // The index is a blob of the chunk store, asked for by its hash.
        Sha256::Digest indexHash;
        if (!file.chunkIndexHash.empty() && Sha256::parseHex(file.chunkIndexHash, indexHash) &&
            (!addAttribute(writer, "ChunkIndex", ChunkIndex::requestName(indexHash), error) ||
             !addAttribute(writer, "ChunkIndexSHA256", file.chunkIndexHash, error) ||
             !addAttribute(writer, "ChunkIndexSize", std::to_string(file.chunkIndexSize), error)))
            return false;
        writer.closeElement();
    }
    text = writer.text();
    return true;
}

// On success the file stays and temporary holds its name. If a step after its creation fails, it
// is closed and removed again.
bool ListFile::writeTemporary(const std::string& directory, const std::string& text, std::string& temporary,
                              std::string& error)
{
    platform::File file;
    if (std::error_code created = TempName::create(file, directory, temporary)) {
        error = "cannot create a temporary file in " + directory + ": " + created.message();
        return false;
    }
    const platform::NativeName temporaryName{temporary};
    // Closes before removing, as some systems will not remove an open file. An error in closing is
    // dropped, so error keeps the first cause.
    auto fail = [&](const std::string& what, const platform::CFileException& e) {
        error = what + ": " + e.code().message();
        try {
            file.close();
        } catch (const platform::CFileException&) {
            // The file is being thrown away.
        }
        platform::removeFile(temporaryName);
        return false;
    };
    try {
        file.write(text.data(), text.size());
        file.flush();
    } catch (const platform::CFileException& e) {
        return fail("cannot write " + temporary, e);
    }
    try {
        // Set outright, so that the list can be read by everyone whatever permissions the
        // temporary file was created with.
        file.setPermissions(0644);
    } catch (const platform::CFileException& e) {
        return fail("cannot set the permissions of " + temporary, e);
    }
    try {
        // close is inside the try as well because it can throw, and a failure there counts as a
        // failed write.
        file.commit();
        file.close();
    } catch (const platform::CFileException& e) {
        return fail("cannot write " + temporary, e);
    }
    return true;
}
