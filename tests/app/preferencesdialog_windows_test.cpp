// Building the preferences window shows no window. A page shown before the
// dialog owned it became a window of its own: at every start a blank window
// flashed up in the screen's corner before the main window, and a tool
// (a close sent by the start-up benchmark) that took the application's
// first window got that one, gone a moment later, instead of the main one.
#include "app/window/preferencesdialog.h"

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Names every window that is shown while it watches.
class WindowShowCatcher : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow()) {
                shown << QString::fromLatin1(widget->metaObject()->className()) + " \"" + widget->objectName() + "\"";
            }
        }
        return false;
    }
};

TEST(PreferencesWindowBuild, ShowsNoWindowUntilItIsShown) {
    QSettings().clear();
    QWidget owner;
    WindowShowCatcher catcher;
    qApp->installEventFilter(&catcher);
    auto* dialog = new QmrPreferences(&owner);
    qApp->removeEventFilter(&catcher);
    EXPECT_TRUE(catcher.shown.isEmpty()) << catcher.shown.join(", ").toStdString();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
    }

    // Shown, the dialog is the one window, and its first page is inside it.
    qApp->installEventFilter(&catcher);
    dialog->show();
    qApp->removeEventFilter(&catcher);
    EXPECT_EQ(catcher.shown, QStringList{"QmrPreferences \"preferences\""});
    QSettings().clear();
}

}  // namespace
