// The program's version, read from its build tag.
#pragma once

#include <cstdint>
#include <string>

extern const std::string buildTag; // "ZOQ_VERSION_1_1_2"

// Reads "%d_%d_%d" after the third "_" from the end; numbers not read stay 0.
void parseVersion(const std::string& tag, int32_t& major, int32_t& minor, int32_t& patch);
