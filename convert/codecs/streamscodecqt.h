// The QuickTime codec node: offers the image components QuickTime has and
// the node's table knows as codec entries, one per pixel format a
// component lists, and runs frames through QuickTime's image sequences
// into and out of an offscreen world on a pixel buffer of its own (a
// decode points the world at the target's picture for the frame). A
// sequence, once begun, serves every frame until the size, the direction,
// a code or (decoding) the source's image description changes.
//
// The node opens only when QuickTime started (the codec node's start-up
// object).
#pragma once

#include "convert/streamscodec.h"
#include "streams/dynlib/qtlayout.h"
#include "system/qovlock.h"

#include <cstdint>
#include <string>
#include <vector>

class DynlibQt;

class StreamsCodecQt : public StreamsCodec {
public:
    enum Direction : int { kNone = 0, kEncode = 1, kDecode = 2 };
    // What a QuickTime error answers: the number the codec nodes have
    // always answered for it.
    static constexpr int kQuickTimeError = 1;
    // An image description's fixed part.
    static constexpr int32_t kDescriptionSize = 86;

    StreamsCodecQt();
    ~StreamsCodecQt() override;

    using StreamsLib::Open;
    // STREAMS_NOT_SUPPORTED when QuickTime did not start; else lists the
    // components and answers 0.
    int Open() override;
    int Close() override;

    [[nodiscard]] int Encode(StreamsData* source, StreamsData* target) override;
    [[nodiscard]] int Decode(StreamsData* source, StreamsData* target) override;
    // Shows the settings dialog of the compressor counted codec (from 1)
    // and keeps the settings it answers, which later encodes with that
    // compressor use.
    [[nodiscard]] int Configure(int64_t codec, int64_t window) override;

    // Sets up (or keeps) the offscreen world for the pair; 0 when ready.
    [[nodiscard]] virtual int Setup(StreamsData* source, StreamsData* target, int direction);
    static bool IsExcludedCode(uint32_t code);
    // Logs the component as a ready-made row of the known-codec table.
    void PrintCodecTable(const char* name, uint32_t type, uint32_t subType, uint32_t manufacturer, bool recognised);

    // The image description the current sequence was begun with.
    const std::vector<uint8_t>& StoredDescription() const { return m_storedDescription; }

protected:
    // QuickTime as the codec node's start-up object started it; null when
    // it did not.
    virtual DynlibQt* StartedLayer();

private:
    struct Settings {
        uint32_t subType;
        uint32_t manufacturer;
        std::vector<uint8_t> bytes;
    };

    void Enumerate(uint32_t type, int direction);
    void TearDown();
    int BeginDecompression(StreamsData* source, const uint8_t* data, int32_t size);
    int BeginCompression(uint32_t code);
    // The handle's bytes into a vector; false when they cannot be copied.
    bool CopyHandle(QtHandle handle, std::vector<uint8_t>* to);
    Settings* FindSettings(uint32_t subType, uint32_t manufacturer);

    QOVLock m_lock;
    DynlibQt* m_qt = nullptr;
    int m_direction = kNone;
    QtSequence m_sequence = nullptr;
    QtHandle m_description = nullptr;
    std::vector<uint8_t> m_pixels;
    int32_t m_rowBytes = 0;
    uint32_t m_pixelFormat = 0;
    QtRect m_rect = {};
    QtOffscreen m_world = nullptr;
    uint32_t m_codec = 0;
    int32_t m_maxSize = 0;
    std::vector<uint8_t> m_storedDescription;
    // The description a decode's source brought (empty when none): a source
    // without one keeps its sequence.
    std::vector<uint8_t> m_sourceDescription;
    std::vector<uint8_t> m_work;
    std::vector<Settings> m_settings;
};
