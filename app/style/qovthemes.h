// The themes and their colour tables. A theme's style sheet is written with
// placeholders ("qovdark_...", "qovslate_...") that the style replaces by
// the colours of the theme's table, row by row in table order.
#pragma once

#include <QColor>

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

}  // namespace QMR
