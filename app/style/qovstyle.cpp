/*
 * Draws the widgets through a base style with a few overrides, and turns a theme's sheet template
 * into its final text. The sheet is read from resources, cut at a NUL byte, and its placeholders
 * are replaced from the colour table of the same theme number. That number is fixed when the style
 * is built, and the free functions find it again through the application's installed style.
 */
#include "app/style/qovstyle.h"

#include "app/style/qovthemes.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The caller gets a new object; QProxyStyle takes ownership of it in the constructor below.
QStyle* createBaseStyle() {
    if (QStyle* plastique = QStyleFactory::create("Plastique")) return plastique;
    return QStyleFactory::create("Fusion");
}

bool isDarkTheme(int theme) {
    return theme == QMR::kThemeDark || theme == QMR::kThemeSlate;
}

}  // namespace

namespace QMR {

// Alpha is written on the 0-255 scale: (27,32,36) with alpha 100 gives "rgba(27,32,36,100)", and
// with 255 "rgb(27,32,36)".
QString styleSheetColor(const QColor& color) {
    if (color.alpha() == 255) {
        return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
    }
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QString substituteThemeColors(QString text, int theme) {
    const ThemeColorTable table = themeColorTable(theme);
    for (int i = 0; i < table.count; ++i) {
        text.replace(QLatin1String(table.rows[i].key), styleSheetColor(table.rows[i].color));
    }
    return text;
}

int installedTheme() {
    QStyle* style = QApplication::style();
    auto* ours = qobject_cast<QovStyle*>(style);
    // An application sheet wraps the installed style in the toolkit's sheet
    // style, which keeps it as its child.
    if (!ours && style) ours = style->findChild<QovStyle*>(QString(), Qt::FindDirectChildrenOnly);
    return ours ? ours->theme() : kThemeNone;
}

QString installedThemeImage(const QString& name) {
    return themeImagePath(installedTheme(), name);
}

}  // namespace QMR

QovStyle::QovStyle(int theme) : QProxyStyle(createBaseStyle()), m_theme(theme) {}

QovStyle::~QovStyle() = default;

QString QovStyle::styleSheet() const {
    const char* path = QMR::themeSheetPath(m_theme);
    if (!path) return {};
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QByteArray bytes = file.readAll();
    // The sheet ends at the first NUL byte, if there is one; what follows it must not reach the
    // style sheet parser.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    return QMR::substituteThemeColors(QString::fromLatin1(bytes), m_theme);
}

void QovStyle::polish(QPalette& palette) {
    QProxyStyle::polish(palette);
}

void QovStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (!isDarkTheme(m_theme)) return;
    if (auto* area = qobject_cast<QMdiArea*>(widget)) {
        area->setBackground(QBrush(QMR::themeColor(m_theme, "qovdark_defaultWindowBackground")));
    }
}

void QovStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == PE_FrameFocusRect) return;
    // Without an option there is no position and without a painter no target, so those calls go on
    // to the base style. The mark is drawn at its own size, 5 pixels right of and 2 below the
    // item's top left corner.
    if (element == PE_IndicatorMenuCheckMark && m_theme == QMR::kThemeSlate && option && painter) {
        // Loaded at the first drawing, not at program start, since a QPixmap needs the application
        // object to exist.
        static const QPixmap mark(QStringLiteral(":/qovapp/media/slate/checkmark.png"));
        painter->drawPixmap(option->rect.left() + 5, option->rect.top() + 2, mark);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int QovStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    switch (hint) {
    case SH_EtchDisabledText: return 0;
    case SH_ComboBox_Popup: return 1;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}
