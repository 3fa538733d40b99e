#include "tests/support/screenpaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>

namespace testsupport {

namespace {

// Counts what draws or asks to be drawn while it is installed.
class PaintCounter : public QObject {
public:
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int take() {
        const int n = m_count;
        m_count = 0;
        return n;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint || type == QEvent::UpdateRequest || type == QEvent::Expose ||
            type == QEvent::LayoutRequest) {
            ++m_count;
        }
        return false;
    }

private:
    int m_count = 0;
};

// Enough for a window shown, exposed and painted, with a popup over it.
constexpr int kMostRounds = 8;

}  // namespace

bool SyncWithXServer() {
    PaintCounter counter;
    for (int round = 0; round < kMostRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        // Events, a round trip to the X server, events again.
        QGuiApplication::sync();
        // Nothing drew in this round: whatever drew before it was sent
        // before its round trip.
        if (counter.take() == 0) return true;
    }
    return false;
}

}  // namespace testsupport
