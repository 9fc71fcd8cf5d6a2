// Starts a program the way a script's console starts a window program: the
// program shares this console but gets no standard handles of its own (no
// redirection), or, with --detached, as the desktop starts it: no console and
// no handles. Waits for it (bounded) and ends with its exit status.
//
//   console_parent [--detached] PROGRAM [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    int first = 1;
    DWORD flags = 0;
    if (argc > 1 && std::strcmp(argv[1], "--detached") == 0) {
        flags = DETACHED_PROCESS;
        ++first;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: console_parent [--detached] PROGRAM [ARGUMENT...]\n");
        return 120;
    }
    std::string commandLine;
    for (int i = first; i < argc; ++i)
        commandLine += (i > first ? " " : "") + std::string(argv[i]);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "console_parent: cannot start %s (error %lu)\n", commandLine.c_str(), GetLastError());
        return 121;
    }
    CloseHandle(process.hThread);
    DWORD status = 122;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
