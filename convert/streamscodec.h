// Base of the codec nodes, which wrap the codec libraries for the codec
// pack: the capability record a node fills when it opens, the choice
// between encoding and decoding, the properties that pass from the source
// image to the target after a conversion, the configuration and about
// commands, and the image description compressed frames carry for the
// movie writer.
//
// A codec node writes its own class name, fills the capability record in
// its Open (one entry per conversion it offers, pack index -1) and
// implements Encode and Decode. Only the codec pack talks to it.
#pragma once

#include "streams/records/datacodecfeatures.h"
#include "streams/records/datamedia.h"
#include "streams/core/streamslib.h"

#include <cstdint>

class StreamsCodec : public StreamsLib {
public:
    // The image description: 86 bytes in host byte order, then a "pasp" and
    // a "fiel" atom in big-endian order (ordering 1 upper field first, 6
    // lower), then an optional 4-byte terminator.
    static constexpr int kImageDescriptionSize = 112;
    static constexpr int kImageDescriptionSizeTerminated = 116;
    // Longest compressor name stored; a longer one leaves the field zero.
    static constexpr int kMaxCompressorName = 31;

    StreamsCodec();
    ~StreamsCodec() override = default;

    // "StreamsDataMedia": the media description; "StreamsDataCodecFeatures":
    // the capability record.
    int Query(StreamsData* record) override;
    // "StreamsDataMedia": stored (the codec nodes do not read it).
    int Set(StreamsData* record) override;
    int Read(StreamsData* record) override;
    // "StreamsDataControl" kCommandConfigure: ShowDialog (Limit, Speed,
    // true); kCommandAbout: ShowDialog (Limit, Speed, false); other commands
    // STREAMS_NOT_SUPPORTED. Other records: the node base.
    int Write(StreamsData* record) override;
    // Two "StreamsDataVideoImage" records: Encode when the source's format
    // is an uncompressed video format of the format table, else Decode. On
    // success the target takes the source's size, frame number, timecode,
    // rate, aspect, orientation, field order, capture time and drop-frame
    // flag; after an encode its bytes per row are 0.
    int Do(StreamsData* source, StreamsData* target) override;

    [[nodiscard]] virtual int Encode(StreamsData* source, StreamsData* target);
    [[nodiscard]] virtual int Decode(StreamsData* source, StreamsData* target);
    // codec: the codec family's own number (the entry's CodecNumber or
    // CodecNumber2); window: the dialog's parent window, 0 for none.
    [[nodiscard]] virtual int Configure(int64_t codec, int64_t window);
    [[nodiscard]] virtual int About(int64_t codec, int64_t window);
    [[nodiscard]] virtual int ShowDialog(int64_t codec, int64_t window, bool configure);
    // Writes the image description into buffer and answers its length (112,
    // or 116 with the terminator). size is what the description's first
    // field states. A null buffer writes nothing and answers the length; a
    // size below the length would describe bytes that are not there, so it
    // writes nothing and answers 0. name may be null.
    [[nodiscard]] virtual int BuildImageDescription(uint8_t* buffer, int32_t size, uint32_t vendor, const char* name,
                                                    uint32_t codecType, int32_t width, int32_t height,
                                                    uint32_t hSpacing, uint32_t vSpacing, int32_t fieldMode,
                                                    uint32_t temporalQuality, uint32_t spatialQuality, int16_t depth,
                                                    bool terminator);
    [[nodiscard]] virtual int GetImageDescriptionSize(bool terminator);

protected:
    StreamsDataMedia m_media;
    StreamsDataCodecFeatures m_features;
};
