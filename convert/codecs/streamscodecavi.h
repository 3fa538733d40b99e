// The Video for Windows codec node: offers the codecs of the codec manager
// (through DynlibVfw) as codec entries, one for each of five uncompressed
// formats a codec decompresses to or compresses from, and runs frames
// through the codec it set up last, setting up again only when the size,
// the direction or a code changes.
//
// RGB crosses the boundary as bottom-up bitmaps, blue first; the node
// presents its own rows top-down and in the format table's byte order, so
// a decode into "24BG" or "RGBA" comes out top-down.
#pragma once

#include "convert/streamscodec.h"
#include "streams/dynlib/vfwlayout.h"
#include "system/qovlock.h"

#include <cstdint>
#include <vector>

class DynlibVfw;

class StreamsCodecAvi : public StreamsCodec {
public:
    // The uncompressed formats offered to each codec, all probed at 720 x 480.
    struct Probe {
        uint32_t compression;  // codec manager's order; kVfwBitmapRgb for RGB
        uint16_t bitCount;
        uint32_t format;  // the system's code
    };
    static constexpr int kProbeCount = 5;
    static const Probe kProbes[kProbeCount];
    static constexpr int32_t kProbeWidth = 720;
    static constexpr int32_t kProbeHeight = 480;

    enum Direction : int { kNone = 0, kEncode = 1, kDecode = 2 };

    StreamsCodecAvi();
    ~StreamsCodecAvi() override;

    using StreamsLib::Open;
    // Lists the codec manager's codecs; answers 0, with no entries when the
    // layer is missing.
    int Open() override;
    int Close() override;

    [[nodiscard]] int Encode(StreamsData* source, StreamsData* target) override;
    [[nodiscard]] int Decode(StreamsData* source, StreamsData* target) override;
    // Configure or about dialog of the codec of that enumeration number.
    [[nodiscard]] int ShowDialog(int64_t codec, int64_t window, bool configure) override;

    // Sets up (or keeps) the codec for the pair; 0 when one is open.
    [[nodiscard]] virtual int Setup(StreamsData* source, StreamsData* target, int direction);
    // The target of the first decode entry from that code; 0 when none.
    uint32_t FindDecoderTarget(uint32_t code);

private:
    void CloseCodec();
    bool LayerOpen();

    QOVLock m_lock;
    DynlibVfw* m_vfw = nullptr;
    void* m_codec = nullptr;
    int m_direction = kNone;
    int64_t m_width = 0;
    int64_t m_height = 0;
    uint32_t m_plainCode = 0;
    uint32_t m_packedCode = 0;
    uint32_t m_maxSize = 0;
    VfwBitmapHeader m_in = {};
    VfwBitmapHeader m_out = {};
    // Rows moved between the system's order and a bitmap's.
    std::vector<uint8_t> m_rows;
};
