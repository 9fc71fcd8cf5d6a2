#!/usr/bin/env python3
"""The layering check: what each part of the tree may include.

Run by ctest (tests/CMakeLists.txt) with the source tree as its argument; prints one
line per fault ("file:line: why") and exits 1 when there is one. The rules:

System headers (#include <...>)
  - The C++ standard library (STANDARD below) may be used everywhere.
  - Everything else that is the system's (POSIX, Linux, curl, GTK, GLib, Pango, X11,
    Windows, the C library's <name.h> forms) only in the platform's backend folders
    (BACKEND_FOLDERS), where each system's code lives.
  - Portable third-party libraries only where they are used: zlib and ISA-L (the
    engine's compression and checksum), libgcrypt (the engine's signatures and hashes), GoogleTest and Google Benchmark (THIRD_PARTY).
  - The compiler's own intrinsics header (<immintrin.h>) only in the one engine source
    that computes with the processor's vector instructions (the carry-less multiply
    CRC), which checks the processor before it uses them.
  - The tests and benchmarks drive the programs on the build machine: they may use
    POSIX headers as well (processes, sockets, terminals), never curl, GTK, X11 or
    Windows headers, which they reach through the platform like any other code.

Project headers (#include "...")
  - Named from the top of the tree: "platform/File.h", "patchcore/Patcher.h",
    "appcore/Version.h" and "tools/Printable.h" (the public headers in platform/include,
    patchcore/include, appcore/include and tools/include),
    "tests/support/TestSupport.h", "platform/ui/UiBackend.h"
    (a header the platform's own folders share). Never "../", never "include/".
  - appcore/ and tools/ keep every header in their include folder: a name of theirs
    that is not there is a fault, even when a file of that name lies in the tree.
  - Except the private headers beside their sources in patchcore/src and in the
    platform's folders, named bare ("SafePath.h") from their own folder.
  - The engine's rooms (ROOMS: patchcore/src/checksum, list, trust, install, transfer,
    chunks, sources, report) name another room's private header from patchcore/src
    ("install/SafePath.h"), and only the rooms ROOMS lets them; the engine's run in
    patchcore/src itself may name every room's. No room names a header of
    patchcore/src itself: the arrows point from the run down into the rooms.
  - The tests reach the engine's private headers as "patchcore/src/install/SafePath.h".
  - Who may include whom (LAYERS): the platform nothing above it; patchcore only the
    platform's public headers; a public header only public headers; appcore, the programs and the publisher what lies
    below them (the publisher's headers are all public: its library's users, the tests, see them all); the tests and benchmarks anything but the platform's private headers.
"""

import os
import re
import sys

STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib
cstring ctime cuchar cwchar cwctype deque exception execution filesystem format
forward_list fstream functional future initializer_list iomanip ios iosfwd iostream
istream iterator latch limits list locale map memory memory_resource mutex new numbers
numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
string_view syncstream system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version
""".split())

# Where each system's code lives; anything may be included there.
BACKEND_FOLDERS = [
    "platform/posix",      # files, processes, the system description, the terminal
    "platform/curl",       # the internet client on libcurl
    "platform/ui/posix",   # the console's terminal handling
    "platform/ui/gtk",     # GTK 3 windows
    "platform/ui/x11",     # the display query
    "platform/win32",      # the Windows counterparts of the folders above
    "platform/wininet",
    "platform/ui/win32",
    "patchcore/src/checksum/isal",  # the checksum's inner loop on ISA-L
    "tests/windows",       # the Windows backend's own tests, which hold files open as other programs do
]

# Portable libraries, by the header's first path part, and the folders that use them.
THIRD_PARTY = {
    "zlib.h": ["patchcore/src", "tools", "tests", "bench"],
    "gcrypt.h": ["patchcore/src"],  # Ed25519 and SHA-256 of signed patch lists
    "isa-l": ["tests/unit/Crc32Test.cpp", "bench/CrcRegisterBench.cpp"],  # ISA-L beside the engine
    # The compiler's, not the system's: PCLMULQDQ for the checksum where ISA-L is missing.
    "immintrin.h": ["patchcore/src/checksum/CarrylessCrc.cpp"],
    "gtest": ["tests"],
    "gmock": ["tests"],
    "benchmark": ["bench"],
}

# The tests may use these system headers beside the standard library.
POSIX_FOR_TESTS = re.compile(
    r"^(unistd\.h|fcntl\.h|poll\.h|pty\.h|dirent\.h|spawn\.h|signal\.h|"
    r"sys/[a-z_]+\.h|netinet/[a-z_]+\.h|arpa/inet\.h|net/if\.h)$")

# Each part of the tree and the parts whose headers it may include.
LAYERS = {
    "platform": {"platform-public", "platform"},
    "patchcore": {"platform-public", "patchcore"},
    "appcore": {"platform-public", "patchcore", "appcore"},
    "patch": {"platform-public", "patchcore", "appcore", "patch"},
    "quillet": {"platform-public", "patchcore", "appcore", "quillet"},
    "tools": {"platform-public", "patchcore", "tools"},
    "tests": {"platform-public", "patchcore", "patchcore-private", "appcore", "patch",
              "quillet", "tools", "tests"},
    # patchcore-private: the checksum's register loops, compared side by side.
    "bench": {"platform-public", "patchcore", "patchcore-private", "tests", "bench"},
}

# What a public header (platform/include, patchcore/include, appcore/include,
# tools/include) may include, as far as LAYERS lets its part.
PUBLIC_PARTS = {"platform-public", "patchcore", "appcore", "tools"}

# The parts with an include folder, and of those the ones whose every header is in it.
WITH_INCLUDE = ("platform", "patchcore", "appcore", "tools")
ALL_IN_INCLUDE = ("appcore", "tools")

# The engine's rooms in patchcore/src and the other rooms whose private headers each
# may include; the engine's run (patchcore/src itself) may include every room's.
ROOMS = {
    "checksum": set(),
    "list": set(),
    "install": set(),
    "chunks": set(),
    "report": set(),
    # The record of accepted lists is replaced as an installed file is; the
    # signatures share the checksums' cryptographic library.
    "trust": {"checksum", "install"},
    "transfer": {"checksum", "report"},  # a download hashes what streams in, and tells its progress
    "sources": {"checksum", "list", "trust", "install", "transfer", "chunks", "report"},
}

SOURCE = re.compile(r"\.(h|hpp|cpp|cc|c)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def system_header_fault(path, name):
    if name in STANDARD:
        return None
    if any(under(path, folder) for folder in BACKEND_FOLDERS):
        return None
    first = name.split("/")[0]
    if first in THIRD_PARTY:
        if any(under(path, folder) for folder in THIRD_PARTY[first]):
            return None
        return "<%s> is used only in %s" % (name, ", ".join(THIRD_PARTY[first]))
    if (under(path, "tests") or under(path, "bench")) and POSIX_FOR_TESTS.match(name):
        return None
    return ("<%s> is a system header: only the platform's backend folders may include it; "
            "use the platform's portable headers (platform/include)" % name)


def project_header(root, path, name):
    """The part of the tree the header belongs to, or a fault as ("fault", text)."""
    folder = os.path.dirname(path)
    if name.startswith("/") or "\\" in name or any(p in (".", "..") for p in name.split("/")):
        return "fault", '"%s": name project headers from the top of the tree' % name
    if "/" not in name:
        private = under(path, "patchcore/src") or (under(path, "platform") and not under(path, "platform/include"))
        if not private:
            return "fault", '"%s": name project headers from the top of the tree' % name
        if os.path.isfile(os.path.join(root, folder, name)):
            return "same-folder", None
        return "fault", '"%s" is not beside %s; name it from the top of the tree' % (name, path)
    if under(path, "patchcore/src") and name.split("/")[0] in ROOMS:
        return room_header(root, path, name)
    first = name.split("/")[0]
    if first in WITH_INCLUDE and os.path.isfile(os.path.join(root, first, "include", name)):
        return first + ("-public" if first == "platform" else ""), None
    if first in ALL_IN_INCLUDE:
        return "fault", '"%s" names no header in %s/include/%s, where all of %s/\'s headers are' % (
            name, first, first, first)
    if "/include/" in "/" + name or not os.path.isfile(os.path.join(root, name)):
        return "fault", '"%s" names no header of the tree' % name
    if under(name, "patchcore/src"):
        if under(path, "patchcore/src"):
            return "fault", '"%s": the engine names its private headers bare' % name
        return "patchcore-private", None
    if first == "platform":
        return "platform", None
    return first, None


def room_of(path):
    """The room of a file in patchcore/src ("" for patchcore/src itself)."""
    parts = path.split("/")[2:-1]
    return parts[0] if parts else ""


def room_header(root, path, name):
    """A private header of the engine named from patchcore/src by one of its files."""
    if not os.path.isfile(os.path.join(root, "patchcore/src", name)):
        return "fault", '"%s" names no header of patchcore/src' % name
    own, room = room_of(path), name.split("/")[0]
    if own == room and os.path.dirname(path) == "patchcore/src/" + os.path.dirname(name):
        return "fault", '"%s": a header beside its includer is named bare' % name
    if own and own != room and room not in ROOMS[own]:
        return "fault", 'the room %s/ may not include "%s" (rooms it may: %s)' % (
            own, name, ", ".join(sorted(ROOMS[own])) or "none")
    return "same-folder", None


def check(root):
    faults = []
    seen = 0
    for top in sorted(os.listdir(root)):
        if top.startswith((".", "build", "out")) or not os.path.isdir(os.path.join(root, top)):
            continue
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs[:] = sorted(d for d in subdirs if not d.startswith("."))
            for file in sorted(files):
                if not SOURCE.search(file):
                    continue
                path = os.path.relpath(os.path.join(directory, file), root).replace(os.sep, "/")
                area = path.split("/")[0]
                if area not in LAYERS:
                    faults.append("%s: no include rules for the folder %s/ (tests/layering/check_includes.py)"
                                  % (path, area))
                    continue
                seen += 1
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        kind, name = match.groups()
                        where = "%s:%d: " % (path, number)
                        if kind == "<":
                            fault = system_header_fault(path, name)
                            if fault:
                                faults.append(where + fault)
                            continue
                        part, fault = project_header(root, path, name)
                        if fault:
                            faults.append(where + fault)
                        elif part != "same-folder" and part not in LAYERS[area]:
                            faults.append(where + '%s/ may not include "%s" (%s)'
                                          % (area, name, "a private header of the platform"
                                             if part == "platform" else "a header of " + part + "/"))
                        elif under(path, area + "/include") and part not in PUBLIC_PARTS:
                            faults.append(where + 'a public header may include only public headers, not "%s"'
                                          % name)
    return seen, faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
    seen, faults = check(root)
    for fault in faults:
        print(fault)
    if seen == 0:
        print("no sources found under " + root)
        return 1
    print("%d files checked, %d faults" % (seen, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
