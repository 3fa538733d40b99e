// The viewer's picture area, and at the same time a framework node: the
// engines write preview images ("BGRA") and audio blocks into it from their
// worker threads, and the widget paints the latest picture on the GUI
// thread, framed in red while a capture runs, reports the shown frame's
// position (setEditInfo) and hands the latest audio levels to the meters
// (updateVuMeters).
//
// Never holding an engine back: Write copies the picture into a spare
// buffer of its own and swaps it in under a lock held only for the swap;
// the paint swaps the newest picture out to its own buffer the same way and
// draws outside the lock. At most one repaint is pending: Write posts the
// hand-off only when none is, so frames faster than the paint collapse into
// one paint of the newest. A buffer too small for a picture is not grown on
// the engine's thread when it can be helped: the GUI thread keeps a block
// mapped, every page touched, for the writer's next growth, so that the
// three buffers' first pictures of a larger size cost the writer a copy,
// not a fresh allocation's page faults.
//
// Window record (Query of a StreamsDataWindow, from engine threads): value 1
// is this screen's address, 2 and 3 the size the widget last had (stored on
// resize under the window lock: the widget itself is the GUI thread's), 6
// "BGRA" once opened, 7 show video.
#pragma once

#include "app/editinfo.h"
#include "streams/io/streamsio.h"
#include "streams/records/datawindow.h"
#include "system/qovlock.h"
#include "system/qovtime.h"

#include <QMetaType>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

// The newest audio levels the screen hands to the meters: a channel count
// (0: nothing new) and a level in dB per channel; channels past the count
// read minus infinity.
struct AudioMeterData {
    static constexpr int kChannels = 16;
    int32_t count = 0;
    float levels[kChannels];
    AudioMeterData() {
        for (float& level : levels) level = -std::numeric_limits<float>::infinity();
    }
};
Q_DECLARE_METATYPE(AudioMeterData)

class StreamsDataBlip;
class StreamsDataVideoImage;

class QmrVideoScreen : public QWidget, public StreamsIo {
    Q_OBJECT

public:
    explicit QmrVideoScreen(QWidget* parent = nullptr);
    ~QmrVideoScreen() override;

    // StreamsDataWindow: the window record (see above), 0; others 3.
    int Query(StreamsData* record) override;
    // StreamsDataWindow: copied in, show video from its value 7; others 3.
    int Set(StreamsData* record) override;
    using StreamsLib::Open;
    int Open() override;
    int Close() override;
    // Nothing to read: 3.
    int Read(StreamsData* record) override;
    // StreamsDataVideoImage: "BGRA" whose size holds height x row bytes and
    // whose rows hold 4 x width is copied (0); an image without picture or
    // size, or "TEXT", empties the held picture (black, no position) (0);
    // anything else 3, the held picture unchanged. StreamsDataBlip: its
    // levels (an empty block leaves them) (0). Others as the node base.
    int Write(StreamsData* record) override;

    // Shows black at the window's size (no position).
    void showBlack();

signals:
    void setEditInfo(const QmrEditInfo& info);
    void updateVuMeters(const AudioMeterData& levels);

public slots:
    // The engines' hand-off: levels to the meters, then one repaint.
    void handleUpdateCanvas();
    void updateEditInfo(const QmrEditInfo& info);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A picture's bytes: allocated without being cleared, since a copy
    // fills them whole; only ever grown.
    struct Block {
        std::unique_ptr<uint8_t[]> data;
        size_t capacity = 0;
        void allocate(size_t bytes);
    };
    struct Picture {
        Block bytes;
        int width = 0;
        int height = 0;
        int rowBytes = 0;
        int64_t frame = 0;
        QOVTimeBase timeBase;
        bool dropFrame = false;
        bool present = false;
    };

    int writeImage(StreamsDataVideoImage* image);
    void writeLevels(StreamsDataBlip* blip);
    // Makes the writer's spare hold `bytes`, from the ready block when it
    // is large enough.
    void growSpare(size_t bytes);
    // Swaps the writer's picture in as the newest.
    void publish();
    // GUI thread: maps the block the writer last asked for.
    void prepareBlock();
    void scheduleHandOff();
    void handOffLevels();

    // Guards the window record and the stored size.
    QOVLock m_windowLock;
    StreamsDataWindow m_window;
    QSize m_size;
    std::atomic<bool> m_showVideo{true};

    // The writer's own picture; one writer at a time.
    std::mutex m_writerLock;
    Picture m_spare;
    // Guards m_newest, m_fresh, m_ready, m_readyWanted and m_levels, each
    // hold only for a swap or a copy of the levels.
    QOVLock m_imageLock;
    Picture m_newest;
    bool m_fresh = false;
    // Mapped by the GUI thread for the writer's next growth; what the
    // writer outgrew comes back here for the GUI thread to free.
    Block m_ready;
    // The size the writer last had to grow to; 0 once the GUI thread saw it.
    size_t m_readyWanted = 0;
    AudioMeterData m_levels;
    // The GUI thread's picture, drawn outside the lock.
    Picture m_shown;

    std::atomic<bool> m_handOffPending{false};
};
