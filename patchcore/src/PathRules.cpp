#include "patchcore/PathRules.h"

#include "patchcore/HexText.h"

namespace {

bool isDeviceName(const std::string& component)
{
    // Windows takes a device name with any extension, in any case, and with
    // spaces before the dot, as the device itself.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == device)
            return true;
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    // The digits 1 to 9, and the superscripts 1, 2 and 3 of the Latin-1 code
    // pages, which Windows counts as digits there; in another code page those
    // bytes are other letters, and such a name is refused all the same.
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

std::string quoted(const std::string& component)
{
    return "\"" + component + "\"";
}

// Why Windows cannot take component as the name of one file or folder.
std::string windowsProblem(const std::string& component)
{
    for (char c : component) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20)
            return "it holds the control character 0x" + HexText::encode(&byte, 1) +
                   ", which Windows names cannot hold";
        if (std::string("<>\"|?*").find(c) != std::string::npos)
            return quoted(component) + " holds " + quoted(std::string(1, c)) + ", which Windows names cannot hold";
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
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(separators, start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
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
