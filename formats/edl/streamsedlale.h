// ALE logs ("ale"): tab-separated text in sections opened by a line whose
// first field is "Heading", "Column" or "Data". Heading lines carry key and
// value, the Column line names the columns, each data line is one clip.
// Section words and column names match in either case; a second Data
// section adds its clips after the first's. A row's FPS, else the heading's,
// is the row's rate code and the rate its labels are judged at (a heading
// FPS that names no rate is logged once, and leaves such rows without one);
// a row whose End and Duration disagree is incomplete.
#pragma once

#include "formats/edl/streamsedl.h"

#include "system/mediaformat_audio.h"
#include "system/qovtime.h"

class StreamsEdlAle : public StreamsEdl {
public:
    StreamsEdlAle();

    // "22kHz", "24kHz", "44kHz", "48kHz" give their rates; another number
    // is taken in kHz, truncated to whole hertz. No text changes nothing.
    virtual void ParseAudioRate(const std::string& text, QOVAudioBase& audio);
    // "24", "25", "29.97" give 24/1, 25/1 and 30000/1001; another number
    // gives its thousandths (truncated) over 1000. No text changes nothing.
    virtual void ParseFrameRate(const std::string& text, QOVTimeBase& rate);

    // The track mask of a "Tracks" value: bit 0 for "V", bits 1 to 8 for
    // "A1" to "A8".
    static int64_t TrackMask(const std::string& value);

protected:
    int Parse(const char* text, size_t length) override;

private:
    // Refuses event n when its Start, End and Duration are all there and
    // End - Start is not Duration.
    void CheckEndAgainstDuration(int n, int line, const EdlCounting& counting);
};
