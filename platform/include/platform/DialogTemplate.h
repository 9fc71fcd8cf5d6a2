// A dialog template: the window and its controls in dialog units, kept as data
// in each program's resources.
#pragma once

#include <string>
#include <vector>

namespace platform::ui {

struct ControlTemplate {
    enum class Kind { staticText, progressBar, pushButton };
    Kind kind;
    int id;           // -1 for a control without id
    std::string text; // initial text (static text, button)
    int x, y, width, height;
    bool bordered = false; // progress bar with a border
    bool smooth = false;   // smooth progress bar
    bool tabStop = false;
};

struct DialogTemplate {
    int id;
    std::string caption;
    int width, height;
    std::string fontName; // "MS Sans Serif"
    int pointSize;        // 8
    bool minimizeBox;
    std::vector<ControlTemplate> controls; // in template order
};

// An icon resource: square RGBA images (e.g. 48, 32 and 16 pixels).
struct IconImage {
    int size;
    std::vector<unsigned char> rgba; // size * size * 4 bytes
};
struct IconResource {
    int id;
    std::vector<IconImage> images;
};

} // namespace platform::ui
