// A "File" element of a patch list: one file of the installation.
#pragma once

#include "patchcore/Element.h"

class FileEntry : public Element {
public:
    FileEntry() : Element("File") {}
    explicit FileEntry(const Element& element) : Element(element) {}

    bool getName(std::string& out) const { return getAttribute("Name", out); }
    bool getPath(std::string& out) const { return getAttribute("Path", out); }
    // Path + "\" + Name; false and an empty out when either is absent.
    bool getFullPath(std::string& out) const;
    bool getSize(int32_t& out) const { return getIntAttribute("Size", out); }
    bool getCompressedSize(int32_t& out) const { return getIntAttribute("CompressedSize", out); }
    bool getCompressedSuffix(std::string& out) const { return getAttribute("CompressedSuffix", out); }
    bool getCrc(uint32_t& out) const { return getUnsignedAttribute("CRC", out); }
};
