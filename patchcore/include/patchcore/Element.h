// One element of a patch list: a tag and its attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

class TextInput;

class Element {
public:
    explicit Element(std::string tag);
    Element(const Element& other) = default;
    virtual ~Element() = default;

    virtual std::string getTag() const { return tag; }

    // Reads the rest of the element after its tag. False when input ends before
    // an element that is not a comment is closed.
    bool readBody(TextInput& input);

    void setAttribute(const std::string& name, const std::string& value);
    bool getAttribute(const std::string& name, std::string& out) const;
    // The value's leading decimal integer (0 when there is none).
    bool getIntAttribute(const std::string& name, int32_t& out) const;
    // "%lu": out is written only when the value holds digits; true whenever present.
    bool getUnsignedAttribute(const std::string& name, uint32_t& out) const;
    // The same readings, empty when there is no value: no attribute, or for
    // unsignedValue an attribute without digits.
    std::optional<std::string> attribute(const std::string& name) const;
    std::optional<int32_t> intValue(const std::string& name) const;
    std::optional<uint32_t> unsignedValue(const std::string& name) const;
    size_t attributeCount() const { return attributes.size(); }

private:
    std::string tag;
    std::unordered_map<std::string, std::string> attributes;
};
