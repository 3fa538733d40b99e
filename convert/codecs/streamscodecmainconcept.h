// The DV codec node: DV25, DVCPRO50 and DVCPRO HD frames to and from "2vuy"
// through the DV decoder and encoder libraries (two DynlibMainConcept
// objects of its own). A table of 23 rows says which conversions it offers.
#pragma once

#include "convert/streamscodec.h"

#include <cstdint>

class DynlibMainConcept;

class StreamsCodecMainConcept : public StreamsCodec {
public:
    static constexpr int kRowCount = 23;
    // The most a compressed frame may take: the encoder's work buffer.
    static constexpr uint32_t kWorkBufferSize = 1048576;

    // One row of the format table; encoderFlags only for encode rows.
    struct Row {
        uint32_t source;
        uint32_t target;
        bool decode;
        const char* name;
        int32_t codedWidth;
        int32_t codedHeight;
        int32_t displayWidth;
        int32_t displayHeight;
        int32_t fieldOrder;
        uint32_t encoderFlags;
    };
    static const Row kRows[kRowCount];

    StreamsCodecMainConcept();
    ~StreamsCodecMainConcept() override;

    using StreamsLib::Open;
    // Loads the decoder and the encoder and adds the rows each serves;
    // STREAMS_NOT_SUPPORTED (and closed again) when neither loaded.
    int Open() override;
    // Unloads both libraries; the node base's Close.
    int Close() override;

    // "2vuy" of an encode row's coded size into its target code;
    // STREAMS_NOT_SUPPORTED without the encoder, a row, or a frame.
    [[nodiscard]] int Encode(StreamsData* source, StreamsData* target) override;
    // A DV frame into "2vuy" of the source's size; STREAMS_NOT_SUPPORTED
    // without the decoder or a picture, or when the decoder refused.
    [[nodiscard]] int Decode(StreamsData* source, StreamsData* target) override;

private:
    DynlibMainConcept* m_decoder = nullptr;
    DynlibMainConcept* m_encoder = nullptr;
};
