/*
 * Opens a MOV reader node on a file, collects its samples, and supplies the files and expected
 * values to compare them with. FFmpeg makes or decodes some of the material; the craft functions
 * assemble the rest byte by byte with AtomBuilder. The sample patterns are pure functions of
 * frame, sample and channel number, so a test can work out what a crafted file holds. The chunk
 * offsets in "moov" and the bytes in "mdat" are made by separate functions that must keep the same
 * order.
 */
#include "tests/formats/support/movreadsupport.h"

#include "streams/records/datablip.h"
#include "streams/records/databuffer.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "formats/registerfilenodes.h"
#include "streams/values/fourcc.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "system/widetext.h"
#include "tests/formats/support/movreadatoms.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavutil/timecode.h>
}

namespace movr {

// Appends by the record's length, so the text needs no terminator; other records go to the base
// class.
int LogSink::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsLib::Write(record);
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    text.append(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetLength()));
    return STREAMS_OK;
}

// The node closes while its connections are still in place. They are cleared because log, the last
// member, is destroyed first, before the node.
Reader::~Reader() {
    node->Close();
    node->ClearConnection(StreamsFile::Connection::Log);
    node->ClearConnection(StreamsFile::Connection::Io);
    io->Close();
}

// Stops at the first failure of the I/O node, before the file node is connected. The same request
// record then passes through the I/O node's Query to the file node's Set.
int Reader::Open(const std::string& path) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    int rc = io->Set(&request);
    if (rc == STREAMS_OK) rc = io->Open();
    if (rc != STREAMS_OK) return rc;
    io->Query(&request);
    // Connected before the node's Open so that messages logged during opening are collected too.
    node->SetConnection(&log, StreamsFile::Connection::Log);
    node->SetConnection(io.get(), StreamsFile::Connection::Io);
    node->Set(&request);
    return node->Open();
}

StreamsDataMedia Reader::Media() {
    StreamsDataMedia media;
    node->Query(&media);
    return media;
}

std::vector<std::vector<uint8_t>> ReadChannels(Reader& reader, int frames) {
    const QOVAudioBase audio = reader.Media().GetTypeAudioBase(StreamsDataMedia::Audio);
    std::vector<std::vector<uint8_t>> channels(size_t(audio.GetChannels()));
    for (int f = 0; f < frames; ++f) {
        StreamsDataBlip blip;
        blip.SetType64(StreamsDataBlip::Position, f);
        EXPECT_EQ(STREAMS_OK, reader.node->Read(&blip)) << "frame " << f;
        EXPECT_EQ(f, blip.GetType64(StreamsDataBlip::Position));
        EXPECT_EQ(0, blip.GetType64(StreamsDataBlip::Interleaved)) << "planar blocks";
        // Each blip holds one block per channel, back to back: 3840 bytes for 2 channels make
        // blocks of 1920, and channel 1 starts at byte 1920. The max avoids dividing by zero when
        // there are no channels.
        const int64_t block = blip.GetSamplesSize() / std::max(audio.GetChannels(), 1);
        for (size_t k = 0; k < channels.size(); ++k) {
            const uint8_t* p = blip.GetSamples() + int64_t(k) * block;
            channels[k].insert(channels[k].end(), p, p + block);
        }
    }
    return channels;
}

// Only sections that pass both tests lower n, because the decrement comes last in the condition.
// The pointer leads into all and lasts only as long as that vector's elements.
const ProbeSection* StreamOf(const std::vector<ProbeSection>& all, const std::string& type, int n) {
    for (const ProbeSection& s : all) {
        if (s.kind == "STREAM" && s.Get("codec_type") == type && n-- == 0) return &s;
    }
    return nullptr;
}

// The path goes last, where FFmpeg expects its output file, and an existing file there is
// overwritten.
std::string Ffmpeg(const std::vector<std::string>& args, const std::string& path) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    const CommandResult made = RunCommand(argv);
    return made.exitCode == 0 ? std::string() : "ffmpeg failed: " + made.err;
}

// The format serves twice: "s24le" selects the codec pcm_s24le and the raw container s24le. The
// samples come back through standard output, and a failed run gives an empty vector, with the
// error text in err when asked for.
std::vector<uint8_t> DecodeAudio(const std::string& path, const std::string& map, const std::string& format,
                                 std::string* err) {
    const CommandResult r = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", map, "-c:a",
                                        "pcm_" + format, "-f", format, "-"});
    if (err) *err = r.err;
    if (r.exitCode != 0) return {};
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::vector<uint8_t> ChannelOf(const std::vector<uint8_t>& interleaved, int channels, int bytesPerSample, int k) {
    std::vector<uint8_t> out;
    const size_t frame = size_t(channels) * size_t(bytesPerSample);
    // Steps one whole frame at a time: for 2 channels of 3 bytes, channel 1 is taken at bytes 3,
    // 9, 15 and so on. An incomplete sample at the end is dropped.
    for (size_t at = size_t(k) * bytesPerSample; at + bytesPerSample <= interleaved.size(); at += frame) {
        out.insert(out.end(), interleaved.begin() + at, interleaved.begin() + at + bytesPerSample);
    }
    return out;
}

// The rate is scale / duration, so "00:00:01:00" at 25 / 1 gives 25. Both numbers must fit an int.
int64_t TimecodeFrames(const std::string& text, int64_t scale, int64_t duration) {
    AVTimecode tc;
    const AVRational rate{int(scale), int(duration)};
    if (av_timecode_init_from_string(&tc, rate, text.c_str(), nullptr) != 0) return -1;
    return tc.start;
}

namespace {

// Words sent one per frame, starting at the given frame.
struct Burst {
    int frame;
    std::vector<uint16_t> words;
};

// The one source for both SccText and SccFrameValues, so the caption file and the expected values
// change together. The bursts must not overlap: the first fills frames 0 to 14, the second frames
// 20 to 24.
const std::vector<Burst>& Bursts() {
    static const std::vector<Burst> bursts = {
        {0, {0x9420, 0x9420, 0x94ae, 0x94ae, 0x9452, 0x9452, 0x97a1, 0x97a1, 0xc845, 0x4c4c, 0x4f80, 0x942c, 0x942c,
             0x942f, 0x942f}},
        {20, {0x9420, 0x9420, 0xc1c2, 0x942f, 0x942f}},
    };
    return bursts;
}

}  // namespace

std::string SccText() {
    std::string text = "Scenarist_SCC V1.0\n\n";
    for (const Burst& b : Bursts()) {
        char stamp[32];
        // Only the frame field varies, so a burst must start within the first second, below frame
        // 30. The semicolon marks drop-frame time.
        std::snprintf(stamp, sizeof stamp, "00:00:00;%02d\t", b.frame);
        text += stamp;
        for (size_t i = 0; i < b.words.size(); ++i) {
            char word[8];
            std::snprintf(word, sizeof word, "%s%04x", i ? " " : "", b.words[i]);
            text += word;
        }
        text += "\n\n";
    }
    return text;
}

std::vector<uint32_t> SccFrameValues(int frames) {
    std::vector<uint32_t> values(size_t(frames), 0x80808080u);
    for (const Burst& b : Bursts()) {
        for (size_t i = 0; i < b.words.size(); ++i) {
            const size_t f = size_t(b.frame) + i;
            // A clip shorter than the captions just loses the rest of the burst.
            if (f >= values.size()) break;
            // Field 1: first byte in bits 0-7; field 2 carries nothing.
            values[f] = 0x80800000u | uint32_t(b.words[i] >> 8) | uint32_t(b.words[i] & 0xFF) << 8;
        }
    }
    return values;
}

namespace {

// Falls back to 2 bytes per pixel when the format gives no row size, so a 16 by 4 frame then takes
// 128 bytes.
int64_t FrameBytes(const CraftSpec& s) {
    const int64_t row = StreamsFourcc(s.fourcc).GetRowBytes(s.width);
    return (row > 0 ? row : int64_t(s.width) * 2) * s.height;
}

// Ends with a single zero byte, an empty counted name.
void Handler(AtomBuilder& b, const char* type, const char* subtype) {
    b.Begin("hdlr").Full(0).Fourcc(type).Fourcc(subtype).Fourcc("appl").U32(0).U32(0x00010000).U8(0).End();
}

// Writes the four sample tables of a track, each time table and chunk map with a single entry
// covering the whole track. A nonzero fixedSize leaves out the size list and takes the count from
// sttsCount; with 0, sizes holds one number per sample.
void TableAtoms(AtomBuilder& b, uint32_t sttsCount, uint32_t sttsDuration, uint32_t perChunk, uint32_t fixedSize,
                const std::vector<uint32_t>& sizes, const std::vector<int64_t>& chunks) {
    b.Begin("stts").Full(0).U32(1).U32(sttsCount).U32(sttsDuration).End();
    b.Begin("stsc").Full(0).U32(1).U32(1).U32(perChunk).U32(1).End();
    b.Begin("stsz").Full(0).U32(fixedSize).U32(fixedSize ? sttsCount : uint32_t(sizes.size()));
    if (!fixedSize) {
        for (uint32_t v : sizes) b.U32(v);
    }
    b.End();
    b.Begin("stco").Full(0).U32(uint32_t(chunks.size()));
    // Offsets are 32-bit, so chunks must start below 4 GiB.
    for (int64_t c : chunks) b.U32(uint32_t(c));
    b.End();
}

// mediaStart is the file offset of the first media byte. It changes only the values of the chunk
// offsets, never the length of the result, and CraftMov relies on that.
std::string Moov(const CraftSpec& s, int64_t mediaStart) {
    const int64_t frameBytes = FrameBytes(s);
    std::vector<int64_t> videoChunks;
    std::vector<uint32_t> sizes;
    int64_t at = mediaStart;
    for (int n = 0; n < s.frames; ++n) {
        // With 2 samples per chunk, 6 frames of 128 bytes and a start of 16, the chunks lie at 16,
        // 272 and 528. samplesPerChunk must not be 0.
        if (n % s.samplesPerChunk == 0) videoChunks.push_back(at);
        sizes.push_back(uint32_t(frameBytes));
        at += frameBytes;
    }
    // Sound follows the last video frame, the order in which MediaData writes it.
    std::vector<int64_t> soundChunks;
    for (int c = 0; c < (s.soundChannels ? s.soundChunks : 0); ++c) {
        soundChunks.push_back(at);
        at += int64_t(s.samplesPerSoundChunk) * s.soundChannels * 2;
    }

    AtomBuilder b;
    b.Begin("moov");
    b.Begin("mvhd").Full(0).U32(0).U32(0).U32(s.timeScale).U32(uint32_t(s.frames) * s.frameDuration);
    b.U32(0x00010000).U16(0x0100).Zeros(10).U32(0x00010000).Zeros(12).U32(0x00010000).Zeros(12).U32(0x40000000);
    b.Zeros(24).U32(3).End();

    b.Begin("trak");
    b.Begin("tkhd").Full(0x0F).U32(0).U32(0).U32(1).U32(0).U32(uint32_t(s.frames) * s.frameDuration).Zeros(8);
    // The size is 16.16 fixed point, so a width of 16 is stored as 0x00100000.
    b.U16(1).U16(0).U16(0).U16(0).Zeros(36).U32(uint32_t(s.width) << 16).U32(uint32_t(s.height) << 16).End();
    // Inserted unchanged, so it must be empty or hold whole atoms, such as EditsAtom makes.
    b.Bytes(s.videoEdits);
    b.Begin("mdia");
    b.Begin("mdhd").Full(0).U32(0).U32(0).U32(s.timeScale).U32(uint32_t(s.frames) * s.frameDuration).U32(0).End();
    Handler(b, "mhlr", "vide");
    b.Begin("minf");
    b.Begin("vmhd").Full(1).U16(0x40).U16(0x8000).U16(0x8000).U16(0x8000).End();
    Handler(b, "dhlr", "alis");
    b.Begin("stbl");
    b.Begin("stsd").Full(0).U32(1);
    b.Begin(s.fourcc);  // the entry: sized like an atom, its type the data format
    b.Zeros(6).U16(1).U16(0).U16(0).Fourcc("test").U32(0).U32(0).U16(uint32_t(s.width)).U16(uint32_t(s.height));
    b.U32(0x00480000).U32(0x00480000).U32(0).U16(1).Zeros(32).U16(24).U16(0xFFFF);
    if (s.fieldCount >= 0) b.Begin("fiel").U8(uint32_t(s.fieldCount)).U8(uint32_t(s.fieldOrdering)).End();
    if (s.paspH) b.Begin("pasp").U32(s.paspH).U32(s.paspV).End();
    // A zero size word ends the list of extensions in the sample entry.
    b.U32(0);
    b.End();
    b.End();  // stsd
    TableAtoms(b, uint32_t(s.frames), s.frameDuration, uint32_t(s.samplesPerChunk), 0, sizes, videoChunks);
    b.End().End().End().End();  // stbl minf mdia trak

    if (s.soundChannels) {
        // Counts sample frames, not single channel values: 3 chunks of 100 give 300 whatever the
        // number of channels.
        const uint32_t total = uint32_t(s.soundChunks * s.samplesPerSoundChunk);
        b.Begin("trak");
        b.Begin("tkhd").Full(0x0F).U32(0).U32(0).U32(2).U32(0).U32(0).Zeros(8).U16(0).U16(0).U16(0x0100).U16(0);
        b.Zeros(36).U32(0).U32(0).End();
        b.Bytes(s.soundEdits);
        b.Begin("mdia");
        b.Begin("mdhd").Full(0).U32(0).U32(0).U32(s.sampleRate).U32(total).U32(0).End();
        Handler(b, "mhlr", "soun");
        b.Begin("minf");
        b.Begin("smhd").Full(0).U32(0).End();
        b.Begin("stbl");
        b.Begin("stsd").Full(0).U32(1);
        b.Begin("twos").Zeros(6).U16(1).U16(0).U16(0).U32(0).U16(uint32_t(s.soundChannels)).U16(16).U16(0).U16(0);
        // The rate is also 16.16 fixed point, which leaves room for rates up to 65535.
        b.U32(s.sampleRate << 16).End();
        b.End();  // stsd
        TableAtoms(b, total, 1, uint32_t(s.samplesPerSoundChunk), 1, {}, soundChunks);
        b.End().End().End().End();
    }
    b.Bytes(s.extraMoov);
    b.End();  // moov
    return b.Data();
}

std::string MediaData(const CraftSpec& s) {
    std::string data;
    for (int n = 0; n < s.frames; ++n) data += CraftFrame(s, n);
    for (int c = 0; c < (s.soundChannels ? s.soundChunks : 0); ++c) {
        for (int i = 0; i < s.samplesPerSoundChunk; ++i) {
            for (int ch = 0; ch < s.soundChannels; ++ch) {
                // Sample numbers run on across chunks: with 100 per chunk, the first sample of
                // chunk 1 is number 100.
                const uint16_t v = CraftSample(c * s.samplesPerSoundChunk + i, ch);
                data.push_back(char(v >> 8));
                data.push_back(char(v & 0xFF));
            }
        }
    }
    return data;
}

}  // namespace

std::string CraftFrame(const CraftSpec& spec, int n) {
    std::string frame(size_t(FrameBytes(spec)), '\0');
    // Byte 2 of frame 1 is 31 + 14 + 1 = 46. Neighbouring frames differ in every byte, so a read
    // of the wrong frame shows.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = char((n * 31 + i * 7 + 1) & 0xFF);
    return frame;
}

// Sample 2 of channel 1 is 6 + 1000 + 1 = 1007; larger results wrap at 65536.
uint16_t CraftSample(int s, int c) { return uint16_t(s * 3 + c * 1000 + 1); }

std::string CraftMov(const CraftSpec& spec) {
    const std::string media = MediaData(spec);
    AtomBuilder mdat;
    // The size word 1 announces a 64-bit size, which makes the header 16 bytes: 100 bytes of media
    // give a size of 116.
    mdat.U32(1).Fourcc("mdat").U64(spec.mdatSizeZero ? 0 : 16 + media.size()).Bytes(media);
    if (!spec.moovFirst) return mdat.Data() + Moov(spec, 16);
    // Built once just to learn its length, since the media starts after "moov" and the 16-byte
    // "mdat" header, and again with the true offsets.
    const size_t moovBytes = Moov(spec, 0).size();
    return Moov(spec, int64_t(moovBytes) + 16) + mdat.Data();
}

std::string EditsAtom(const std::vector<MovEditEntry>& entries, bool wide) {
    AtomBuilder b;
    // The version is the top byte of the version/flags word.
    b.Begin("edts").Begin("elst").Full(wide ? 0x01000000 : 0).U32(uint32_t(entries.size()));
    for (const MovEditEntry& e : entries) {
        if (wide) {
            b.U64(uint64_t(e.duration)).U64(uint64_t(e.mediaTime));
        } else {
            // A media time of -1 becomes 0xFFFFFFFF here, the mark of an empty edit.
            b.U32(uint32_t(e.duration)).U32(uint32_t(e.mediaTime));
        }
        b.U32(uint32_t(e.rate));
    }
    b.End().End();
    return b.Data();
}

std::string MetaAtom(const std::vector<std::pair<std::string, std::string>>& items) {
    AtomBuilder b;
    b.Begin("meta");
    b.Begin("hdlr").Full(0).U32(0).Fourcc("mdta").Zeros(12).U8(0).End();
    b.Begin("keys").Full(0).U32(uint32_t(items.size()));
    // A key's size includes its 8-byte header: a 2-letter key is stored as 10.
    for (const auto& item : items) b.U32(uint32_t(8 + item.first.size())).Fourcc("mdta").Bytes(item.first);
    b.End();
    b.Begin("ilst");
    for (size_t i = 0; i < items.size(); ++i) {
        // The size covers the item header of 8, the 16 bytes before the value in "data", and the
        // value: 5 characters give 29. The type is the number of the key in "keys", counted from
        // 1.
        b.U32(uint32_t(8 + 16 + items[i].second.size())).U32(uint32_t(i + 1));
        b.Begin("data").U32(1).U32(0).Bytes(items[i].second).End();
        // The item's size was written whole above.
    }
    b.End();
    b.End();
    return b.Data();
}

}  // namespace movr
