#include "app/services/codecwatch.h"

#include "app/services/datasingleton.h"

#include <memory>

QmrCodecWatch* QmrCodecWatch::instance() {
    // Never destroyed: the pack may report after the last window went.
    static QmrCodecWatch* const watch = new QmrCodecWatch;
    return watch;
}

void QmrCodecWatch::whenReady(QObject* receiver, std::function<void()> slot) {
    if (!receiver || !slot) return;
    // Connected before the check, so a list completed in between is not
    // missed; whichever comes first calls, the other finds it done.
    auto done = std::make_shared<bool>(false);
    auto once = [done, slot] {
        if (*done) return;
        *done = true;
        slot();
    };
    connect(instance(), &QmrCodecWatch::ready, receiver, once, Qt::QueuedConnection);
    if (QmrDataSingleton::codecsOpened()) once();
}
