// Converts a block of audio samples into another sample format: channel
// count, interleaving, integer or float, sample size and byte order. There
// is no resampling.
//
// Sample sizes: integers of 1 to 4 bytes, floats of 4 bytes. Widening
// repeats the source bytes into the new low bytes; narrowing keeps the most
// significant bytes; floats pass through 32-bit integers (full scale 2^31).
#pragma once

#include <cstdint>

#include "convert/streamsaudio.h"
#include "system/mediaformat_audio.h"

class StreamsAudioConv : public StreamsAudio {
public:
    StreamsAudioConv();

    // source and target "StreamsDataBlip": the target (whose Audio format
    // says what it wants) receives the source's samples in that format,
    // with the source's position and time base. STREAMS_NOT_SUPPORTED for
    // other records, different sample rates, a sample size or kind without
    // a conversion (for example 8-byte samples) or a block without samples;
    // STREAMS_NO_ROOM when the target cannot take the samples.
    int Do(StreamsData* source, StreamsData* target) override;

    // frames sample frames of one format into another; target holds
    // frames x target channels x target bytes. STREAMS_NOT_SUPPORTED when a
    // format has no conversion (nothing is written then).
    [[nodiscard]] static int ConvertSamples(const uint8_t* source, const QOVAudioBase& sourceFormat, uint8_t* target,
                                            const QOVAudioBase& targetFormat, int64_t frames);
    // True for the sample formats the converter handles.
    static bool IsConvertible(const QOVAudioBase& format);
};
