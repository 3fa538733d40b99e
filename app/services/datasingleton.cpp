/*
 * Keeps one process-wide set of image nodes, the codec pack and a thumbnail cache, and uses them
 * to turn media files into frames and images. A frame is read from its clip and goes to the
 * converter; if that declines, the pack decodes it, or a black picture stands in, and the
 * converter runs again. The scaler, pattern node, converter and cache each have a lock of their
 * own, held across both setting and using them, and no two of these are held together. The capture
 * and deck flags are separate atomics.
 */
#include "app/services/datasingleton.h"

#include "app/services/codecwatch.h"
#include "app/services/preferredcodecs.h"
#include "convert/imageconv.h"
#include "convert/imagepattern.h"
#include "convert/imagescale.h"
#include "streams/clip/streamsclip.h"
#include "streams/clip/streamspack.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datamediafeatures.h"
#include "streams/records/datapattern.h"
#include "streams/records/datascale.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace {

// The pattern node's solid matte, drawn in "BGRA" at any size (its
// generated patterns come out in "v210" only).
constexpr int64_t kMattePattern = 16;

// The first caller may be a worker thread (a probe, the engine's preview):
// the object is made once, under a lock ThreadSanitizer sees.
std::mutex s_instanceLock;
QmrDataSingleton* s_instance = nullptr;

}  // namespace

const char* const QmrDataSingleton::kEmptyThumbnailPath = "_empty_thumbnail_";
// Static atomics: reading or setting these flags takes no lock and does not create the object with
// its nodes.
std::atomic<bool> QmrDataSingleton::s_capturing{false};
std::atomic<bool> QmrDataSingleton::s_deckControlActive{false};

namespace {

// A codec node still opening when the statics it uses are destroyed would
// run into freed locks and unloaded libraries: the opening ends first.
void waitForCodecs() {
    if (s_instance) s_instance->codecPack()->WaitOpened();
}

}  // namespace

QmrDataSingleton* QmrDataSingleton::instance() {
    std::lock_guard<std::mutex> lock(s_instanceLock);
    if (!s_instance) {
        s_instance = new QmrDataSingleton;
        // The post routine runs while the application object is being destroyed. The exit handler
        // covers a process that made this object without an application, or that exits without
        // destroying one. When both run, the second merely asks the pack again.
        if (QCoreApplication::instance()) qAddPostRoutine(&waitForCodecs);
        std::atexit(&waitForCodecs);
    }
    return s_instance;
}

// Runs while instance() holds s_instanceLock, which is not recursive. Nothing called from here may
// go through instance(), codecPack() included, or the thread would lock itself out; watchPack is
// handed the pack directly.
QmrDataSingleton::QmrDataSingleton()
    : m_converter(std::make_unique<StreamsImageConv>()),
      m_pack(std::make_unique<StreamsPack>()),
      m_scaler(std::make_unique<StreamsImageScale>()),
      m_pattern(std::make_unique<StreamsImagePattern>()),
      m_scale(std::make_unique<StreamsDataScale>()),
      m_blank(kBlankWidth, kBlankHeight, QImage::Format_RGB32) {
    // A node whose library is missing still works without it (the pack drops
    // the codecs that do not open): the answers of Open are not failures here.
    // The pack's codecs open on its own thread, beside the rest of start-up.
    // Watched once opening: a pack not yet opened counts as open and would
    // run the watch's hook at once, before any page listens, and never again.
    m_pack->Open();
    watchPack(*m_pack);
    m_converter->Open();
    m_scaler->Open();
    m_pattern->Open();
    // The scaler's current settings are read into the record first, so that writing it back
    // changes the one field set in between and keeps the rest.
    m_scaler->Query(m_scale.get());
    m_scale->SetType64(StreamsDataScale::OneField, 1);
    m_scaler->Set(m_scale.get());
    // The limit counts pixels, because cacheThumbnail charges width times height for an entry.
    m_cache.setMaxCost(kImageCacheCost);
    m_blank.fill(qRgba(0, 0, 0, 255));
}

void QmrDataSingleton::setLogSink(StreamsLib* node) {
    QmrDataSingleton* self = instance();
    for (StreamsLib* shared : {static_cast<StreamsLib*>(self->m_scaler.get()),
                               static_cast<StreamsLib*>(self->m_converter.get()),
                               static_cast<StreamsLib*>(self->m_pack.get())}) {
        // A null node detaches the log from the shared nodes.
        if (node)
            shared->SetConnection(node, StreamsLib::Connection::Log);
        else
            shared->ClearConnection(StreamsLib::Connection::Log);
    }
}

// The object keeps ownership. A pointer taken before replaceCodecPackForTesting still refers to
// the old pack, which then belongs to that call's caller.
StreamsPack* QmrDataSingleton::codecPack() { return instance()->m_pack.get(); }

int QmrDataSingleton::queryCodecFeatures(StreamsData* record) { return codecPack()->Query(record); }

bool QmrDataSingleton::codecsOpened() { return codecPack()->IsOpened(); }

void QmrDataSingleton::whenCodecsOpened(std::function<void(const StreamsDataCodecFeatures& list)> hook) {
    // The hook runs at once when the pack already counts as open, otherwise when its opening ends,
    // on the pack's thread; it should not touch widgets directly.
    codecPack()->WhenOpened(std::move(hook));
}

void QmrDataSingleton::watchPack(StreamsPack& pack) {
    // Made here, on the thread that makes the service object.
    QmrCodecWatch* watch = QmrCodecWatch::instance();
    // Captures nothing but the watch, which is never destroyed, so the hook may fire however late
    // the pack finishes.
    pack.WhenOpened([watch](const StreamsDataCodecFeatures&) { emit watch->ready(); });
}

std::unique_ptr<StreamsPack> QmrDataSingleton::replaceCodecPackForTesting(std::unique_ptr<StreamsPack> pack) {
    QmrDataSingleton* self = instance();
    if (pack) watchPack(*pack);
    // After the swap the parameter holds the former pack, so the caller receives it and can put it
    // back later. A new pack that already counts as open has emitted ready by now.
    self->m_pack.swap(pack);
    return pack;
}

int QmrDataSingleton::controlCodec(StreamsDataControl* command) { return codecPack()->Write(command); }

int QmrDataSingleton::setCodecSettings(StreamsData* record) { return codecPack()->Set(record); }

// Answers the previous state in the same atomic step: if two threads set true at once while it was
// false, exactly one of them gets false back.
bool QmrDataSingleton::setCapturing(bool capturing) { return s_capturing.exchange(capturing); }

bool QmrDataSingleton::isCapturing() { return s_capturing.load(); }

void QmrDataSingleton::setDeckControlActive(bool active) { s_deckControlActive.store(active); }

bool QmrDataSingleton::deckControlActive() { return s_deckControlActive.load(); }

int QmrDataSingleton::scaleFrame(StreamsDataVideoImage* source, StreamsDataVideoImage* target, int width,
                                 int height) {
    if (!source || !target) return STREAMS_NOT_SUPPORTED;
    const int64_t sourceWidth = source->GetType64(StreamsDataVideoImage::Width);
    const int64_t sourceHeight = source->GetType64(StreamsDataVideoImage::Height);
    const StreamsRect aspect = source->GetTypeRect(StreamsDataVideoImage::PixelAspect);
    const int64_t first = aspect.GetRight();
    const int64_t second = aspect.GetBottom();
    int64_t displayWidth = sourceWidth;
    // Pixel aspect is held as right to bottom: 720 stored pixels at 16:15 are shown 768 wide.
    if (first != 1 && second != 1 && second >= 1 && first >= 1)
        displayWidth = int64_t(double(sourceWidth) * double(first) / double(second));
    // Also protects what follows: both source sizes are used as divisors, and the clamps need an
    // upper bound of at least 1.
    if (displayWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return STREAMS_NO_VIDEO;

    // Fitted: the display aspect kept inside the target; never enlarged.
    int64_t w = displayWidth;
    int64_t h = sourceHeight;
    if (width < displayWidth || height < sourceHeight) {
        // Tries the full width first and falls back to the full height. 1920x1080 into 400x300
        // gives 400x225 at y 37; into 400x200 the height would be 225, so it becomes 355x200 at x
        // 22.
        h = int64_t(double(width) * double(sourceHeight) / double(displayWidth));
        if (h > height) {
            h = height;
            w = int64_t(double(height) * double(displayWidth) / double(sourceHeight));
        } else {
            w = width;
        }
    }
    // Truncation can reach 0 for extreme shapes: 4000x10 into 100x100 gives a height of 0.025
    // times 10, raised here to 1.
    w = std::clamp<int64_t>(w, 1, width);
    h = std::clamp<int64_t>(h, 1, height);
    const int64_t x = (width - w) / 2;
    const int64_t y = (height - h) / 2;

    // Held until Do returns: the record and the scaler's settings are shared, and another thread's
    // rectangle could otherwise be applied to this frame.
    std::lock_guard<std::mutex> lock(m_scalerLock);
    m_scale->SetType64(StreamsDataScale::KeepFieldOrder, 0);
    m_scale->SetType64(StreamsDataScale::KeepBottomUp, 1);
    m_scale->SetType64(StreamsDataScale::UseSource, 0);
    m_scale->SetType64(StreamsDataScale::UseTarget, 1);
    m_scale->SetType64(StreamsDataScale::OneField, 1);
    m_scale->SetType64(StreamsDataScale::Flag8, 0);
    m_scale->SetTypeRect(StreamsDataScale::Target, StreamsRect(int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)));
    m_scaler->Set(m_scale.get());
    target->SetType64(StreamsDataVideoImage::Width, width);
    target->SetType64(StreamsDataVideoImage::Height, height);
    return m_scaler->Do(source, target);
}

int QmrDataSingleton::imageFromVideoImage(StreamsDataVideoImage* image, QImage& out) {
    if (!image) return kUnusableImage;
    const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    const int64_t rowBytes = image->GetType64(StreamsDataVideoImage::RowBytes);
    const uint32_t fourcc = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
    const uint8_t* picture = image->GetPicture();
    // BGRA takes 4 bytes a pixel, so a shorter row or a buffer smaller than height times rowBytes
    // would let QImage read past the picture. The upper limits keep the casts to int below exact.
    if (width <= 0 || height <= 0 || rowBytes <= 0 || fourcc != StreamsFourccCode("BGRA") || !picture ||
        rowBytes < 4 * width || image->GetPictureSize() < height * rowBytes || width > INT32_MAX ||
        height > INT32_MAX || rowBytes > INT32_MAX)
        return kUnusableImage;
    // Without an application the record is only checked: the answer is 0 and out stays as it was.
    if (!QCoreApplication::instance()) return 0;
    // This image borrows the record's memory. The conversion to another format below makes a copy,
    // so out stays valid after the record is gone.
    const QImage wrapped(picture, int(width), int(height), int(rowBytes), QImage::Format_ARGB32);
    const bool bottomUp = image->GetType64(StreamsDataVideoImage::BottomUp) != 0;
    out = wrapped.convertToFormat(QImage::Format_RGB32).mirrored(false, bottomUp);
    return 0;
}

int QmrDataSingleton::drawBlack(StreamsDataVideoImage* image, int width, int height) {
    // The node remembers its size and pattern between calls, so both settings and the read have to
    // happen under one lock.
    std::lock_guard<std::mutex> lock(m_patternLock);
    StreamsDataMedia geometry;
    geometry.SetType64(StreamsDataMedia::Width, width);
    geometry.SetType64(StreamsDataMedia::Height, height);
    m_pattern->Set(&geometry);
    StreamsDataPattern black;
    black.SetType64(StreamsDataPattern::PatternId, kMattePattern);
    black.SetTypeColor(StreamsDataPattern::FirstColor, StreamsColor(0, 0, 0, kColorRgb8));
    m_pattern->Set(&black);
    return m_pattern->Read(image);
}

int QmrDataSingleton::convertOrDecode(StreamsDataVideoImage* frame, StreamsDataVideoImage* target) {
    {
        // The inner block releases the converter before decoding, so a slow codec does not hold up
        // other threads' conversions and drawBlack can take its own lock with none held.
        std::lock_guard<std::mutex> lock(m_converterLock);
        if (m_converter->Do(frame, target) == STREAMS_OK) return STREAMS_OK;
    }
    StreamsDataVideoImage decoded;
    // An undecodable frame is not an error to the caller: a black picture of the frame's raster
    // size replaces it, and the result can still be STREAMS_OK.
    if (m_pack->Do(frame, &decoded) != STREAMS_OK) {
        qDebug() << "QmrDataSingleton::getFrameFromMediaAtPath - no codec found, using black";
        const StreamsRect raster = frame->GetTypeRect(StreamsDataVideoImage::Raster);
        const int drawn = drawBlack(&decoded, int(raster.GetWidth()), int(raster.GetHeight()));
        if (drawn != STREAMS_OK) {
            qDebug() << "QmrDataSingleton::getFrameFromMediaAtPath - failed to create black frame";
            return drawn;
        }
    }
    std::lock_guard<std::mutex> lock(m_converterLock);
    const int converted = m_converter->Do(&decoded, target);
    if (converted != STREAMS_OK)
        qDebug() << "QmrDataSingleton::getFrameFromMediaAtPath - failed to create black frame";
    return converted;
}

// When the clip does not open, frameCount, clipFlags and the optional records are left untouched.
// When only the read or the conversion fails, they have already been filled.
int QmrDataSingleton::getFrameFromMediaAtPath(const QString& path, StreamsDataVideoImage* target,
                                              int64_t& frameCount, int64_t& clipFlags, int64_t frame,
                                              StreamsDataMedia* media, StreamsDataFile* file,
                                              StreamsDataMediaFeatures* features) {
    StreamsClip clip;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.toUtf8().constData()));
    request.SetType64(StreamsDataFile::Read, 1);
    clip.Set(&request);
    QMR::updatePreferredToolkits(&clip);
    const int opened = clip.Open();
    if (opened != STREAMS_OK) {
        clip.Close();
        return opened;
    }
    clipFlags = int64_t(clip.GetFlags());
    StreamsDataMedia description;
    clip.Query(&description);
    if (media) clip.Query(media);
    if (file) clip.Query(file);
    if (features) clip.Query(features);
    frameCount = description.GetType64(StreamsDataMedia::Frames);
    // Keeps the request inside the clip: frame 500 of 100 becomes 99, and a negative one becomes
    // 0. With no frames the inner minimum is negative and the result is still 0.
    frame = std::max<int64_t>(0, std::min(frame, frameCount - 1));

    StreamsDataVideoImage read;
    read.SetType64(StreamsDataVideoImage::Frame, frame);
    int result = clip.Read(&read);
    if (result != STREAMS_OK) {
        qDebug() << "QmrDataSingleton::getFrameFromMediaAtPath - failed Read";
        clip.Close();
        return result;
    }
    result = convertOrDecode(&read, target);
    clip.Close();
    return result;
}

bool QmrDataSingleton::thumbnailForPath(const QString& path, QImage& out) {
    if (path == QLatin1String(kEmptyThumbnailPath)) {
        out = m_blank;
        return true;
    }
    if (!QCoreApplication::instance()) return false;
    // The cache owns the entry and may delete it on the next insert, so the pointer is good only
    // while this lock is held.
    std::lock_guard<std::mutex> lock(m_cacheLock);
    const Thumbnail* cached = m_cache.object(path);
    if (cached && cached->modified == QFileInfo(path).lastModified()) {
        out = cached->image;
        return true;
    }
    // A path not cached and a file changed since caching end alike: the blank picture as a
    // placeholder, and false.
    out = m_blank;
    return false;
}

bool QmrDataSingleton::cacheThumbnail(const QString& path, const QImage& image) {
    if (!QCoreApplication::instance()) return false;
    auto entry = std::make_unique<Thumbnail>();
    // A deep copy, so the entry does not depend on a buffer that the caller's image may merely
    // wrap.
    entry->image = image.copy();
    entry->modified = QFileInfo(path).lastModified();
    const int cost = image.width() * image.height();
    std::lock_guard<std::mutex> lock(m_cacheLock);
    // QCache takes ownership even when it refuses: an entry costing more than the whole limit is
    // deleted at once and false comes back, so release() does not leak.
    return m_cache.insert(path, entry.release(), cost);
}
