// Writes the project's icon (platform::ui::projectIcon, drawn in code) as a
// Windows .ico file: appcore/windows/project.ico, which the programs' resource
// scripts carry as icon 102. Run it after changing the drawing:
//   build/bin/write_project_icon appcore/windows/project.ico
// Each image is a 32-bit DIB (rows bottom-up, BGRA) followed by its 1-bit
// mask (set where the image is fully transparent), as Windows reads them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ProjectIcon.h"

namespace {

class Bytes {
public:
    void u8(unsigned value) { data.push_back(static_cast<unsigned char>(value)); }
    void u16(unsigned value)
    {
        u8(value & 0xFF);
        u8(value >> 8);
    }
    void u32(uint32_t value)
    {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    std::vector<unsigned char> data;
};

std::vector<unsigned char> dib(const platform::ui::IconImage& image)
{
    const uint32_t size = static_cast<uint32_t>(image.size);
    const uint32_t maskRow = (size + 31) / 32 * 4;
    Bytes out;
    out.u32(40); // BITMAPINFOHEADER
    out.u32(size);
    out.u32(size * 2); // the image and its mask
    out.u16(1);        // planes
    out.u16(32);       // bits per pixel
    out.u32(0);        // BI_RGB
    out.u32(size * size * 4 + maskRow * size);
    for (int i = 0; i < 4; ++i)
        out.u32(0);
    for (uint32_t row = size; row-- > 0;) {
        for (uint32_t x = 0; x < size; ++x) {
            const unsigned char* p = &image.rgba[(row * size + x) * 4];
            out.u8(p[2]);
            out.u8(p[1]);
            out.u8(p[0]);
            out.u8(p[3]);
        }
    }
    for (uint32_t row = size; row-- > 0;) {
        std::vector<unsigned char> bits(maskRow, 0);
        for (uint32_t x = 0; x < size; ++x) {
            if (image.rgba[(row * size + x) * 4 + 3] == 0)
                bits[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        out.data.insert(out.data.end(), bits.begin(), bits.end());
    }
    return out.data;
}

std::vector<unsigned char> iconFile(const platform::ui::IconResource& icon)
{
    std::vector<std::vector<unsigned char>> images;
    for (const platform::ui::IconImage& image : icon.images)
        images.push_back(dib(image));

    Bytes file;
    file.u16(0); // ICONDIR
    file.u16(1); // an icon, not a cursor
    file.u16(static_cast<unsigned>(images.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const unsigned size = static_cast<unsigned>(icon.images[i].size);
        file.u8(size); // ICONDIRENTRY
        file.u8(size);
        file.u8(0); // no palette
        file.u8(0);
        file.u16(1);
        file.u16(32);
        file.u32(static_cast<uint32_t>(images[i].size()));
        file.u32(offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::vector<unsigned char>& image : images)
        file.data.insert(file.data.end(), image.begin(), image.end());
    return file.data;
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] FILE.ico\n", argv[0]);
        return 2;
    }
    const char* name = argv[argc - 1];
    const std::vector<unsigned char> icon = iconFile(platform::ui::projectIcon());
    if (check) {
        std::ifstream in(name, std::ios::binary);
        const std::vector<unsigned char> committed{std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()};
        if (committed == icon)
            return 0;
        std::fprintf(stderr, "%s is not the icon drawn in code; write it again with: %s %s\n", name, argv[0],
                     name);
        return 1;
    }
    std::FILE* out = std::fopen(name, "wb");
    bool written = out && std::fwrite(icon.data(), 1, icon.size(), out) == icon.size();
    if (out && std::fclose(out) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], name);
        return 1;
    }
    return 0;
}
