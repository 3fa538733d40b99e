// Tells GUI objects when the shared codec pack's list is complete. The pack
// opens its codec nodes on a thread of its own, seconds after start-up; a
// page that shows the list is built without it and filled when it comes,
// on its own thread, instead of the window waiting for the pack.
#pragma once

#include <QObject>

#include <functional>

class QmrCodecWatch : public QObject {
    Q_OBJECT
public:
    // The one watch; made by the service object before its pack opens.
    static QmrCodecWatch* instance();

    // Calls slot once the list is complete: at once when it is, else from
    // receiver's event loop. Once only, and never after receiver is gone.
    static void whenReady(QObject* receiver, std::function<void()> slot);

signals:
    // Emitted on the pack's opening thread once its list is complete.
    void ready();

private:
    QmrCodecWatch() = default;
};
