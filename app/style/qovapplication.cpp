/*
 * Brings a theme up in a fixed order: resources first, since the style reads its sheet from a
 * resource path, then style, palette and sheet.
 */
#include "app/style/qovapplication.h"

#include "app/style/qovstyle.h"

// Outside any namespace: the macro declares the resource initialiser.
static void registerCompiledResources() {
    Q_INIT_RESOURCE(merrow);
}

namespace QMR {

void initGuiResources() {
    // The static's initialiser runs on the first call only, so repeated calls register nothing
    // again.
    static const bool registered = (registerCompiledResources(), true);
    (void)registered;
}

}  // namespace QMR

QovApplication::QovApplication(int& argc, char** argv, int theme) : QApplication(argc, argv) {
    m_style = installTheme(theme);
}

QovApplication::~QovApplication() = default;

QovStyle* QovApplication::installTheme(int theme) {
    QMR::initGuiResources();
    auto* style = new QovStyle(theme);
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
    qApp->setStyleSheet(style->styleSheet());
    return style;
}
