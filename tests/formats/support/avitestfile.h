// Helpers for the AVI writer tests: a writer node wired to a file, frames
// and audio blocks with known bytes, an I/O node that fails on purpose, and
// a small RIFF walker that shows the chunk layout of a file.
#pragma once

#include "formats/streamsfileavi.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/io/iofile.h"
#include "tests/support/mediaprobe.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the tests put into a media description.
struct AviTestMedia {
    uint32_t fourcc = StreamsFourccCode("2vuy");
    int width = 64;
    int height = 48;
    QOVTimeBase rate{30000, 1001};
    // Channels 0: no audio.
    QOVAudioBase audio{48000, 2, 0, 0, 0, 1};
    int64_t timecode = 0;
    std::string author;
    std::string copyright;
};

StreamsDataMedia MakeAviMedia(const AviTestMedia& media);

// A file I/O node that can be made to fail: a write for which shouldFail
// (position, bytes, length) answers true puts out only half of its bytes
// and reports the short count, as a full disk does.
//
// With sparse set, zeros written past the file's end are left as a hole
// instead (the file is extended to cover them): the file reads back byte
// for byte as if they had been written, but a test of a file of several
// gigabytes writes only what is not silence or black.
class FailingIoFile : public StreamsIoFile {
public:
    std::function<bool(int64_t position, const uint8_t* bytes, int64_t length)> shouldFail;
    bool sparse = false;
    int Write(StreamsData* record) override;

private:
    int WriteSparse(StreamsDataBuffer* buffer);
    int64_t Seek(uint32_t command, int64_t argument);
};

// A writer node with its own I/O node on a file.
class AviTestWriter {
public:
    // segmentBytes 0: the node's own segment size.
    explicit AviTestWriter(uint64_t segmentBytes = 0);
    ~AviTestWriter();

    // Opens the file for writing and the node on it; the node's answer.
    int Open(const std::string& path, const AviTestMedia& media);
    // Closes the node, then the I/O node; the node's answer.
    int Close();

    StreamsFileAvi& Node() { return *m_node; }
    FailingIoFile& Io() { return m_io; }
    int Write(StreamsData* record) { return m_node->Write(record); }

private:
    FailingIoFile m_io;
    std::unique_ptr<StreamsFileAvi> m_node;
    bool m_ioOpen = false;
};

// The bytes of a raw frame: row bytes of the FourCC x height, filled from
// index so that every frame differs.
int64_t AviTestFrameBytes(uint32_t fourcc, int width, int height);
void FillTestFrame(StreamsDataVideoImage& image, uint32_t fourcc, int width, int height, int64_t index,
                   int64_t size = -1, bool bottomUp = false);
// count sample frames of the format, filled from seed.
void FillTestBlip(StreamsDataBlip& blip, const QOVAudioBase& format, int64_t count, int64_t seed);

// FfmpegFrameMd5 of one stream's packets as copied ("-map <map> -c copy"),
// read through the file's indexes alone: FFmpeg takes the file as not
// interleaved ("-fflags +sortdts") and reads exactly the chunks the indexes
// list, where it would otherwise also find chunks by walking the file.
std::vector<FrameMd5> FfmpegIndexedPacketMd5(const std::string& path, const std::string& map,
                                             std::string* err = nullptr);

// MD5 of the whole audio stream as FFmpeg copies it out ("-c copy -f md5"),
// as hex; empty when ffmpeg failed. indexed: through the indexes alone, as
// above.
std::string FfmpegAudioMd5(const std::string& path, bool indexed, std::string* err = nullptr);

// One chunk of a RIFF file as found in it.
struct RiffChunk {
    std::string id;        // "RIFF", "LIST", "00dc" ...
    std::string listType;  // for RIFF and LIST
    uint64_t offset = 0;   // of the identifier
    uint32_t size = 0;     // as stored
    std::vector<RiffChunk> children;

    uint64_t DataOffset() const { return offset + 8; }
    // "LIST" children are named by their list type.
    std::string Name() const { return listType.empty() ? id : listType; }
    // The names of the children, in order.
    std::vector<std::string> ChildNames() const;
    // The first child named so (a list by its type), or null.
    const RiffChunk* Find(const std::string& name, int n = 0) const;
};

// The top-level chunks of the file with their children; a chunk that runs
// past the end of the file ends the walk. The file's bytes are kept in
// bytes when it is not null.
std::vector<RiffChunk> ReadRiffTree(const std::string& path, std::vector<uint8_t>* bytes = nullptr);

uint16_t Le16(const std::vector<uint8_t>& bytes, uint64_t at);
uint32_t Le32(const std::vector<uint8_t>& bytes, uint64_t at);
uint64_t Le64(const std::vector<uint8_t>& bytes, uint64_t at);
std::string Text4(const std::vector<uint8_t>& bytes, uint64_t at);
