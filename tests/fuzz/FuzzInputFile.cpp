/*
 * Rewrites one temporary file per process with each input and hands back its path; a failure to
 * write it aborts the process.
 */
#include "tests/fuzz/FuzzInputFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

struct InputPath {
    InputPath()
        : path((std::filesystem::temp_directory_path() /
                ("quillet-fuzz-" + std::to_string(::getpid()) + ".txt"))
                   .string())
    {
    }
    ~InputPath() { std::remove(path.c_str()); }
    std::string path;
};

} // namespace

const std::string& FuzzInputFile::write(const uint8_t* data, size_t size)
{
    static const InputPath input;
    std::FILE* file = std::fopen(input.path.c_str(), "wb");
    if (!file)
        std::abort();
    // An empty input skips fwrite, whose data may then be null; opening with "wb" has already
    // emptied the file.
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    if (std::fclose(file) != 0)
        std::abort();
    return input.path;
}
