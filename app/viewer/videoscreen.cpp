/*
 * Shows pictures and audio levels that are written to it from other threads. A writer copies its
 * picture into m_spare and swaps that with m_newest; paintEvent swaps m_newest with m_shown and
 * draws it, so pictures change hands under m_imageLock without being copied there. m_writerLock
 * keeps writers apart, and m_shown belongs to the GUI thread. Writes queue at most one
 * handleUpdateCanvas at a time, which sends the levels on, prepares a larger block if one was
 * asked for and requests a repaint.
 */
#include "app/viewer/videoscreen.h"

#include "app/services/datasingleton.h"
#include "convert/audioanalyze.h"
#include "streams/core/streamsresult.h"
#include "streams/records/dataanalyze.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kScreenFormat = StreamsFourccCode("BGRA");
constexpr uint32_t kTextFormat = StreamsFourccCode("TEXT");
constexpr int kBytesPerPixel = 4;

}  // namespace

QmrVideoScreen::QmrVideoScreen(QWidget* parent) : QWidget(parent) {
    // Qt needs these types registered before it can carry them through queued signal connections.
    qRegisterMetaType<AudioMeterData>("AudioMeterData");
    qRegisterMetaType<QmrEditInfo>("QmrEditInfo");
    SetName("QmrVideoScreen");
    // Qt no longer clears the widget before painting, so paintEvent has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_size = size();
}

QmrVideoScreen::~QmrVideoScreen() { Close(); }

// Answers with the widget's handle and size. The size comes from m_size, kept under m_windowLock,
// because width() and height() belong to the GUI thread and the caller may be on another.
int QmrVideoScreen::Query(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataWindow")) return STREAMS_NOT_SUPPORTED;
    QOVAutoLock lock(&m_windowLock);
    m_window.SetType64(StreamsDataWindow::Window, int64_t(reinterpret_cast<intptr_t>(this)));
    m_window.SetType64(StreamsDataWindow::Width, m_size.width());
    m_window.SetType64(StreamsDataWindow::Height, m_size.height());
    m_window.SetType64(StreamsDataWindow::Value4, 0);
    m_window.SetType64(StreamsDataWindow::Value5, 0);
    return record->Set(&m_window);
}

int QmrVideoScreen::Set(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataWindow")) return STREAMS_NOT_SUPPORTED;
    QOVAutoLock lock(&m_windowLock);
    const int copied = m_window.Set(record);
    // Kept in an atomic as well, so that paintEvent can read it without taking m_windowLock.
    m_showVideo.store(m_window.GetType64(StreamsDataWindow::Flag7) != 0);
    return copied;
}

int QmrVideoScreen::Open() {
    const int opened = StreamsLib::Open();
    QOVAutoLock lock(&m_windowLock);
    m_window.SetType64(StreamsDataWindow::Value6, kScreenFormat);
    return opened;
}

int QmrVideoScreen::Close() {
    StreamsLib::Close();
    return STREAMS_OK;
}

int QmrVideoScreen::Read(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int QmrVideoScreen::Write(StreamsData* record) {
    if (IsRecord(record, "StreamsDataVideoImage")) return writeImage(static_cast<StreamsDataVideoImage*>(record));
    if (IsRecord(record, "StreamsDataBlip")) {
        writeLevels(static_cast<StreamsDataBlip*>(record));
        return STREAMS_OK;
    }
    return StreamsLib::Write(record);
}

int QmrVideoScreen::writeImage(StreamsDataVideoImage* image) {
    const uint32_t fourcc = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
    const uint8_t* picture = image->GetPicture();
    const int64_t size = image->GetPictureSize();
    // A missing picture or a text record is no error: it clears the screen to black through the
    // else branch.
    const bool empty = !picture || size == 0 || fourcc == kTextFormat;
    if (!empty) {
        if (fourcc != kScreenFormat) return STREAMS_NOT_SUPPORTED;
        const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
        const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
        const int64_t rowBytes = image->GetType64(StreamsDataVideoImage::RowBytes);
        // The order matters: rowBytes is known to be at least 4 before it divides, and dividing
        // avoids an overflow in height * rowBytes. For 1920x1080 with 7680 bytes a row, 8294400
        // bytes give 1080 rows and pass; one byte less gives 1079 and is refused.
        if (width <= 0 || height <= 0 || width > INT32_MAX / kBytesPerPixel || rowBytes < kBytesPerPixel * width ||
            rowBytes > INT32_MAX || height > size / rowBytes)
            return STREAMS_NOT_SUPPORTED;
        std::lock_guard<std::mutex> writer(m_writerLock);
        const size_t bytes = size_t(height * rowBytes);
        if (m_spare.bytes.capacity < bytes) growSpare(bytes);
        // The copy is made under the writers' lock alone, so painting does not wait for it.
        std::memcpy(m_spare.bytes.data.get(), picture, bytes);
        m_spare.width = int(width);
        m_spare.height = int(height);
        m_spare.rowBytes = int(rowBytes);
        m_spare.frame = image->GetType64(StreamsDataVideoImage::Timecode);
        m_spare.timeBase = image->GetTypeTimeBase(StreamsDataVideoImage::FrameRate);
        m_spare.dropFrame = image->GetType64(StreamsDataVideoImage::DropFrame) != 0;
        m_spare.present = true;
        publish();
    } else {
        std::lock_guard<std::mutex> writer(m_writerLock);
        m_spare.present = false;
        publish();
    }
    scheduleHandOff();
    return STREAMS_OK;
}

void QmrVideoScreen::Block::allocate(size_t bytes) {
    data.reset(new uint8_t[bytes]);
    capacity = bytes;
}

// Called with m_writerLock held. Takes the prepared block if it is large enough, and asks for
// another of this size, because the other two pictures have to grow in their turn.
void QmrVideoScreen::growSpare(size_t bytes) {
    {
        QOVAutoLock lock(&m_imageLock);
        if (m_ready.capacity >= bytes) std::swap(m_spare.bytes, m_ready);
        m_readyWanted = bytes;
    }
    // Only the first picture of a larger size finds nothing ready.
    if (m_spare.bytes.capacity < bytes) m_spare.bytes.allocate(bytes);
}

void QmrVideoScreen::prepareBlock() {
    size_t wanted = 0;
    {
        QOVAutoLock lock(&m_imageLock);
        // Resetting the wish to zero serves each request once; without a request the next line
        // returns.
        wanted = std::exchange(m_readyWanted, 0);
        if (wanted <= m_ready.capacity) return;
    }
    Block block;
    block.allocate(wanted);
    // Touching every page here is what spares the writer the page faults.
    std::memset(block.data.get(), 0, wanted);
    {
        QOVAutoLock lock(&m_imageLock);
        // Checked again, since a writer may have swapped m_ready while the lock was released for
        // the allocation.
        if (m_ready.capacity < block.capacity) std::swap(m_ready, block);
    }
    // The outgrown block is freed here, on the GUI thread.
}

// Called with m_writerLock held. A picture that was never painted comes back as the spare and is
// overwritten, so a slow GUI drops pictures instead of queueing them.
void QmrVideoScreen::publish() {
    QOVAutoLock lock(&m_imageLock);
    std::swap(m_spare, m_newest);
    m_fresh = true;
}

void QmrVideoScreen::writeLevels(StreamsDataBlip* blip) {
    StreamsDataAnalyze analysis;
    if (StreamsAudioAnalyze::Analyze(blip, &analysis) != STREAMS_OK) return;
    AudioMeterData levels;
    // The count is held to the size of the levels array, which the loop below fills.
    levels.count = int32_t(std::clamp<int64_t>(analysis.GetType64(StreamsDataAnalyze::LevelCount), 0,
                                               AudioMeterData::kChannels));
    for (int i = 0; i < levels.count; ++i) analysis.QueryTypeFloatN(StreamsDataAnalyze::Levels, levels.levels[i], i);
    {
        QOVAutoLock lock(&m_imageLock);
        m_levels = levels;
    }
    scheduleHandOff();
}

void QmrVideoScreen::scheduleHandOff() {
    // exchange returns the old value, so only the write that finds no hand-off pending queues one.
    if (!m_handOffPending.exchange(true))
        QMetaObject::invokeMethod(this, "handleUpdateCanvas", Qt::QueuedConnection);
}

void QmrVideoScreen::handleUpdateCanvas() {
    // Cleared before anything is collected: a write that arrives from here on queues a new call
    // and is not lost.
    m_handOffPending.store(false);
    handOffLevels();
    prepareBlock();
    update();
}

void QmrVideoScreen::handOffLevels() {
    AudioMeterData levels;
    {
        QOVAutoLock lock(&m_imageLock);
        if (m_levels.count == 0) return;
        levels = m_levels;
        // A count of zero marks the levels as sent. The signal goes out after the lock is
        // released, so a slot may write to this screen again.
        m_levels.count = 0;
    }
    emit updateVuMeters(levels);
}

void QmrVideoScreen::updateEditInfo(const QmrEditInfo&) { qDebug() << "QmrVideoScreen::updateEditInfo"; }

void QmrVideoScreen::showBlack() {
    int width = 0;
    int height = 0;
    {
        QOVAutoLock lock(&m_windowLock);
        width = int(m_window.GetType64(StreamsDataWindow::Width));
        height = int(m_window.GetType64(StreamsDataWindow::Height));
    }
    StreamsDataVideoImage black;
    // Without a size nothing is drawn into the image, and writeImage treats an image without a
    // picture as a request for black.
    if (width > 0 && height > 0) QmrDataSingleton::instance()->drawBlack(&black, width, height);
    Write(&black);
}

void QmrVideoScreen::resizeEvent(QResizeEvent* event) {
    {
        QOVAutoLock lock(&m_windowLock);
        m_size = event->size();
    }
    QWidget::resizeEvent(event);
}

void QmrVideoScreen::paintEvent(QPaintEvent*) {
    {
        QOVAutoLock lock(&m_imageLock);
        if (m_fresh) {
            // Only the swap needs the lock; the drawing below works on m_shown, which writers do
            // not touch. Without a fresh picture the last one is painted again.
            std::swap(m_newest, m_shown);
            m_fresh = false;
        }
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_shown.present) {
        handOffLevels();
        return;
    }
    if (m_showVideo.load()) {
        const int widgetWidth = width();
        const int widgetHeight = height();
        // Fitted keeping the picture's aspect, centred on the other axis.
        QRect target;
        // Cross-multiplied in 64 bits to compare the aspects without rounding. A 1920x1080 picture
        // in a 1000x1000 widget gives 1080000 < 1920000, so the width is filled, the height is 562
        // and the top lies at 219.
        if (int64_t(widgetWidth) * m_shown.height < int64_t(m_shown.width) * widgetHeight) {
            const int drawnHeight = int(int64_t(m_shown.height) * widgetWidth / m_shown.width);
            target = QRect(0, (widgetHeight - drawnHeight) / 2, widgetWidth, drawnHeight);
        } else {
            const int drawnWidth = int(int64_t(m_shown.width) * widgetHeight / m_shown.height);
            target = QRect((widgetWidth - drawnWidth) / 2, 0, drawnWidth, widgetHeight);
        }
        // The image wraps the block without copying it. This format keeps its bytes as B, G, R, A
        // in little-endian memory, which matches kScreenFormat.
        const QImage picture(m_shown.bytes.data.get(), m_shown.width, m_shown.height, m_shown.rowBytes,
                             QImage::Format_ARGB32_Premultiplied);
        if (target.size() == picture.size()) {
            painter.drawImage(target.topLeft(), picture);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, picture);
        }
        if (QmrDataSingleton::isCapturing()) {
            painter.setPen(Qt::red);
            // drawRect with a one-pixel pen covers one pixel more than the given width and height,
            // so one is taken off to stay inside the picture.
            painter.drawRect(target.x(), target.y(), target.width() - 1, target.height() - 1);
        }
    }
    // The painter is finished before slots run. The position is sent from here so that it belongs
    // to the picture just painted, and it goes out even when m_showVideo keeps the screen black.
    painter.end();
    QmrEditInfo info;
    info.setSource(QmrEditInfo::kSourceVideoScreen);
    info.setChangeType(QmrEditInfo::kChangePosition);
    info.setCurrentFrame(m_shown.frame);
    info.setTimeBase(m_shown.timeBase);
    info.setDropFrame(m_shown.dropFrame);
    emit setEditInfo(info);
    handOffLevels();
}
