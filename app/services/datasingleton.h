// The GUI's one process-wide service object: the framework nodes GUI code
// needs outside the engines (pixel converter, scaler, codec pack, pattern
// generator), thumbnails of media files with their cache, and the two
// process-wide flags (a capture runs; a deck-driven operation runs).
//
// Created on the first call of instance() and never destroyed: its nodes
// stay open for the life of the process. The codec pack opens its codec
// nodes on a thread of its own; the application object's end (or, without
// one, the process's exit) waits for that thread, so no codec is still
// being opened while the process comes apart.
//
// Threads: instance() and every operation may be called from any thread.
// The bin's probes run on pool threads beside the GUI thread, so each
// shared node is used under a lock of its own for the whole of one use
// (the scaler's settings are set and used under the same hold); the codec
// pack serialises what needs it itself. The flags are atomics, read by the
// deck-status worker's thread too.
#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class StreamsData;
class StreamsDataCodecFeatures;
class StreamsDataControl;
class StreamsDataFile;
class StreamsDataMedia;
class StreamsDataMediaFeatures;
class StreamsDataScale;
class StreamsDataVideoImage;
class StreamsImageConv;
class StreamsImagePattern;
class StreamsImageScale;
class StreamsLib;
class StreamsPack;

class QmrDataSingleton {
public:
    // The image cache's budget: seven 1920 x 1080 pictures' worth of pixels.
    static constexpr int kImageCacheCost = 14515200;
    static constexpr int kBlankWidth = 113;
    static constexpr int kBlankHeight = 64;
    // The path that always gives the blank thumbnail.
    static const char* const kEmptyThumbnailPath;
    // imageFromVideoImage's answer for an image it cannot wrap.
    static constexpr int kUnusableImage = 1;

    static QmrDataSingleton* instance();

    // Connects node as the log receiver of the scaler, converter and codec
    // pack (null disconnects them).
    static void setLogSink(StreamsLib* node);
    static StreamsPack* codecPack();
    static int queryCodecFeatures(StreamsData* record);
    // Whether the pack's codec list is complete, without waiting for it.
    static bool codecsOpened();
    // What must hold before anything reads the pack (its preferences): see
    // StreamsPack::WhenOpened; list is the pack's complete codec list.
    static void whenCodecsOpened(std::function<void(const StreamsDataCodecFeatures& list)> hook);
    // Puts pack (opened by the caller) in the shared pack's place and hands
    // back the one it replaces; for tests that hold a pack's opening.
    static std::unique_ptr<StreamsPack> replaceCodecPackForTesting(std::unique_ptr<StreamsPack> pack);
    static int controlCodec(StreamsDataControl* command);
    static int setCodecSettings(StreamsData* record);

    // Test-and-set: answers the value the flag had and leaves it at capturing.
    static bool setCapturing(bool capturing);
    static bool isCapturing();
    static void setDeckControlActive(bool active);
    static bool deckControlActive();

    // Scales source into target at width x height, keeping the display
    // aspect (the source's pixel aspect applied) and never enlarging; the
    // picture is centred, the rest black. STREAMS_NO_VIDEO when the source
    // has no size; else the scaler's answer.
    int scaleFrame(StreamsDataVideoImage* source, StreamsDataVideoImage* target, int width, int height);
    // A deep copy of a "BGRA" video image as an RGB32 QImage, mirrored when
    // the rows are stored bottom-up. kUnusableImage for another format, no
    // size, no picture, row bytes below 4 x width or a picture smaller than
    // height x row bytes (out untouched).
    static int imageFromVideoImage(StreamsDataVideoImage* image, QImage& out);
    // Frame `frame` (clamped into the clip) of the file at path, converted
    // into target's pixel format; frameCount and clipFlags as the clip
    // reports them, the optional records filled from the clip. A frame no
    // converter or codec can decode comes out black (and is logged). 0, or
    // the failing node's answer; the clip is closed on every path.
    int getFrameFromMediaAtPath(const QString& path, StreamsDataVideoImage* target, int64_t& frameCount,
                                int64_t& clipFlags, int64_t frame, StreamsDataMedia* media = nullptr,
                                StreamsDataFile* file = nullptr, StreamsDataMediaFeatures* features = nullptr);
    // Draws opaque black "BGRA" of width x height into image with the shared
    // pattern node; its answer.
    int drawBlack(StreamsDataVideoImage* image, int width, int height);

    // The cached thumbnail of path, unless the file changed since it was
    // cached; on a miss the blank thumbnail and false. Without an
    // application object out is untouched and the answer false.
    bool thumbnailForPath(const QString& path, QImage& out);
    // Caches a copy with the file's current modification time; whether the
    // cache took it (false without an application object).
    bool cacheThumbnail(const QString& path, const QImage& image);
    QImage blankThumbnail() const { return m_blank; }

private:
    QmrDataSingleton();
    ~QmrDataSingleton() = delete;

    // What the cache keeps per path: the picture and the file's modification
    // time when it was cached, in one entry, so neither outlives the other.
    struct Thumbnail {
        QImage image;
        QDateTime modified;
    };

    // Has the watch told when pack's list is complete.
    static void watchPack(StreamsPack& pack);
    int convertOrDecode(StreamsDataVideoImage* frame, StreamsDataVideoImage* target);

    std::unique_ptr<StreamsImageConv> m_converter;
    std::unique_ptr<StreamsPack> m_pack;
    std::unique_ptr<StreamsImageScale> m_scaler;
    std::unique_ptr<StreamsImagePattern> m_pattern;
    std::unique_ptr<StreamsDataScale> m_scale;
    std::mutex m_converterLock;
    std::mutex m_scalerLock;
    std::mutex m_patternLock;

    std::mutex m_cacheLock;
    QCache<QString, Thumbnail> m_cache;
    QImage m_blank;

    static std::atomic<bool> s_capturing;
    static std::atomic<bool> s_deckControlActive;
};
