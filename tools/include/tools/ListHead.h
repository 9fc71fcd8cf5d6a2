// The "Head" line that opens a list the publisher wrote, taken apart into its
// attributes in their order (values as they read), and put together again.
#pragma once

#include <string>
#include <utility>
#include <vector>

class ListHead {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    // Splits body into the attributes of its first line, a Head element, and
    // the rest; false when the first line is not one.
    static bool split(const std::string& body, Attributes& attributes, std::string& rest);
    // Sets name to value, in place when present, else at the end.
    static void set(Attributes& attributes, const std::string& name, const std::string& value);
    // The Head line; false when a value cannot be written.
    static bool render(const Attributes& attributes, std::string& line);
};
