// A patch list document: every element of the file, in document order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "patchcore/Element.h"

class PatchList {
public:
    PatchList() = default;
    PatchList(const PatchList&) = delete;
    PatchList& operator=(const PatchList&) = delete;
    virtual ~PatchList() = default;

    // Appends the file's elements; false when it cannot be opened or an element
    // is not closed before the end (elements read before stay).
    bool load(const std::string& path);
    void append(std::unique_ptr<Element> element);

    const std::vector<std::unique_ptr<Element>>& elements() const { return contents; }

private:
    std::vector<std::unique_ptr<Element>> contents;
};
