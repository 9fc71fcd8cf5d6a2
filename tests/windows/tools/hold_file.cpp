// Holds a file open the way a running program or a scanner may: sharing
// nothing (share mode 0), so that nobody may read, rename, replace or remove
// it meanwhile. For the tests of a file in use, under wine:
//
//   hold_file <file> <ready> <release> <seconds>
//
// opens <file>, then creates <ready>, and lets go once <release> exists or
// <seconds> have passed. Status 1 when <file> could not be opened.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    HANDLE held = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE)
        CloseHandle(ready);
    const DWORD limit = static_cast<DWORD>(std::atoi(argv[4])) * 1000;
    for (DWORD waited = 0; waited < limit; waited += 50) {
        if (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES)
            break;
        Sleep(50);
    }
    CloseHandle(held);
    return 0;
}
