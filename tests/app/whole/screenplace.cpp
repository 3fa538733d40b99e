/*
 * Resolves a text path to a screen rectangle and a window id. placeOf queues a task to the GUI
 * thread, where the path is split into base widgets, an optional child inside them and an optional
 * item row. The answer returns through a shared Place, with a semaphore telling the waiting caller
 * that it is filled in. shownWidget skips the queue and resolves directly in the caller's thread.
 */
#include "tests/app/whole/screenplace.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QSemaphore>
#include <QWidget>

#include <memory>
#include <vector>

namespace walk {

namespace {

// On the GUI thread.
Place placeOfWidget(const QWidget* widget) {
    Place place;
    if (!widget || !widget->isVisible()) return place;
    place.rect = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // The id is asked of the top-level window: winId() on a child would force Qt to give that
    // child a native window of its own.
    place.window = static_cast<unsigned long>(widget->window()->winId());
    return place;
}

// The shown widgets a path names: "popup", "modal", "main", "splash", or
// an object name ("name@N": the Nth shown widget of that name in each
// window).
QWidgetList shownOf(const QString& path) {
    // With no popup open the list holds one null, which findShown skips; the same goes for
    // "modal".
    if (path == QLatin1String("popup")) return {QApplication::activePopupWidget()};
    if (path == QLatin1String("modal")) return {QApplication::activeModalWidget()};
    const QWidgetList tops = QApplication::topLevelWidgets();
    QWidgetList found;
    if (path == QLatin1String("main") || path == QLatin1String("splash")) {
        for (QWidget* top : tops) {
            const bool wanted = path == QLatin1String("main") ? top->inherits("QMainWindow")
                                                              : top->inherits("QSplashScreen");
            if (wanted && top->isVisible()) return {top};
        }
        return found;
    }
    const QString name = path.section(QLatin1Char('@'), 0, 0);
    // Without "@N" the section is empty and toInt() gives 0, so "name" means "name@0".
    const int nth = path.section(QLatin1Char('@'), 1).toInt();
    for (QWidget* top : tops) {
        if (!top->isVisible()) continue;
        // A window that bears the name itself is taken whatever N says, and its children are not
        // searched.
        if (top->objectName() == name) {
            found << top;
            continue;
        }
        int index = 0;
        for (QWidget* child : top->findChildren<QWidget*>(name)) {
            // Hidden widgets do not advance index, since the visibility test short-circuits the
            // increment.
            if (child->isVisible() && index++ == nth) found << child;
        }
    }
    return found;
}

QWidget* findShown(const QString& what) {
    const QWidgetList bases = shownOf(what.section(QLatin1Char('>'), 0, 0));
    // "Class@N": the Nth shown child of the class; "Class=Text": the first
    // shown one whose text reads so (a button without a name of its own).
    const QString child = what.section(QLatin1Char('>'), 1);
    // "=" is split off before "@", so an "@" in the text is not read as an index.
    // "viewer>QmrTimeCodeEdit@3" gives class QmrTimeCodeEdit, nthChild 3 and no text.
    const QString classPart = child.section(QLatin1Char('='), 0, 0);
    const QByteArray className = classPart.section(QLatin1Char('@'), 0, 0).toLatin1();
    const int nthChild = classPart.section(QLatin1Char('@'), 1).toInt();
    const QString childText = child.section(QLatin1Char('='), 1);
    for (QWidget* base : bases) {
        if (!base) continue;
        if (className.isEmpty()) return base;
        int index = 0;
        for (QWidget* inside : base->findChildren<QWidget*>()) {
            // inherits() also accepts subclasses, so "QAbstractItemView" finds a view of any
            // derived class.
            if (!inside->inherits(className.constData()) || !inside->isVisible()) continue;
            if (!childText.isEmpty()) {
                // Mnemonic marks are dropped: a button set to "&OK" matches "OK". When a text is
                // given, nthChild is ignored.
                if (inside->property("text").toString().remove(QLatin1Char('&')) == childText) return inside;
            } else if (index++ == nthChild) {
                return inside;
            }
        }
    }
    return nullptr;
}

// The row of an item view whose first column reads text, on the screen.
Place placeOfItem(const QAbstractItemView* view, const QString& text) {
    Place place;
    if (!view || !view->isVisible() || !view->model()) return place;
    const QAbstractItemModel* model = view->model();
    // An explicit stack of parents still to be searched; the invalid root index stands for the top
    // level.
    std::vector<QModelIndex> parents = {QModelIndex()};
    while (!parents.empty()) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (model->hasChildren(index)) parents.push_back(index);
            if (index.data().toString() != text) continue;
            const QRect rect = view->visualRect(index);
            // A row without a rectangle, such as one under a collapsed parent, is passed over so
            // that a later row with the same text can still answer.
            if (rect.isEmpty()) continue;
            // visualRect() is in viewport coordinates, so mapping from the view itself would be
            // off by its frame and headers.
            place.rect = QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
            place.window = static_cast<unsigned long>(view->window()->winId());
            return place;
        }
    }
    return place;
}

}  // namespace

bool onGuiThread(std::function<void()> task, int timeoutMs) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // Shared with the task, which may run and release it after the caller has timed out and
    // returned.
    const auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        app,
        [done, task = std::move(task)] {
            task();
            done->release();
        },
        Qt::QueuedConnection);
    // Called from the GUI thread this would block the very loop that has to run the task, and time
    // out.
    return done->tryAcquire(1, timeoutMs);
}

QWidget* shownWidget(const QString& what) { return findShown(what); }

Place placeOf(const QString& what) {
    const auto place = std::make_shared<Place>();
    const bool answered = onGuiThread([place, what] {
        // "view#text": the row of that item view reading text.
        const int hash = what.indexOf(QLatin1Char('#'));
        // The first "#" splits, so the row's text may contain further ones.
        if (hash >= 0) {
            *place = placeOfItem(qobject_cast<const QAbstractItemView*>(findShown(what.left(hash))), what.mid(hash + 1));
        } else {
            *place = placeOfWidget(findShown(what));
        }
    });
    // After a timeout the task may still be writing to *place, so it is read only once the
    // semaphore was acquired.
    return answered ? *place : Place();
}

}  // namespace walk
