#include "ResumeState.h"

#include "patchcore/Crc32.h"
#include "platform/File.h"

namespace {

// Far beyond any validator or remote name; a larger state is not ours.
constexpr size_t stateLimit = 16 * 1024;

// Empty also when there is no such file (absent tells).
std::string readSmallFile(const std::string& name, bool& absent)
{
    platform::File file;
    const std::error_code error = file.tryOpen(name, platform::File::Access::read);
    absent = error == std::errc::no_such_file_or_directory;
    if (error)
        return {};
    std::string text;
    char buffer[4096];
    while (size_t n = file.read(buffer, sizeof buffer)) {
        text.append(buffer, n);
        if (text.size() > stateLimit)
            return {};
    }
    return text;
}

// The next line of text from pos (without its end); false when there is none.
bool nextLine(const std::string& text, size_t& pos, std::string& line)
{
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        return false;
    line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

} // namespace

std::string ResumeState::partialNameFor(const std::string& remoteName)
{
    Crc32 crc;
    uint32_t value = 0;
    crc.update(remoteName.data(), static_cast<int32_t>(remoteName.size()), value);
    static const char digits[] = "0123456789abcdef";
    std::string name = "tmpfile-";
    for (int shift = 28; shift >= 0; shift -= 4)
        name += digits[(value >> shift) & 0xf];
    return name;
}

std::string ResumeState::stateNameOf(const std::string& partial)
{
    return partial + ".resume";
}

std::string ResumeState::validatorOf(const std::string& etag, const std::string& lastModified)
{
    // If-Range compares ETags strongly: a weak one never matches.
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        return etag;
    if (!lastModified.empty() && etag.empty())
        return lastModified;
    return {};
}

int64_t ResumeState::resumable(const std::string& partial, const std::string& remoteName, int32_t size,
                               std::string& validator, bool& stateAbsent)
{
    validator.clear();
    const std::string text = readSmallFile(stateNameOf(partial), stateAbsent);
    size_t pos = 0;
    std::string name, length, value;
    if (!nextLine(text, pos, name) || !nextLine(text, pos, length) || !nextLine(text, pos, value))
        return 0;
    if (name != remoteName || length != std::to_string(size) || value.empty())
        return 0;
    platform::FileStatus status;
    // A link or anything but a plain file under the name is not a partial of ours.
    if (platform::queryFileStatus(platform::NativeName{platform::localName(partial)}, status, false) || status.directory || !status.regular)
        return 0;
    if (status.size <= 0 || status.size >= size)
        return 0;
    validator = value;
    return status.size;
}

void ResumeState::save(const std::string& partial, const std::string& remoteName, int32_t size,
                       const std::string& validator)
{
    platform::File file;
    file.openOrThrow(stateNameOf(partial), platform::File::Access::createFresh);
    const std::string text = remoteName + "\n" + std::to_string(size) + "\n" + validator + "\n";
    file.write(text.data(), text.size());
    file.close();
}

void ResumeState::discard(const std::string& partial)
{
    platform::removeFile(partial);
    forget(partial);
}

void ResumeState::forget(const std::string& partial)
{
    platform::removeFile(stateNameOf(partial));
}
