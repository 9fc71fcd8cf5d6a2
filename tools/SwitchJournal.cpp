/*
 * Records the renames that make a staged release live, so that a switch broken off midway can be
 * finished later. addFolder(), addMove() and setList() collect the steps, and write() must put
 * them on the disk before carryOut() does them; to finish an interrupted switch, read() loads them
 * for the same carryOut(). Paths are kept relative to the staging and server folders and are
 * checked on reading, because they decide what is renamed to where.
 */
#include "tools/SwitchJournal.h"

#include <cstdio>
#include <sstream>

#include "platform/File.h"
#include "tools/Printable.h"
#include "tools/ServerLayout.h"
#include "tools/TempName.h"

namespace {

using platform::NativeName;

// The first line; another one is a journal this publisher cannot carry out.
const std::string firstLine = "mkpatchlist switch journal 1";

// A name on a line of its own: "%", the tab between fields and every control
// byte written as %XX, so that any name a release can hold fits.
std::string encode(const std::string& name)
{
    // A tab becomes %09 and "100%" becomes "100%25", so a raw tab or line break in the journal is
    // always a separator. Bytes from 0x80 up pass unchanged; c is unsigned so that they do not
    // compare as below 0x20.
    std::string text;
    for (unsigned char c : name) {
        if (c == '%' || c < 0x20 || c == 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Capitals only, as encode() writes them; a journal with %0a is refused.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool decode(const std::string& text, std::string& name)
{
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        // Both digits must lie within the text. In "a%4" the percent sign is at 1, and 1 + 2 is
        // not below the size 3, so the name is refused rather than read past its end.
        int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // An empty name is refused because carryOut() would then build the path of the staging or
    // server folder itself.
    return !name.empty();
}

// A name of the staging folder's top level.
bool isPlainName(const std::string& name)
{
    return name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A path below the server folder: no way out of it, no empty folder name.
bool isBelow(const std::string& path)
{
    // Tests each part between slashes. "data/a.bin" passes; "/etc/x" fails on its empty first
    // part, "data/" on its empty last one, and "data/../../x" on its first "..".
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool readWhole(const std::string& path, std::string& text, std::string& error)
{
    platform::File file;
    if (std::error_code opened = file.tryOpen(NativeName{path}, platform::File::Access::readNoFollow)) {
        error = "cannot read " + printable(path) + ": " + opened.message();
        return false;
    }
    try {
        char buffer[16384];
        while (size_t n = file.read(buffer, sizeof buffer))
            text.append(buffer, n);
    } catch (const platform::CFileException& e) {
        error = "cannot read " + printable(path) + ": " + e.code().message();
        return false;
    }
    return true;
}

bool present(const std::string& path)
{
    platform::FileStatus st;
    return !platform::queryFileStatus(NativeName{path}, st, false);
}

} // namespace

std::string SwitchJournal::relativeToServer(const std::string& path) const
{
    // The cut goes by length alone, so path must begin with serverDir, spelled the same, and a
    // slash. With serverDir "/srv/p", "/srv/p/data/a" becomes "data/a".
    return path.substr(serverDir.size() + 1);
}

// Every folder below the top level that a move lands in has to be added, even one that is already
// there: carryOut() flushes only these folders and the server folder, and a rename into another
// might not outlast a power cut.
void SwitchJournal::addFolder(const std::string& path)
{
    folders.push_back(relativeToServer(path));
}

void SwitchJournal::addMove(const std::string& stagedPath, const std::string& livePath)
{
    // The staged path must lie directly in the staging folder, since read() accepts only a name
    // without slashes there.
    moves.push_back({stagedPath.substr(stagingFolder.size() + 1), relativeToServer(livePath)});
}

void SwitchJournal::setList(const std::string& temporaryPath, const std::string& name)
{
    listTemporary = temporaryPath.substr(stagingFolder.size() + 1);
    list = name;
}

bool SwitchJournal::write(std::string& error) const
{
    std::string text = firstLine + "\n";
    for (const std::string& folder : folders)
        text += "folder\t" + encode(folder) + "\n";
    for (const Move& move : moves)
        text += "move\t" + encode(move.staged) + "\t" + encode(move.live) + "\n";
    // An empty list name means that there is no list to switch; carryOut() goes by the same test.
    if (!list.empty())
        text += "list\t" + encode(listTemporary) + "\t" + encode(list) + "\n";
    // A journal cut short is never taken for a whole one.
    text += "end\n";

    platform::File file;
    std::string temporary;
    if (std::error_code created = TempName::create(file, stagingFolder, temporary)) {
        error = "cannot create a temporary file in " + printable(stagingFolder) + ": " + created.message();
        return false;
    }
    try {
        file.write(text.data(), text.size());
        // The bytes go to the disk before the rename below, so that the journal's final name does
        // not come to stand for a file whose contents were lost.
        file.commit();
        file.close();
    } catch (const platform::CFileException& e) {
        error = "cannot write " + printable(temporary) + ": " + e.code().message();
        return false;
    }
    std::string path = stagingFolder + "/" + fileName;
    if (std::error_code renamed = platform::replaceFile(NativeName{temporary}, NativeName{path})) {
        error = "cannot rename " + printable(temporary) + " to " + printable(path) + ": " + renamed.message();
        return false;
    }
    // The journal's name, then the staging folder's own, reach the disk
    // before the first live rename can.
    for (const std::string& folder : {stagingFolder, serverDir}) {
        if (std::error_code flushed = platform::commitDirectory(NativeName{folder})) {
            error = "cannot put the folder " + printable(folder) + " on the disk: " + flushed.message();
            return false;
        }
    }
    return true;
}

// A refusal can leave folders and moves partly filled, so carryOut() may follow only a true
// answer.
bool SwitchJournal::read(std::string& error)
{
    std::string path = stagingFolder + "/" + fileName;
    std::string text;
    if (!readWhole(path, text, error))
        return false;
    auto refuse = [&](const std::string& why) {
        error = printable(path) + " " + why;
        return false;
    };
    // listTemporary needs no clearing: it is used only while list is not empty, and a list line
    // sets both.
    folders.clear();
    moves.clear();
    list.clear();
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != firstLine)
        return refuse("is not a journal this mkpatchlist can carry out");
    bool ended = false;
    while (std::getline(lines, line)) {
        if (ended)
            return refuse("goes on after its end");
        std::vector<std::string> fields;
        // Even an empty line yields one field, so fields[0] always exists. The word folder, a tab
        // and "data" yield two.
        for (size_t start = 0;;) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        const std::string& kind = fields[0];
        std::string a, b;
        bool ok = false;
        if (kind == "end" && fields.size() == 1) {
            ended = ok = true;
        } else if (kind == "folder" && fields.size() == 2) {
            ok = decode(fields[1], a) && isBelow(a);
            folders.push_back(a);
        } else if (kind == "move" && fields.size() == 3) {
            ok = decode(fields[1], a) && decode(fields[2], b) && isPlainName(a) && isBelow(b);
            moves.push_back({a, b});
        } else if (kind == "list" && fields.size() == 3) {
            // The list goes into the top level of the server folder, so both names must be plain,
            // whereas a move may land in a subfolder.
            ok = decode(fields[1], a) && decode(fields[2], b) && isPlainName(a) && isPlainName(b);
            listTemporary = a;
            list = b;
        }
        if (!ok)
            return refuse("holds a line this mkpatchlist cannot read: " + printable(line));
    }
    return ended || refuse("is cut short");
}

// Can be run again after stopping at any point, as long as the order stays: folders before the
// files that go into them, files flushed before the list that names them, and the journal removed
// last. A failure returns at once and leaves the journal for another try.
bool SwitchJournal::carryOut(std::string& error) const
{
    for (const std::string& folder : folders)
        if (!ServerLayout::makeFolder(serverDir + "/" + folder, error))
            return false;
    for (const Move& move : moves) {
        std::string from = stagingFolder + "/" + move.staged;
        std::string to = serverDir + "/" + move.live;
        // Gone: renamed by the run that wrote the journal, or by one that
        // carried it out before.
        if (!present(from))
            continue;
        // Replaces a live file of the same name. Staging lies inside the server folder, so this
        // can be a rename and needs no copying.
        if (std::error_code renamed = platform::replaceFile(NativeName{from}, NativeName{to})) {
            error = "cannot put " + printable(to) + " in place: " + renamed.message();
            return false;
        }
    }
    // What was renamed stays after a power cut, before the list names it.
    for (const std::string& folder : folders) {
        std::string path = serverDir + "/" + folder;
        if (std::error_code flushed = platform::commitDirectory(NativeName{path})) {
            error = "cannot put the folder " + printable(path) + " on the disk: " + flushed.message();
            return false;
        }
    }
    if (!list.empty()) {
        std::string from = stagingFolder + "/" + listTemporary;
        std::string to = serverDir + "/" + list;
        // Missing when an earlier run already got past this rename. The flush and the removal of
        // the journal must still follow, so this is no reason to return.
        if (present(from)) {
            if (std::error_code renamed = platform::replaceFile(NativeName{from}, NativeName{to})) {
                error =
                    "cannot rename " + printable(from) + " to " + printable(to) + ": " + renamed.message();
                return false;
            }
        }
    }
    // The list's name and every rename into the top level.
    if (std::error_code flushed = platform::commitDirectory(NativeName{serverDir})) {
        error = "cannot put the folder " + printable(serverDir) + " on the disk: " + flushed.message();
        return false;
    }
    // The journal may go only now that the renames are flushed: without it, no later run could
    // finish a switch that a power cut had partly undone. If the removal fails the answer is false
    // although the release is live; another run then finds nothing left to rename and only tries
    // the removal again.
    std::string path = stagingFolder + "/" + fileName;
    if (!present(path))
        return true;
    if (std::error_code removed = platform::removeFile(NativeName{path})) {
        error = "the release is live, but its journal " + printable(path) +
                " cannot be removed: " + removed.message();
        return false;
    }
    return true;
}
