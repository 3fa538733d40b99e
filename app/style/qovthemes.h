// The themes and their colour tables. A theme's style sheet is written with
// placeholders ("qovdark_...", "qovslate_...") that the style replaces by
// the colours of the theme's table, row by row in table order.
#pragma once

#include <QColor>
#include <QString>

namespace QMR {

enum Theme : int {
    kThemeNone = 0,  // any number outside 1-3 means no sheet
    kThemeGrey = 1,
    kThemeDark = 2,
    kThemeSlate = 3,
};

struct ThemeColor {
    const char* key;
    QColor color;
};

struct ThemeColorTable {
    const ThemeColor* rows;
    int count;
};

// The table of a theme; an empty one for grey (whose sheet holds its own
// colours) and for every other number.
ThemeColorTable themeColorTable(int theme);

// ":/qovapp/styles/<name>.css" for themes 1-3, else null.
const char* themeSheetPath(int theme);

// The colour of a placeholder in the theme's table; invalid when the table
// has no such row.
QColor themeColor(int theme, const char* key);

// The path of an image the widgets draw themselves (no ".png"): from the
// theme's own folder when it has the image in its own inks (grey and dark
// carry the button glyphs and the timeline's parts), else from slate's,
// which serves every theme.
QString themeImagePath(int theme, const QString& name);

// Colours the widgets paint with themselves, outside the sheets.
enum WidgetColor : int {
    kComboSeparator = 0,
    kMeterHighlightBackground = 1,
    kMeterHoverBackground = 2,
    kMeterLabelHover = 3,
    kMeterLabelOn = 4,
    kMeterLabelOff = 5,
    kShuttleTick = 6,
    kShuttleTickDisabled = 7,
    kLinkText = 8,
};

// The widget colour in the theme: the dark themes' colours, which a
// widget without a sheet keeps too, or grey's own, dark on its light
// ground.
QColor widgetColor(WidgetColor role, int theme);

}  // namespace QMR
