/*
 * Holds the colours, image paths and sheet paths that belong to each theme number. Colours come in
 * two kinds: placeholder rows, which the style substitutes into a sheet in table order or looks up
 * by key, and widget colours, which are looked up by role. Dark and slate share most placeholder
 * rows through one macro, so an edit there changes both themes. Grey and unknown themes have no
 * placeholder rows, yet they still get widget colours and image paths. The tables are constant,
 * and callers get pointers into them that they must not free.
 */
#include "app/style/qovthemes.h"

#include <QFile>

#include <array>
#include <cstring>

namespace QMR {

namespace {

// Alpha runs from 0, fully transparent, to 255, opaque. A row with alpha below 255 reaches the
// sheet as rgba(...) rather than rgb(...).
QColor alpha(int r, int g, int b, int a) {
    return QColor(r, g, b, a);
}

// The factor is a percentage that divides the colour's HSV value, so 100 changes nothing and more
// is darker. The row (75, 90, 94) at 150 has its brightest part go from 94 to about 63, with hue
// and saturation kept up to rounding.
QColor darker(int r, int g, int b, int factor) {
    return QColor(r, g, b).darker(factor);
}

// A placeholder that begins another placeholder must come after it, since
// the substitution is a plain text replacement: "...Bright" before the bare
// key, "...BorderDisabled" before "...Border", "...0_5" before "...0".
#define QOV_DARK_ROWS_FROM_4                                                                   \
    {"qovdark_charcoalGreyColorAlpha0", alpha(27, 32, 36, 0)},                                 \
    {"qovdark_charcoalGreyColorAlpha100", alpha(27, 32, 36, 100)},                             \
    {"qovdark_charcoalGreyColor", QColor(27, 32, 36)},                                         \
    {"qovdark_mediumGreyColor", QColor(55, 60, 64)},                                           \
    {"qovdark_disabledBackgroundGradientStop0", QColor(44, 50, 54)},                           \
    {"qovdark_disabledBackgroundGradientStop1_0", QColor(45, 51, 55)},                         \
    {"qovdark_defaultWindowBackground", QColor(50, 57, 60)},                                   \
    {"qovdark_selectionGradientStop0", QColor(66, 142, 188)},                                  \
    {"qovdark_selectionGradientStop1_0", QColor(49, 112, 154)},                                \
    {"qovdark_buttonGradientStop0", QColor(87, 91, 92)},                                       \
    {"qovdark_buttonGradientStop1_0", QColor(56, 66, 71)},                                     \
    {"qovdark_buttonTopBorderDisabled", darker(94, 107, 111, 170)},                            \
    {"qovdark_buttonLeftBorderDisabled", darker(75, 90, 94, 150)},                             \
    {"qovdark_buttonRightBorderDisabled", darker(73, 88, 93, 150)},                            \
    {"qovdark_buttonBottomBorderDisabled", darker(50, 65, 71, 110)},                           \
    {"qovdark_buttonTopBorder", QColor(94, 107, 111)},                                         \
    {"qovdark_buttonLeftBorder", QColor(75, 90, 94)},                                          \
    {"qovdark_buttonRightBorder", QColor(73, 88, 93)},                                         \
    {"qovdark_buttonBottomBorder", QColor(50, 65, 71)},                                        \
    {"qovdark_buttonPressedGradientStop1_0", QColor(170, 170, 170)},                           \
    {"qovdark_buttonPressedGradientStop0_6", QColor(119, 119, 119)},                           \
    {"qovdark_buttonPressedGradientStop0_5", QColor(119, 119, 119)},                           \
    {"qovdark_buttonPressedGradientStop0", QColor(170, 170, 170)},                             \
    {"qovdark_buttonFlatBackground", QColor(187, 187, 187)},                                   \
    {"qovdark_greyBackgroundGradientStop1_0", QColor(32, 37, 38)},                             \
    {"qovdark_greyBackgroundGradientStop0_5", QColor(33, 38, 39)},                             \
    {"qovdark_greyBackgroundGradientStop0", QColor(32, 40, 41)},                               \
    {"qovdark_baseWindowGroupBoxGradientStop1_0", QColor(28, 33, 37)},                         \
    {"qovdark_baseWindowGroupBoxGradientStop0", QColor(46, 52, 56)},                           \
    {"qovdark_baseWindowGroupBoxTopBorder", QColor(81, 95, 124)},                              \
    {"qovdark_baseWindowGroupBoxLeftBorder", QColor(58, 64, 67)},                              \
    {"qovdark_baseWindowGroupBoxRightBorder", QColor(52, 58, 62)},                             \
    {"qovdark_baseWindowGroupBoxBottomBorder", QColor(41, 47, 49)},                            \
    {"qovdark_titlebarPushButtonGradientStop1_0", QColor(60, 70, 79)},                         \
    {"qovdark_titlebarPushButtonGradientStop0_5", QColor(46, 54, 60)},                         \
    {"qovdark_titlebarPushButtonGradientStop0", QColor(81, 101, 111)},                         \
    {"qovdark_mediaButtonGradientStop1_0", QColor(32, 35, 61)},                                \
    {"qovdark_mediaButtonGradientStop0_5", QColor(19, 22, 25)},                                \
    {"qovdark_mediaButtonGradientStop0", QColor(42, 56, 74)},                                  \
    {"qovdark_mediaButtonTopBorder", QColor(58, 76, 113)},                                     \
    {"qovdark_mediaButtonBottomBorder", QColor(57, 62, 65)},                                   \
    {"qovdark_mediaButtonDisabledBackgroundStop1_0", darker(45, 51, 55, 150)},                 \
    {"qovdark_mediaButtonDisabledBackgroundStop0", darker(44, 50, 54, 150)},                   \
    {"qovdark_mediaButtonDisabledTopBorder", darker(58, 76, 113, 150)},                        \
    {"qovdark_mediaButtonDisabledBottomBorder", darker(57, 62, 65, 150)},                      \
    {"qovdark_segmentedButtonGradientStop1_0", QColor(32, 35, 61)},                            \
    {"qovdark_segmentedButtonGradientStop0_5", QColor(19, 22, 25)},                            \
    {"qovdark_segmentedButtonGradientStop0", QColor(42, 56, 74)},                              \
    {"qovdark_buttonThatLooksLikeLabelCheckedBorder", QColor(49, 117, 142)},                   \
    {"qovdark_labelThumbnailViewTopBorder", QColor(21, 24, 26)},                               \
    {"qovdark_labelThumbnailViewLeftBorder", QColor(28, 31, 33)},                              \
    {"qovdark_comboBoxBackgroundGradientStop1_0", QColor(38, 43, 47)},                         \
    {"qovdark_comboBoxOpenedGradientStop1_0", QColor(45, 51, 55)},                             \
    {"qovdark_comboBoxOpenedGradientStop0_66", QColor(35, 41, 46)},                            \
    {"qovdark_comboBoxOpenedGradientStop0", QColor(33, 38, 43)},                               \
    {"qovdark_comboBoxCloakedGradientStop1_0", alpha(38, 43, 47, 0)},                          \
    {"qovdark_comboBoxCloakedGradientStop0_66", alpha(29, 34, 38, 0)},                         \
    {"qovdark_comboBoxCloakedGradientStopHover1_0", alpha(38, 43, 47, 100)},                   \
    {"qovdark_comboBoxCloakedGradientStopHover0_66", alpha(29, 34, 38, 100)},                  \
    {"qovdark_spinboxBottomBorder", QColor(52, 57, 58)},                                       \
    {"qovdark_spinboxDownButtonTopBorder", QColor(86, 93, 96)},                                \
    {"qovdark_menuItemSelectedBottomBorder", QColor(47, 108, 148)},                            \
    {"qovdark_tabWidgetPaneBorder", QColor(112, 112, 112)},                                    \
    {"qovdark_tabBarTabBackground", QColor(170, 170, 170)},                                    \
    {"qovdark_tabBarTabBorder", QColor(153, 153, 153)},                                        \
    {"qovdark_tabBarTabSelectedBorderBottom", QColor(187, 187, 187)},                          \
    {"qovdark_tabBarTabSelectedBorder", QColor(80, 80, 80)},                                   \
    {"qovdark_listViewGradientStop1_0", QColor(57, 65, 69)},                                   \
    {"qovdark_listViewGradientStop0", QColor(48, 55, 62)},                                     \
    {"qovdark_listViewAltGradientStop1_0", QColor(51, 56, 61)},                                \
    {"qovdark_listViewAltGradientStop0", QColor(47, 52, 56)},                                  \
    {"qovdark_treeViewBranchTopBorder", QColor(68, 74, 78)},                                   \
    {"qovdark_treeViewBranchBottomBorder", QColor(43, 48, 54)},                                \
    {"qovdark_headerViewLeftBorder", QColor(46, 50, 51)},                                      \
    {"qovdark_headerViewRightBorder", QColor(36, 42, 46)},                                     \
    {"qovdark_headerViewTextColor", QColor(141, 153, 163)},                                    \
    {"qovdark_splitterHandleGradientStop1_0", QColor(31, 36, 40)},                             \
    {"qovdark_splitterHandleGradientStop0", QColor(50, 59, 62)},                               \
    {"qovdark_scrollAreaCorderGradientStop1_0", QColor(33, 39, 45)},                           \
    {"qovdark_scrollAreaCorderGradientStop0", QColor(28, 33, 38)},                             \
    {"qovdark_scrollBarHandleBackground", QColor(55, 63, 67)},                                 \
    {"qovdark_scrollBarHandleBorder", QColor(99, 106, 110)},                                   \
    {"qovdark_scrollBarLineBackground", QColor(30, 35, 40)},                                   \
    {"qovdark_scrollBarHandleGradientStop1_0", QColor(48, 54, 58)},                            \
    {"qovdark_scrollBarHandleLeftRightBorder", QColor(64, 72, 77)},                            \
    {"qovdark_scrollBarHandleBottomBorder", QColor(59, 66, 71)},                               \
    {"qovdark_progressBarGradient1_0", QColor(55, 76, 101)},                                   \
    {"qovdark_progressBarGradient0_8", QColor(57, 66, 96)},                                    \
    {"qovdark_progressBarGradient0_5", QColor(52, 57, 84)},                                    \
    {"qovdark_progressBarGradient0_2", QColor(57, 66, 96)},                                    \
    {"qovdark_progressBarGradient0", QColor(55, 76, 101)}

// The order of the first two rows matters. Were the bare key first, the sheet's
// "qovdark_defaultTextColorBright" would turn into "rgb(135,150,166)Bright", which is no colour,
// and the Bright row would then find nothing to replace. The rows call functions that are not
// constexpr, so the table may be filled only at program start: a static initialiser in another
// source file can't count on it.
const ThemeColor kDarkRows[] = {
    {"qovdark_defaultTextColorBright", QColor(207, 231, 255)},
    {"qovdark_defaultTextColor", QColor(135, 150, 166)},
    {"qovdark_disabledTextColor", QColor(86, 89, 92)},
    QOV_DARK_ROWS_FROM_4,
};

// Slate's own rows, then dark's from its fourth row on: slate has text
// colours of its own in place of dark's first three.
const ThemeColor kSlateRows[] = {
    {"qovslate_defaultTextColorRealBright", QColor(206, 206, 206)},
    {"qovslate_defaultTextColorBright", QColor(153, 153, 153)},
    {"qovslate_defaultTextColor", QColor(136, 136, 136)},
    {"qovslate_disabledTextColor", QColor(87, 87, 87)},
    {"qovslate_yellowTextColor", QColor(221, 186, 7)},
    {"qovslate_warningTextColor", QColor(152, 29, 29)},
    {"qovslate_brightestTextColor", QColor(255, 255, 255)},
    {"qovslate_defaultSelectionTextColor", QColor(255, 255, 255)},
    {"qovslate_defaultSelectionBackgroundColor", QColor(96, 96, 96)},
    {"qovslate_alternateSelectionTextColor", QColor(101, 73, 13)},
    {"qovslate_alternateSelectionBackgroundColor", QColor(164, 122, 33)},
    {"qovslate_lineEditColor", QColor(206, 206, 206)},
    {"qovslate_lineEditDisabledColor", QColor(98, 98, 98)},
    {"qovslate_comboBoxColor", QColor(206, 206, 206)},
    {"qovslate_comboBoxDisabledColor", QColor(98, 98, 98)},
    {"qovslate_scrollBarHandleBackground", QColor(55, 55, 55)},
    {"qovslate_scrollBarHandleBorder", QColor(63, 63, 63)},
    QOV_DARK_ROWS_FROM_4,
};

#undef QOV_DARK_ROWS_FROM_4

// Dark is its own 3 rows and the 91 of the macro. A row added to or taken from the macro changes
// this count and slate's together, so both numbers must be changed with it.
static_assert(std::size(kDarkRows) == 94);
// Slate is 17 rows of its own and the same 91. Dark's first three keys are not among them, so a
// slate sheet that named "qovdark_disabledTextColor" would keep that word unreplaced.
static_assert(std::size(kSlateRows) == 108);

// One row per widget colour, in the order of WidgetColor. Grey's sheet is
// light: its colours are its sheet's text and border greys, and a dark
// amber for the pointer's highlight.
struct WidgetColorRow {
    // The key of the row: the lookup compares this, not the row's position, and takes the first
    // match, so a second row for the same role would never be used.
    WidgetColor role;
    QColor dark;  // dark, slate and no sheet
    // Used for the grey theme alone; each other theme number, known or not, gets the dark column.
    QColor grey;
};

// The dark column is written in decimal and the grey one in hexadecimal: 0x7a, 0x5c, 0x00 is 122,
// 92, 0. An alpha is given only for the dark kShuttleTickDisabled, 100 of 255, so there what lies
// beneath shows through; the grey theme has an opaque colour for it.
const WidgetColorRow kWidgetColors[] = {
    {kComboSeparator, QColor(55, 60, 64), QColor(0xa8, 0xa8, 0xa8)},
    {kMeterHighlightBackground, QColor(54, 54, 54), QColor(0xb8, 0xb8, 0xb8)},
    {kMeterHoverBackground, QColor(44, 44, 44), QColor(0xc4, 0xc4, 0xc4)},
    {kMeterLabelHover, QColor(221, 186, 7), QColor(0x7a, 0x5c, 0x00)},
    {kMeterLabelOn, QColor(206, 206, 206), QColor(0x1e, 0x1e, 0x1e)},
    {kMeterLabelOff, QColor(98, 98, 98), QColor(0x7a, 0x7a, 0x7a)},
    {kShuttleTick, QColor(187, 187, 187), QColor(0x5a, 0x5a, 0x5a)},
    {kShuttleTickDisabled, QColor(27, 32, 36, 100), QColor(0xb0, 0xb0, 0xb0)},
    {kLinkText, QColor(221, 186, 7), QColor(0x7a, 0x5c, 0x00)},
};

}  // namespace

// Walks the few rows until the role matches. For kLinkText the grey theme gets (122, 92, 0), while
// dark, slate and no theme get (221, 186, 7).
QColor widgetColor(WidgetColor role, int theme) {
    for (const WidgetColorRow& row : kWidgetColors) {
        if (row.role == role) return theme == kThemeGrey ? row.grey : row.dark;
    }
    // A role without a row gives an invalid QColor, which a caller can tell by isValid(). A new
    // WidgetColor value therefore needs a row of its own in the table.
    return QColor();
}

// Looks one placeholder up outside any sheet, for colours that are set in code. QovStyle::polish
// takes the MDI background this way: "qovdark_defaultWindowBackground" lies in the shared rows, so
// dark and slate both answer (50, 57, 60).
QColor themeColor(int theme, const char* key) {
    const ThemeColorTable table = themeColorTable(theme);
    for (int i = 0; i < table.count; ++i) {
        // The whole key must match, case included, so a key that begins another can't be mistaken
        // for it here, unlike in the text substitution. The key must not be null, since strcmp
        // reads it.
        if (std::strcmp(table.rows[i].key, key) == 0) return table.rows[i].color;
    }
    // Reached for a key the theme lacks, and at once for grey or an unknown theme, whose table is
    // empty. The colour is then invalid, not black by choice, so a misspelt key shows up only as a
    // missing colour.
    return QColor();
}

// Hands out a view of the rows, not a copy. The arrays last as long as the program, so the pointer
// may be kept.
ThemeColorTable themeColorTable(int theme) {
    switch (theme) {
    case kThemeDark: return {kDarkRows, int(std::size(kDarkRows))};
    case kThemeSlate: return {kSlateRows, int(std::size(kSlateRows))};
    // The count of 0 keeps the callers' loops from ever reading the null pointer.
    default: return {nullptr, 0};
    }
}

// The name comes without folder or ".png". For dark, "checkmark" gives
// ":/qovapp/media/dark/checkmark.png" when that resource exists and
// ":/qovapp/media/slate/checkmark.png" when it does not, so a theme needs images only where it
// differs from slate.
QString themeImagePath(int theme, const QString& name) {
    // Slate and unknown themes get no folder here, which spares them the existence check: the
    // slate path at the end is their answer anyway.
    const char* folder = theme == kThemeGrey ? "grey" : theme == kThemeDark ? "dark" : nullptr;
    if (folder) {
        const QString own = QStringLiteral(":/qovapp/media/%1/%2.png").arg(QLatin1String(folder), name);
        // The ":/" path is looked up among the registered resources. Before they are registered no
        // image is found, and the slate path comes back even where the theme has its own.
        if (QFile::exists(own)) return own;
    }
    // This path is not checked, so a name that slate lacks too still gives a path, and the failure
    // appears only when the image is loaded.
    return QStringLiteral(":/qovapp/media/slate/%1.png").arg(name);
}

// The answer is a string literal that nobody frees, or null for a theme without a sheet. Callers
// must test for null before making a string of it, as QovStyle::styleSheet does; it then returns
// an empty sheet.
const char* themeSheetPath(int theme) {
    switch (theme) {
    // Grey has a sheet but no placeholder rows, so its text is applied as it stands in the file
    // and must spell out its own colours.
    case kThemeGrey: return ":/qovapp/styles/grey.css";
    case kThemeDark: return ":/qovapp/styles/dark.css";
    case kThemeSlate: return ":/qovapp/styles/slate.css";
    default: return nullptr;
    }
}

}  // namespace QMR
