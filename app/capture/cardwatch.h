// The card as the capture page follows it: a device node of its own on the
// card, opened but never taken (the viewer's node holds the card, and a
// taker's Close would switch its deck port off), read for the card's video
// and pixel formats, and the 2 s tick on which the page checks the format,
// the clip name and the free space. A node whose card went away (unplugged)
// answers its old handles no more, also once the card is back: a format
// read as 0 opens a node afresh.
//
// It also decides when the card's format counts as changed for the page's
// codec menus: against the format the menus were last built for, and not
// while a capture runs (the page's own, or a batch's on the process-wide
// flag), whose first tick after it sees the change.
//
// GUI thread only. The lock serialises the node with the page's own work
// on the formats (the page takes it too).
#pragma once

#include "system/qovlock.h"

#include <QObject>

#include <memory>

class QTimer;
class StreamsDevice;

class QmrCardWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMilliseconds = 2000;
    // The signature the node opens the card with.
    static constexpr char kAppSignature[] = "ZoRo";

    explicit QmrCardWatch(QObject* parent = nullptr);
    ~QmrCardWatch() override;

    // Follows the card (-1: none) and starts the tick again; false, nothing
    // done, for the card already followed.
    bool setDevice(int deviceIndex);
    // Lets go of the node when it is on that card; the tick stops until the
    // next setDevice. False for another card.
    bool release(int deviceIndex);
    int deviceIndex() const { return m_deviceIndex; }
    bool deviceOpen() const { return m_deviceOpen; }
    // The card's current video format, 0 without an open node; a node that
    // answers 0 is opened afresh first.
    int videoFormat();
    int pixelFormat();

    // The menus were built for this format; -1 makes the next unheld
    // check see a change whatever the card shows.
    void setFormatSeen(int format) { m_formatSeen = format; }
    // While held (the page's capture runs) the format is not looked at.
    void holdFormat(bool held) { m_formatHeld = held; }
    // Whether the card shows another format than the one last seen; false
    // without a card or while a capture runs.
    bool formatChanged();

    QTimer* timer() const { return m_timer; }
    QOVLock& lock() { return m_lock; }

signals:
    // Every kRefreshMilliseconds while a card is followed (or none was
    // given up).
    void tick();

private:
    void closeDevice();

    std::unique_ptr<StreamsDevice> m_node;
    int m_deviceIndex = -1;
    bool m_deviceOpen = false;
    QOVLock m_lock;
    QTimer* m_timer = nullptr;
    int m_formatSeen = 0;
    bool m_formatHeld = false;
};
