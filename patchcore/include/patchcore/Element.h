// One element of a patch list: a tag and its attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TextInput;

class Element {
public:
    explicit Element(std::string tag);
    Element(const Element& other) = default;
    virtual ~Element() = default;

    virtual std::string getTag() const;

    // Reads the rest of the element after its tag. False when input ends before
    // an element that is not a comment is closed.
    bool readBody(TextInput& input);
    // The same, gathering the attributes in scratch (its content is lost): a
    // reader of many elements passes one buffer for them all, so that each
    // element allocates its storage once, at its final size.
    bool readBody(TextInput& input, std::string& scratch);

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
    size_t attributeCount() const { return count; }

private:
    // Where an attribute's value lies in packed: its length, then its text.
    struct Place {
        size_t lengthStart = 0;
        size_t valueStart = 0;
        size_t valueLength = 0;
    };
    static std::optional<Place> find(const std::string& store, std::string_view name);
    // Sets name to value in store, which holds count attributes.
    static void set(std::string& store, uint32_t& count, std::string_view name, std::string_view value);
    std::string_view tagText() const;
    // The value of name, when present.
    std::optional<std::string_view> value(std::string_view name) const;

    // The tag, then every attribute in the order first set as its name and
    // its value, each after its length (7 bits a byte, low first, the top bit
    // marking that more follow). One allocation of about the element's text
    // holds them all: a list of a million entries must not cost a map node
    // and several strings each. The few attributes of an element are
    // searched in turn.
    std::string packed;
    uint32_t count = 0;
};
