// The process's application object: it installs the program's style, the
// style's standard palette and the theme's style sheet before anything is
// built, so every window is drawn in the theme.
#pragma once

#include <QApplication>

class QovStyle;

class QovApplication : public QApplication {
    Q_OBJECT
public:
    QovApplication(int& argc, char** argv, int theme);
    ~QovApplication() override;

    QovStyle* qovStyle() const { return m_style; }

    // Registers the compiled-in resources and installs the theme on the
    // running application: style, palette, sheet (empty outside 1-3).
    // Answers the installed style, which the application owns.
    static QovStyle* installTheme(int theme);

private:
    QovStyle* m_style = nullptr;
};

namespace QMR {

// Registers the GUI library's compiled-in resources (sheets and images).
// Safe to call more than once.
void initGuiResources();

}  // namespace QMR
