#include "patchcore/PathRules.h"

#include <cstring>
#include <string_view>

#include "patchcore/HexText.h"

namespace {

bool isDeviceName(std::string_view component)
{
    // Windows takes a device name with any extension, in any case, and with
    // spaces before the dot, as the device itself.
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    if (base.size() < 3 || base.size() > 7)
        return false;
    char upper[8] = {};
    for (size_t i = 0; i < base.size(); ++i)
        upper[i] = base[i] >= 'a' && base[i] <= 'z' ? static_cast<char>(base[i] - 'a' + 'A') : base[i];
    const std::string_view name(upper, base.size());
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (name == device)
            return true;
    if (name.size() != 4 || (name.substr(0, 3) != "COM" && name.substr(0, 3) != "LPT"))
        return false;
    // The digits 1 to 9, and the superscripts 1, 2 and 3 of the Latin-1 code
    // pages, which Windows counts as digits there; in another code page those
    // bytes are other letters, and such a name is refused all the same.
    const unsigned char digit = static_cast<unsigned char>(name[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    out.append(text).push_back('"');
    return out;
}

// Why Windows cannot take component as the name of one file or folder.
std::string windowsProblem(std::string_view component)
{
    for (char c : component) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20)
            return "it holds the control character 0x" + HexText::encode(&byte, 1) +
                   ", which Windows names cannot hold";
        if (byte < 0x80 && std::strchr("<>\"|?*", c))
            return quoted(component) + " holds " + quoted(std::string_view(&c, 1)) +
                   ", which Windows names cannot hold";
    }
    if (component == ".")
        return {};
    if (!component.empty() && (component.back() == '.' || component.back() == ' '))
        return quoted(component) + " ends in " + (component.back() == '.' ? "a dot" : "a space") +
               ", which Windows drops from a name";
    if (isDeviceName(component))
        return quoted(component) + " is a device name on Windows";
    return {};
}

} // namespace

std::string PathRules::problem(const std::string& path, System system)
{
    if (!path.empty() && (path.front() == '\\' || path.front() == '/'))
        return "it starts with a folder separator (an absolute path)";
    if (path.find(':') != std::string::npos)
        return "it holds \":\" (a drive, or a stream of a file on Windows)";
    if (path.find('\0') != std::string::npos)
        return "it holds a NUL byte";
    if (system == System::windows && path.find('/') != std::string::npos)
        return "it holds \"/\", which Windows takes as a second folder separator";
    const char* separators = system == System::windows ? "\\" : "\\/";
    const std::string_view text(path);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view component = text.substr(start, end - start);
        if (component == "..")
            return "it leads out of the installation (a \"..\" folder)";
        if (system == System::windows) {
            std::string why = windowsProblem(component);
            if (!why.empty())
                return why;
        }
        start = end + 1;
    }
    return {};
}
