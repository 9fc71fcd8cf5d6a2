// A patch list document: the elements of the file, in document order.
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

    // What a load keeps: every element, or only the "Head", "File" and
    // "Remove" entries, the only ones a reader of the list acts on. Comments and other elements
    // are still read, so that a list that is not complete fails the same way,
    // but a list made of little else costs no memory for them.
    enum class Keep { everything, entries };

    // Appends the file's elements; false when it cannot be opened or an element
    // is not closed before the end (elements read before stay).
    bool load(const std::string& path, Keep keep = Keep::everything);
    void append(std::unique_ptr<Element> element);

    const std::vector<std::unique_ptr<Element>>& elements() const { return contents; }
    // Moves every element out, in document order; the list is empty afterwards.
    std::vector<std::unique_ptr<Element>> takeElements() { return std::move(contents); }

private:
    std::vector<std::unique_ptr<Element>> contents;
};
