// The client program of the Windows end-to-end tests: records the command line
// it was started with in "started.txt" in its current folder, and ends.
#include <windows.h>

#include <cstdio>

int main()
{
    std::FILE* out = std::fopen("started.txt.part", "wb");
    if (!out)
        return 1;
    std::fprintf(out, "%s\n", GetCommandLineA());
    std::fclose(out);
    // Whole or not at all for the test that waits for it.
    return MoveFileExA("started.txt.part", "started.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
