// Helpers of the MOV reader tests: a reader node opened on a file as the
// clip opens it (with its log collected), FFmpeg as the maker of the test
// files and as the judge of their samples, a small MOV builder for crafted
// files, and the SCC caption file the caption tests feed FFmpeg.
#pragma once

#include "tests/formats/support/filenodes.h"

#include "formats/streamsfilemov.h"
#include "streams/io/iofile.h"
#include "streams/core/streamslib.h"
#include "tests/support/mediaprobe.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace movr {

// Collects what a node logs at its log connection.
class LogSink : public StreamsLib {
public:
    int Write(StreamsData* record) override;
    std::string text;
};

// A MOV node reading a file through a file I/O node, as the clip sets it up.
struct Reader {
    std::unique_ptr<StreamsIoFile> io{new StreamsIoFile};
    std::unique_ptr<StreamsFileMov> node{new StreamsFileMov};
    LogSink log;

    ~Reader();
    // The answer of the node's Open (or the I/O node's, when the file cannot
    // be opened).
    int Open(const std::string& path);
    StreamsDataMedia Media();
    MovTrack* Track(uint32_t kind, int n = 0) const { return node->FindTrack(n, kind); }
};

// The planar channel blocks of clip frames [0, frames) joined per channel,
// each frame's read expected to succeed.
std::vector<std::vector<uint8_t>> ReadChannels(Reader& reader, int frames);

// The n-th stream of a codec type ("video", "audio") of ffprobe's sections.
const ProbeSection* StreamOf(const std::vector<ProbeSection>& all, const std::string& type, int n = 0);

// Runs "ffmpeg -v error -nostdin -y <args> <path>"; empty on success, else
// FFmpeg's complaint.
std::string Ffmpeg(const std::vector<std::string>& args, const std::string& path);
// The decoded samples of one sound stream as raw bytes of a format ("s24le",
// "f32be" ...), interleaved as FFmpeg gives them.
std::vector<uint8_t> DecodeAudio(const std::string& path, const std::string& map, const std::string& format,
                                 std::string* err = nullptr);
// Channel k of interleaved samples.
std::vector<uint8_t> ChannelOf(const std::vector<uint8_t>& interleaved, int channels, int bytesPerSample, int k);
// A timecode text at a rate as libavutil counts it (-1 when it refuses).
int64_t TimecodeFrames(const std::string& text, int64_t scale, int64_t duration);

// An SCC file of two caption bursts at 29.97 frames/s drop frame, and the
// CEA-608 value (as StreamsDataAncillary::Captions holds it) each frame
// should carry: burst pairs one per frame from the burst's frame on,
// 0x80808080 elsewhere.
std::string SccText();
std::vector<uint32_t> SccFrameValues(int frames);

// A small MOV file: "mdat" with every sample, then "moov" with one video
// track (and, when soundChannels is set, one sound track of 16-bit
// big-endian samples) in the form of this system's writer, adjustable
// where a test needs another form.
struct CraftSpec {
    uint32_t fourcc = StreamsFourccCode("2vuy");
    int width = 16;
    int height = 4;
    int frames = 6;
    int samplesPerChunk = 1;           // video samples per chunk
    uint32_t timeScale = 25;
    uint32_t frameDuration = 1;
    int fieldCount = -1;               // no "fiel" when negative
    int fieldOrdering = 0;
    uint32_t paspH = 0;                // no "pasp" when 0
    uint32_t paspV = 0;
    int soundChannels = 0;
    uint32_t sampleRate = 48000;
    int soundChunks = 3;
    int samplesPerSoundChunk = 100;
    bool moovFirst = false;
    bool mdatSizeZero = false;         // "mdat" of 64-bit size 0 (running to the end)
    std::string extraMoov;             // bytes added at the end of "moov"
    std::string videoEdits;            // bytes put into the video "trak" after "tkhd"
    std::string soundEdits;            // the same in the sound "trak"
};
std::string CraftMov(const CraftSpec& spec);
// Frame n's bytes as CraftMov lays them down, and sound sample s of channel
// c (big-endian 16-bit).
std::string CraftFrame(const CraftSpec& spec, int n);
uint16_t CraftSample(int s, int c);

// "edts" { "elst" } of the entries (media time -1: an empty edit), of
// version 1 (64-bit durations and times) when wide.
std::string EditsAtom(const std::vector<MovEditEntry>& entries, bool wide = false);

// "meta" { "hdlr" mdta, "keys", "ilst" } with the given key/value pairs.
std::string MetaAtom(const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace movr
