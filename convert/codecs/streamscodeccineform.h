// The CineForm codec node: "CFHD" to "2vuy" and back through the CineForm
// decoder and encoder libraries (DynlibCineform).
//
// The decoder and the encoder are loaded once for the whole process and
// shared by every CineForm node: the first node to open loads them, the
// last to close unloads them. The encoder is offered only when it proves
// able to encode a 3840 x 2160 frame. Every use of the shared libraries,
// and every change of their counts, holds the process-wide CineForm lock.
#pragma once

#include "convert/streamscodec.h"

#include <cstdint>

class QOVLock;

class StreamsCodecCineform : public StreamsCodec {
public:
    // The test frame the encoder must encode before it is offered.
    static constexpr int kTestWidth = 3840;
    static constexpr int kTestHeight = 2160;
    // The library's encoding flags and quality, and its decoded resolution.
    static constexpr int32_t kFlagInterlaced = 1;
    static constexpr int32_t kFlagStandardDefinition = 4;
    static constexpr int32_t kQualityHigh = 3;
    static constexpr int32_t kResolutionFull = 1;
    // The metadata track PrepareToDecode's sample is attached to.
    static constexpr int32_t kMetadataTrack = 2;

    StreamsCodecCineform();
    // Closes.
    ~StreamsCodecCineform() override;

    using StreamsLib::Open;
    // Counts this node in, loading the libraries when it is the first;
    // STREAMS_NOT_SUPPORTED when neither the decoder loaded nor the encoder
    // passed its test.
    int Open() override;
    // Counts this node out; the last node unloads the libraries.
    int Close() override;

    // "2vuy" into "CFHD": STREAMS_NOT_SUPPORTED without the encoder or for
    // any other source; STREAMS_NO_LIBRARY when a library step failed.
    [[nodiscard]] int Encode(StreamsData* source, StreamsData* target) override;
    // "CFHD" into "2vuy" of the sample's own size: STREAMS_NOT_SUPPORTED
    // without the decoder or a sample; STREAMS_NO_ROOM when the target
    // cannot hold the picture; STREAMS_NO_LIBRARY at the first library step
    // that failed.
    [[nodiscard]] int Decode(StreamsData* source, StreamsData* target) override;

    // The lock every use of the shared libraries holds.
    static QOVLock& LibraryLock();

private:
    bool m_open = false;
};
