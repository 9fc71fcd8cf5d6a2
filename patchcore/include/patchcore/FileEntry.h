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

    // The values the engine decides on, empty when the list gives none. A
    // "CRC" without digits gives no checksum.
    std::optional<std::string> path() const { return attribute("Path"); }
    std::optional<int32_t> size() const { return intValue("Size"); }
    std::optional<uint32_t> crc() const { return unsignedValue("CRC"); }
    std::optional<int32_t> compressedSize() const { return intValue("CompressedSize"); }
    std::optional<std::string> compressedSuffix() const { return attribute("CompressedSuffix"); }
    // The file's chunk index in the server's chunk store: the name to ask
    // for, its SHA-256 (hex) and its size. Readers that do not fetch chunks
    // pass them over.
    std::optional<std::string> chunkIndex() const { return attribute("ChunkIndex"); }
    std::optional<std::string> chunkIndexSha256() const { return attribute("ChunkIndexSHA256"); }
    std::optional<int32_t> chunkIndexSize() const { return intValue("ChunkIndexSize"); }
};
