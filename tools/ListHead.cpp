/*
 * Reads, edits and writes the opening Head line of a patch list as a list of name and value pairs.
 * split() cuts the line off a body and keeps the pairs in their order, set() changes or adds one
 * pair, and render() makes a line of them again through ListWriter.
 */
#include "tools/ListHead.h"

#include "patchcore/ListWriter.h"

namespace {

bool space(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// False leaves rest untouched, but attributes may then hold the pairs read before the bad spot.
bool ListHead::split(const std::string& body, Attributes& attributes, std::string& rest)
{
    attributes.clear();
    const size_t end = body.find('\n');
    if (body.compare(0, 5, "<Head") != 0 || end == std::string::npos)
        return false;
    const std::string line = body.substr(0, end);
    size_t at = 5;
    for (;;) {
        while (at < line.size() && space(line[at]))
            ++at;
        if (at >= line.size())
            return false;
        if (line[at] == '>') {
            // The bracket must end the line, so text after it, even a carriage return, makes the
            // line unacceptable.
            if (at + 1 != line.size())
                return false;
            break;
        }
        const size_t equals = line.find('=', at);
        if (equals == std::string::npos)
            return false;
        std::string name = line.substr(at, equals - at);
        at = equals + 1;
        std::string value;
        if (at < line.size() && (line[at] == '"' || line[at] == '\'')) {
            const size_t close = line.find(line[at], at + 1);
            if (close == std::string::npos)
                return false;
            value = line.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            // Without quotes a value runs to the next blank or bracket: A=1 B=2> gives 1 and 2,
            // and A= before a blank gives an empty value.
            const size_t stop = line.find_first_of(" \t>", at);
            if (stop == std::string::npos)
                return false;
            value = line.substr(at, stop - at);
            at = stop;
        }
        attributes.emplace_back(std::move(name), std::move(value));
    }
    rest = body.substr(end + 1);
    return true;
}

void ListHead::set(Attributes& attributes, const std::string& name, const std::string& value)
{
    for (auto& [key, text] : attributes)
        if (key == name) {
            text = value;
            return;
        }
    attributes.emplace_back(name, value);
}

bool ListHead::render(const Attributes& attributes, std::string& line)
{
    ListWriter writer;
    writer.openElement("Head");
    for (const auto& [name, value] : attributes)
        if (!writer.addAttribute(name, value))
            return false;
    writer.closeElement();
    line = writer.text();
    return true;
}
