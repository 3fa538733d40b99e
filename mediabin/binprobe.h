// The media-information probe of one bin file: run on a pool thread, it
// opens the file with the clip node, reads its description, metadata and
// one frame, caches a thumbnail and reports the values the bin's columns
// show, keyed as the column table keys them.
//
// At most four probes work at once (QMR::probeSemaphore), whatever the
// pool's size. The report leaves through refreshInfoAtPath, which reaches
// the bin on a queued connection; the thumbnail is cached before it is
// sent. The report is a map, so no metadata text can pass for another key.
//
// A probe the bin gave up (giveUp, from any thread) hands its permit back
// at once, so that a probe stuck in the kernel does not hold the others;
// its report, should it ever come, is not sent: the bin has marked the item
// offline meanwhile.
#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariantMap>

#include <atomic>

class QmrBrowserInfoRunnable : public QObject, public QRunnable {
    Q_OBJECT
public:
    // The probe's text limit for metadata, type and codec names.
    static constexpr int kTextLimit = 32;
    // The thumbnail box: 64 lines high, 113 = 64 x 1920 / 1080 wide.
    static constexpr int kThumbnailWidth = 113;
    static constexpr int kThumbnailHeight = 64;
    // The frame the thumbnail shows (the last one of a shorter clip).
    static constexpr int64_t kThumbnailFrame = 9;

    QmrBrowserInfoRunnable(const QString& itemId, const QString& path, bool selectRow);

    void run() override;
    void giveUp();

    // The report of path, without the permit, the thumbnail or the signal;
    // empty without an application object or for an empty path. A FIFO or
    // a socket is never opened (its open or read waits for someone else)
    // and is reported offline; a device is never opened either.
    static QVariantMap probe(const QString& path, bool cacheThumbnail);

    // What run() calls in place of probe(); null for probe() itself.
    using ProbeFunction = QVariantMap (*)(const QString& path, bool cacheThumbnail);
    static void setProbeForTesting(ProbeFunction probe);

signals:
    void refreshInfoAtPath(QString itemId, QString path, bool selectRow, QVariantMap info);

private:
    QString m_itemId;
    QString m_path;
    bool m_selectRow;
    std::atomic<bool> m_givenUp{false};
    std::atomic<bool> m_holdsPermit{false};
};
