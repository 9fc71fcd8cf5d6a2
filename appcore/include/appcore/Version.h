// The program's version, read from its build tag.
#pragma once

#include <cstdint>
#include <string>

// "ZOQ_VERSION_1_1_2" for version 1.1.2: the top CMakeLists.txt's project(VERSION) is the one
// place the version is written; the window titles read theirs from this tag.
extern const std::string buildTag;

// Reads "%d_%d_%d" after the third "_" from the end; numbers not read stay 0.
void parseVersion(const std::string& tag, int32_t& major, int32_t& minor, int32_t& patch);
