// The application style's refinements of its base: hints, the MDI
// background, the slate check mark, and no focus rectangles.
#include "app/style/qovstyle.h"
#include "app/style/qovthemes.h"

#include <QImage>
#include <QMdiArea>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The theme values the tests loop over. The checks expect 0 to behave as grey does: the MDI
// background stays as it was and the menu check mark is the base style's own.
const int kThemes[] = {0, QMR::kThemeGrey, QMR::kThemeDark, QMR::kThemeSlate};

// The fill gives every pixel a known value, since a new QImage is uninitialised. Drawings can then
// be compared whole, and one that nothing was drawn on equals a fresh canvas.
QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    return image;
}

// A check box drawn by the style, with or without keyboard focus.
QImage drawnCheckBox(const QStyle& style, bool focused) {
    QImage image = canvas(120, 24);
    QStyleOptionButton option;
    option.rect = image.rect();
    option.text = QStringLiteral("Focus");
    option.state = QStyle::State_Enabled | QStyle::State_On | QStyle::State_Active;
    // Both flags are set because a style may draw the focus frame only when the focus came from
    // the keyboard; with State_HasFocus alone the two images could match for the wrong reason.
    if (focused) option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    option.palette = style.standardPalette();
    QPainter painter(&image);
    style.drawControl(QStyle::CE_CheckBox, &option, &painter, nullptr);
    return image;
}

// Draws only the check mark primitive, with the same option whichever style is passed, so any
// difference between two results comes from the styles. The canvas is larger than the item, so a
// mark drawn at the wrong offset shows up too.
QImage drawnMenuCheck(const QStyle& style, const QRect& rect) {
    QImage image = canvas(40, 30);
    QStyleOptionMenuItem option;
    option.rect = rect;
    option.state = QStyle::State_Enabled | QStyle::State_On;
    option.checkType = QStyleOptionMenuItem::NonExclusive;
    option.checked = true;
    option.palette = style.standardPalette();
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_IndicatorMenuCheckMark, &option, &painter, nullptr);
    return image;
}

}  // namespace

TEST(QovStyle, HintsItChangesAndOnesItPasses) {
    for (int theme : kThemes) {
        QovStyle style(theme);
        EXPECT_EQ(style.styleHint(QStyle::SH_EtchDisabledText), 0) << theme;
        EXPECT_EQ(style.styleHint(QStyle::SH_ComboBox_Popup), 1) << theme;
        // What is passed through is compared with the style's own base instead of a fixed number,
        // so the check holds whichever base style is in use.
        EXPECT_EQ(style.styleHint(QStyle::SH_Menu_Scrollable), style.baseStyle()->styleHint(QStyle::SH_Menu_Scrollable));
        EXPECT_EQ(style.pixelMetric(QStyle::PM_ButtonMargin), style.baseStyle()->pixelMetric(QStyle::PM_ButtonMargin));
    }
}

TEST(QovStyle, MdiBackgroundInTheDarkThemesOnly) {
    const QColor dark(50, 57, 60);
    for (int theme : kThemes) {
        QovStyle style(theme);
        QMdiArea area;
        // Taken before polish, because the default brush is not a fixed value; the themes that are
        // not dark must leave exactly this one in place.
        const QBrush before = area.background();
        style.polish(&area);
        const bool darkTheme = theme == QMR::kThemeDark || theme == QMR::kThemeSlate;
        if (darkTheme) {
            EXPECT_EQ(area.background().color(), dark) << theme;
            EXPECT_EQ(area.background().style(), Qt::SolidPattern) << theme;
        } else {
            EXPECT_EQ(area.background(), before) << theme;
        }
    }
}

TEST(QovStyle, NoFocusRectangleInAnyTheme) {
    // The base on its own draws one, so the comparison below can tell. (The
    // base inside the style would ask the style for the rectangle.)
    const std::unique_ptr<QStyle> bare(QStyleFactory::create(QovStyle(0).baseStyle()->objectName()));
    ASSERT_NE(bare, nullptr);
    // Proves the comparison can fail: if the bare base drew the same with and without focus, the
    // equality checks in the loop would show nothing.
    EXPECT_NE(drawnCheckBox(*bare, true), drawnCheckBox(*bare, false));
    for (int theme : kThemes) {
        QovStyle style(theme);
        EXPECT_EQ(drawnCheckBox(style, true), drawnCheckBox(style, false)) << theme;
        // The second check asks for the focus rectangle directly, not through a check box, and
        // expects not one pixel of the canvas to change.
        QImage image = canvas(20, 20);
        QStyleOptionFocusRect option;
        option.rect = QRect(2, 2, 16, 16);
        QPainter painter(&image);
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, nullptr);
        painter.end();
        EXPECT_EQ(image, canvas(20, 20)) << theme;
    }
}

TEST(QovStyle, SlateDrawsTheCheckMarkImageAtItsOffset) {
    const QImage mark(QStringLiteral(":/qovapp/media/slate/checkmark.png"));
    // A missing resource loads as a null image, which draws nothing; the expected picture would
    // then be an empty canvas.
    ASSERT_FALSE(mark.isNull());
    // The item starts away from the origin, so a mark placed relative to the canvas instead of the
    // item would not match.
    const QRect item(3, 4, 20, 18);
    QovStyle slate(QMR::kThemeSlate);
    const QImage drawn = drawnMenuCheck(slate, item);
    QImage expected = canvas(40, 30);
    {
        QPainter painter(&expected);
        // With the item at (3, 4) the mark's top left corner lands at (8, 6), drawn at its own
        // size and not scaled to the item.
        painter.drawImage(item.left() + 5, item.top() + 2, mark);
    }
    EXPECT_EQ(drawn, expected);
    for (int theme : {0, int(QMR::kThemeGrey), int(QMR::kThemeDark)}) {
        QovStyle style(theme);
        EXPECT_EQ(drawnMenuCheck(style, item), drawnMenuCheck(*style.baseStyle(), item)) << theme;
        // Matching the base is not enough, as the base could happen to draw the same picture; this
        // also rules out the slate image in the other themes.
        EXPECT_NE(drawnMenuCheck(style, item), expected) << theme;
    }
}
