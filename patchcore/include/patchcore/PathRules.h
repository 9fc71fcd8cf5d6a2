// What a patch list's local path (Path + "\" + Name) must be to name a file
// inside the installation, by the rules of the client's system. The rules are
// plain text checks, the same on every system, so that each set can be
// checked anywhere: the engine applies its own system's, the publisher warns
// of names that Windows clients refuse.
#pragma once

#include <string>

class PathRules {
public:
    enum class System {
        // "\" and "/" both separate components (the file services turn "\"
        // into "/"); any other byte may stand in a name.
        posix,
        // "\" alone separates; "/" is refused, and so is every component that
        // Windows would take as something else than the file the list names
        // (a device, a name it cuts short) or cannot hold.
        windows,
    };

    // The rules of the system this program is built for.
#ifdef _WIN32
    static constexpr System local = System::windows;
#else
    static constexpr System local = System::posix;
#endif

    // Why path cannot name a file inside the working directory on system, in
    // words for the user ("\"aux.txt\" is a device name on Windows"); empty
    // when it can. What both systems refuse: an absolute path (a leading
    // separator), any ":" (a drive, or a stream of a file on Windows), a NUL
    // byte (the system would see a shorter name than the one checked) and a
    // ".." component.
    static std::string problem(const std::string& path, System system);
};
