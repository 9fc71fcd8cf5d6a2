// The window resources the Windows programs carry, read from the built
// Patch.exe and Quillet.exe as data: dialog template 101 must be, field by
// field, the portable template the other platforms build their window from
// (resources.cpp), and icon 102 the icon drawn in code at 48, 32 and 16 pixels.
#include "patch/resources.h"
#include "platform/ProjectIcon.h"
#include "quillet/resources.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;

// The template is held by reference, so what progressDialogTemplate() and welcomeDialogTemplate()
// return must outlive the list that programs() hands out.
struct Program {
    const char* file; // beside the tests' folder, where the build puts the programs
    const DialogTemplate& dialog;
};

std::vector<Program> programs()
{
    return {{"..\\bin\\Patch.exe", patchResources::progressDialogTemplate()},
            {"..\\bin\\Quillet.exe", quilletResources::welcomeDialogTemplate()}};
}

// Owns the module handle for as long as a program's resources are read. What resource() returns is
// a copy, so those bytes may be kept after this object is gone.
class ProgramImage {
public:
    // With these flags the file is mapped for its resources only: its entry point does not run and
    // its imports are not resolved. A failed load throws nothing and leaves a null module, which
    // loaded() reports.
    explicit ProgramImage(const char* file)
        : module(LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ProgramImage()
    {
        if (module)
            FreeLibrary(module);
    }
    // A copy would hold the same handle, and FreeLibrary would run twice for one load.
    ProgramImage(const ProgramImage&) = delete;
    ProgramImage& operator=(const ProgramImage&) = delete;

    bool loaded() const { return module != nullptr; }
    HMODULE handle() const { return module; }

    // The resource's bytes; empty when the program has none of that type and id.
    std::vector<unsigned char> resource(LPCSTR type, int id) const
    {
        // FindResourceA wants the name before the type, the reverse of this method's parameters. A
        // null module would make it search the running test executable instead, so callers assert
        // loaded() first. A failure in any of the three steps ends in the empty result.
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
        HGLOBAL data = found ? LoadResource(module, found) : nullptr;
        const void* bytes = data ? LockResource(data) : nullptr;
        if (!bytes)
            return {};
        const auto* first = static_cast<const unsigned char*>(bytes);
        // SizeofResource gives the length, since the locked pointer carries none. The memory
        // belongs to the module and is not freed separately.
        return {first, first + SizeofResource(module, found)};
    }

private:
    HMODULE module;
};

// Little-endian fields of a resource, read in order; reading past the end fails the test.
class ResourceReader {
public:
    // Only a reference is kept: the vector must outlive the reader, so a temporary must not be
    // passed.
    explicit ResourceReader(const std::vector<unsigned char>& bytes) : bytes(bytes) {}

    uint16_t word()
    {
        // One leftover byte is also too short: at offset 6 of 7 bytes, 8 > 7 fails. Moving to the
        // end makes every later read fail and return 0 as well, and that 0 is what stops the loop
        // in text() on a resource without a terminator.
        if (at + 2 > bytes.size()) {
            ADD_FAILURE() << "resource ends at byte " << at;
            at = bytes.size();
            return 0;
        }
        const uint16_t value = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return value;
    }
    uint32_t dword()
    {
        // The low half is read in a statement of its own because C++ does not fix which operand of
        // | is evaluated first. The words 0x0000 and 0x8000 give 0x80000000, the value of
        // WS_POPUP; the cast before the shift keeps that top bit out of a signed int.
        const uint32_t low = word();
        return low | static_cast<uint32_t>(word()) << 16;
    }
    int16_t shortValue() { return static_cast<int16_t>(word()); }
    // A zero-terminated UTF-16 text, as the ANSI text the templates hold.
    std::string text()
    {
        std::wstring wide;
        for (uint16_t c = word(); c != 0; c = word())
            wide += static_cast<wchar_t>(c);
        // WideCharToMultiByte treats a length of 0 as an error, so an empty text returns before
        // the calls.
        if (wide.empty())
            return {};
        // The first call only measures. Because the length is passed explicitly, no terminator is
        // counted, and n is exactly the size of the ANSI string, which can exceed the number of
        // wide characters in a double-byte code page.
        const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                          nullptr, nullptr);
        std::string ansi(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), n, nullptr,
                            nullptr);
        return ansi;
    }
    // A name or ordinal field: 0 for nothing, 0xFFFF and the ordinal, or a text.
    struct NameOrOrdinal {
        // At most one of the two members is filled; an absent field leaves 0 and the empty string,
        // which the tests compare with.
        uint16_t ordinal = 0;
        std::string name;
    };
    NameOrOrdinal nameOrOrdinal()
    {
        NameOrOrdinal field;
        const uint16_t first = word();
        if (first == 0xFFFF) {
            field.ordinal = word();
        } else if (first != 0) {
            // The word just read was already the first character of the text, so the reader steps
            // back and text() takes it again.
            at -= 2;
            field.name = text();
        }
        return field;
    }
    // Rounds up to a multiple of four, counted from the start of the resource: 30 becomes 32, and
    // 32 stays.
    void alignToDword() { at = (at + 3) & ~size_t{3}; }
    size_t offset() const { return at; }

private:
    const std::vector<unsigned char>& bytes;
    size_t at = 0;
};

// What each kind of control is in a resource script: LTEXT, PUSHBUTTON and a
// progress bar CONTROL with the template's own flags.
DWORD expectedStyle(const ControlTemplate& control)
{
    // The result is compared for equality with the stored style, so an extra flag fails the test
    // just as a missing one does.
    DWORD style = WS_CHILD | WS_VISIBLE | (control.tabStop ? WS_TABSTOP : 0);
    switch (control.kind) {
    case ControlTemplate::Kind::staticText:
        return style | WS_GROUP | SS_LEFT;
    case ControlTemplate::Kind::pushButton:
        return style | BS_PUSHBUTTON;
    case ControlTemplate::Kind::progressBar:
        return style | (control.bordered ? WS_BORDER : 0) | (control.smooth ? PBS_SMOOTH : 0);
    }
    return style;
}

// Window class names ignore case, so the comparison does too. The invariant locale keeps the
// answer independent of the user's settings, and a failed CompareStringA returns 0, which counts
// as different.
bool sameClassName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The reads follow the layout of the extended dialog template, so their order cannot change. Menu,
// class, caption and font name vary in length, and a misread one shifts every field after it. A
// failed ASSERT ends the whole test, leaving the remaining programs unchecked.
TEST(WindowResources, DialogTemplate101IsTheProgramsTemplateFieldByField)
{
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.file);
        const DialogTemplate& t = program.dialog;
        ProgramImage image(program.file);
        ASSERT_TRUE(image.loaded()) << "GetLastError " << GetLastError();
        ASSERT_EQ(t.id, 101);
        // The number is written with MAKEINTRESOURCEA because RT_DIALOG changes its character type
        // with UNICODE, while resource() takes an LPCSTR.
        const std::vector<unsigned char> bytes = image.resource(MAKEINTRESOURCEA(5) /* RT_DIALOG */, t.id);
        ASSERT_FALSE(bytes.empty()) << "no dialog resource " << t.id;

        ResourceReader r(bytes);
        EXPECT_EQ(r.word(), 1);      // dlgVer
        EXPECT_EQ(r.word(), 0xFFFF); // signature: DLGTEMPLATEEX
        EXPECT_EQ(r.dword(), 0u);    // helpID
        EXPECT_EQ(r.dword(), 0u);    // exStyle
        // A pop-up with title bar, system menu (close box) and dialog frame,
        // not resizable; the minimise box only where the template has one.
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_3DLOOK |
                            (t.minimizeBox ? WS_MINIMIZEBOX : 0);
        // DS_SETFONT in this style is what puts the font fields after the caption; without it the
        // reads of size, weight, charset and font name would run into the controls.
        EXPECT_EQ(r.dword(), style);
        const uint16_t count = r.word();
        // This has to stop the test, because count is the bound for indexing t.controls below.
        ASSERT_EQ(count, t.controls.size());
        EXPECT_EQ(r.shortValue(), 0); // x
        EXPECT_EQ(r.shortValue(), 0); // y
        EXPECT_EQ(r.shortValue(), t.width);
        EXPECT_EQ(r.shortValue(), t.height);
        const auto menu = r.nameOrOrdinal();
        EXPECT_EQ(menu.ordinal, 0);
        EXPECT_EQ(menu.name, "");
        const auto windowClass = r.nameOrOrdinal();
        EXPECT_EQ(windowClass.ordinal, 0);
        EXPECT_EQ(windowClass.name, "");
        EXPECT_EQ(r.text(), t.caption);
        EXPECT_EQ(r.word(), t.pointSize);
        EXPECT_EQ(r.word(), FW_NORMAL);
        // Two byte fields are read as one word: italic in the low byte, the character set in the
        // high one.
        EXPECT_EQ(r.word(), MAKEWORD(0, DEFAULT_CHARSET)); // not italic
        EXPECT_EQ(r.text(), t.fontName);

        for (size_t i = 0; i < count; ++i) {
            const ControlTemplate& c = t.controls[i];
            SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(c.id) + ")");
            // Each control starts on a four-byte boundary, but the text and creation data count
            // before it can end on any even offset.
            r.alignToDword();
            EXPECT_EQ(r.dword(), 0u); // helpID
            EXPECT_EQ(r.dword(), 0u); // exStyle
            EXPECT_EQ(r.dword(), expectedStyle(c));
            EXPECT_EQ(r.shortValue(), c.x);
            EXPECT_EQ(r.shortValue(), c.y);
            EXPECT_EQ(r.shortValue(), c.width);
            EXPECT_EQ(r.shortValue(), c.height);
            EXPECT_EQ(r.dword(), static_cast<DWORD>(c.id));
            const auto controlClass = r.nameOrOrdinal();
            switch (c.kind) {
            case ControlTemplate::Kind::staticText:
                EXPECT_EQ(controlClass.ordinal, 0x0082);
                break;
            case ControlTemplate::Kind::pushButton:
                EXPECT_EQ(controlClass.ordinal, 0x0080);
                break;
            case ControlTemplate::Kind::progressBar:
                // Static and button controls have predefined ordinals; the progress bar comes from
                // the common controls and is stored by class name.
                EXPECT_TRUE(sameClassName(controlClass.name, PROGRESS_CLASSA)) << controlClass.name;
                break;
            }
            EXPECT_EQ(r.text(), c.text);
            EXPECT_EQ(r.word(), 0); // no creation data
        }
        // Up to three bytes of padding may follow: ending at 97 of 100 bytes passes, at 97 of 101
        // it fails.
        EXPECT_GE(r.offset() + 3, bytes.size()) << "more after the last control";
    }
}

// The mask bit of a pixel: set where the image is fully transparent.
bool masked(const std::vector<unsigned char>& dib, size_t maskStart, int size, int row, int x)
{
    // Mask rows hold one bit per pixel, padded to 32 bits: 8 bytes for 48 pixels, 4 for 32 and for
    // 16. Rows are stored from the bottom up, and the leftmost pixel is the highest bit, so x = 10
    // is bit 0x20 of the row's second byte. Nothing is bounds-checked here; the caller verifies
    // the size of the image first.
    const size_t rowBytes = static_cast<size_t>((size + 31) / 32 * 4);
    const size_t bottomUp = static_cast<size_t>(size - 1 - row);
    return (dib[maskStart + bottomUp * rowBytes + static_cast<size_t>(x) / 8] & (0x80 >> (x % 8))) != 0;
}

TEST(WindowResources, Icon102IsTheProjectIconAt48And32And16Pixels)
{
    const platform::ui::IconResource& drawn = platform::ui::projectIcon();
    ASSERT_EQ(drawn.id, 102);
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.file);
        ProgramImage image(program.file);
        ASSERT_TRUE(image.loaded()) << "GetLastError " << GetLastError();
        const std::vector<unsigned char> group =
            image.resource(MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, 102);
        ASSERT_FALSE(group.empty()) << "no icon group 102";
        ResourceReader r(group);
        EXPECT_EQ(r.word(), 0); // reserved
        EXPECT_EQ(r.word(), 1); // icons, not cursors
        const uint16_t count = r.word();
        ASSERT_EQ(count, 3);
        std::vector<int> sizes;
        for (uint16_t i = 0; i < count; ++i) {
            // Width and height are single bytes read as one word, so 48 by 48 is 0x3030.
            const uint16_t widthAndHeight = r.word();
            const int size = widthAndHeight & 0xFF;
            SCOPED_TRACE("image of " + std::to_string(size) + " pixels");
            sizes.push_back(size);
            EXPECT_EQ(widthAndHeight >> 8, size);
            r.word();                // colours, reserved
            EXPECT_EQ(r.word(), 1);  // planes
            EXPECT_EQ(r.word(), 32); // bits per pixel: colours and alpha
            const uint32_t length = r.dword();
            // In a program's icon group the entry ends with the id of a separate RT_ICON resource,
            // where an .ico file would have an offset.
            const uint16_t iconId = r.word();

            const std::vector<unsigned char> dib = image.resource(MAKEINTRESOURCEA(3) /* RT_ICON */, iconId);
            ASSERT_EQ(dib.size(), length);

            // Images are paired by position, so the drawn icon must list its sizes in the group's
            // order.
            ASSERT_LT(i, drawn.images.size());
            const platform::ui::IconImage& expected = drawn.images[i];
            ASSERT_EQ(expected.size, size);
            BITMAPINFOHEADER header;
            ASSERT_GE(dib.size(), sizeof header);
            std::memcpy(&header, dib.data(), sizeof header);
            EXPECT_EQ(header.biWidth, size);
            // The height counts the colour rows and the mask rows together: 96 for the 48-pixel
            // image.
            EXPECT_EQ(header.biHeight, 2 * size);
            EXPECT_EQ(header.biBitCount, 32);
            EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
            const size_t pixels = sizeof header;
            const size_t maskStart = pixels + static_cast<size_t>(size) * size * 4;
            // For 48 pixels the header takes 40 bytes, the colours 9216 and the mask 384, 9640 in
            // all. The exact match keeps the pixel and mask lookups below inside the data.
            ASSERT_EQ(dib.size(), maskStart + static_cast<size_t>((size + 31) / 32 * 4) * size);
            int differences = 0;
            for (int row = 0; row < size; ++row) {
                for (int x = 0; x < size; ++x) {
                    const unsigned char* want = &expected.rgba[(static_cast<size_t>(row) * size + x) * 4];
                    const unsigned char* got =
                        &dib[pixels + (static_cast<size_t>(size - 1 - row) * size + x) * 4]; // bottom-up BGRA
                    // Red and blue trade places between the stored BGRA and the drawn RGBA. The
                    // mask must agree with alpha exactly: a pixel with alpha 1 must not be masked.
                    // Differences are counted, so a wrong image gives one failure and not one per
                    // pixel.
                    const bool same = got[0] == want[2] && got[1] == want[1] && got[2] == want[0] &&
                                      got[3] == want[3] &&
                                      masked(dib, maskStart, size, row, x) == (want[3] == 0);
                    differences += same ? 0 : 1;
                }
            }
            EXPECT_EQ(differences, 0) << "pixels that differ from the icon drawn in code; write "
                                         "appcore/windows/project.ico again with write_project_icon";
        }
        EXPECT_EQ(sizes, (std::vector<int>{48, 32, 16}));
    }
}

} // namespace
