// The loaders read named files, so each fuzz input is written to one file of
// this process (a fresh name per process, removed at exit) before loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInputFile {
public:
    // The path of this process's input file, holding exactly data.
    static const std::string& write(const uint8_t* data, size_t size);
};
