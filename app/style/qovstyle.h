// The application style: the Plastique look (Fusion where the Plastique
// plug-in is not installed) with the program's refinements: no focus
// rectangles, an image check mark for menu items in the slate theme,
// combo-box lists that open over their field, the dark themes' background
// for MDI areas, and the theme's final style sheet.
#pragma once

#include <QProxyStyle>

class QovStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit QovStyle(int theme);
    ~QovStyle() override;

    int theme() const { return m_theme; }

    // The theme's sheet with every placeholder replaced by its colour;
    // empty for a theme outside 1-3 or a sheet that cannot be read.
    QString styleSheet() const;

    using QProxyStyle::polish;
    void polish(QPalette& palette) override;
    void polish(QWidget* widget) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    int m_theme;
};

namespace QMR {

// The colour as a style sheet writes it: "rgb(r,g,b)" when opaque, else
// "rgba(r,g,b,a)", each part 0-255.
QString styleSheetColor(const QColor& color);

// Replaces every placeholder of the theme's table in the text, in table
// order. Grey and unknown themes leave the text as it is.
QString substituteThemeColors(QString text, int theme);

// The theme of the application's installed QovStyle; kThemeNone under any
// other style.
int installedTheme();

// themeImagePath in the installed theme.
QString installedThemeImage(const QString& name);

}  // namespace QMR
