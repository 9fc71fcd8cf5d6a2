// Dialog units of a font: the horizontal unit is a quarter of the font's
// average character width, the vertical one an eighth of its height.
#pragma once

#include <pango/pango.h>
#include <string>

namespace platform::ui {

class DialogUnits {
public:
    // The font is looked up with the usual fallback ("MS Sans Serif" becomes the
    // system's sans font), at the context's resolution.
    DialogUnits(PangoContext* context, const std::string& fontName, int pointSize);

    int toPixelsX(int units) const { return scale(units, baseWidth, 4); }
    int toPixelsY(int units) const { return scale(units, baseHeight, 8); }

    int averageCharWidth() const { return baseWidth; }
    int charHeight() const { return baseHeight; }

private:
    // Rounds to nearest, as the Windows dialog manager does.
    static int scale(int value, int numerator, int denominator);

    int baseWidth = 6;
    int baseHeight = 13;
};

} // namespace platform::ui
