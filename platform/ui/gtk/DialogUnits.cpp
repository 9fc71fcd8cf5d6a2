/*
 * Measures a font through Pango and derives the two base sizes by which dialog units are scaled.
 * The constructor does all the measuring once, so later conversions are plain arithmetic.
 */
#include "DialogUnits.h"

#include <algorithm>

namespace platform::ui {

DialogUnits::DialogUnits(PangoContext* context, const std::string& fontName, int pointSize)
{
    PangoFontDescription* font = pango_font_description_new();
    const std::string families = fontName.empty() ? std::string("sans-serif") : fontName + ",sans-serif";
    pango_font_description_set_family(font, families.c_str());
    pango_font_description_set_size(font, std::max(1, pointSize) * PANGO_SCALE);

    // The average width is measured over the alphabet, the way the Windows
    // dialog manager derives its base unit, so templates keep their proportions.
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);

    PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
    const int fontHeight =
        PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    pango_font_description_free(font);

    // The two divisions halve width / 26 with rounding: 377 pixels for the 52 letters give 14,
    // then (14 + 1) / 2 = 7. A measurement of zero leaves the header's default in place.
    if (width > 0)
        baseWidth = std::max(1, (width / 26 + 1) / 2);
    if (fontHeight > 0)
        baseHeight = fontHeight;
}

int DialogUnits::scale(int value, int numerator, int denominator)
{
    // Half the denominator moves the product away from zero before the truncating division: 50
    // units at base 7 give (350 + 2) / 4 = 88, and -50 give -88.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace platform::ui
