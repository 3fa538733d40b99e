// Helpers of the MOV writer tests: an I/O node over memory that can be made
// to fail like a full disk, an atom-tree parser for what the writer
// produced, builders of frame, audio and caption records, and ffprobe's
// packet data.
#pragma once

#include "tests/formats/support/filenodes.h"

#include "formats/streamsfilemov.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/io/streamsio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace movw {

// A file in memory behind the I/O node interface the file nodes use: seeks
// (commands 1 to 3), position (4), size (5), buffer reads and writes. A
// write that would grow the file past the size limit writes what fits and
// reports the short count, as a full disk does; a write that fits nothing
// answers STREAMS_FILE_ERROR.
class MemoryIo : public StreamsIo {
public:
    MemoryIo() = default;

    int Set(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;

    // Negative: no limit.
    void SetSizeLimit(int64_t bytes) { m_limit = bytes; }
    // Write calls from now on that fail outright (counted from 1); 0 none.
    void FailWriteNumber(int64_t n) { m_failAt = n > 0 ? m_writes + n : 0; }
    // The next n seeks fail (the position stays), as on a file whose
    // handle went bad.
    void FailNextSeeks(int64_t n) { m_seekFailures = n; }
    int64_t GetWriteCount() const { return m_writes; }
    int64_t GetPosition() const { return m_position; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& MutableBytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_position = 0;
    int64_t m_limit = -1;
    int64_t m_writes = 0;
    int64_t m_failAt = 0;
    int64_t m_seekFailures = 0;
};

// One atom of a parsed tree.
struct Box {
    uint32_t type = 0;
    size_t offset = 0;       // of the header in the block
    size_t size = 0;         // whole atom
    size_t headerBytes = 8;
    std::vector<Box> children;

    size_t BodyOffset() const { return offset + headerBytes; }
    size_t BodySize() const { return size - headerBytes; }
};

// The atoms of bytes[begin, end); containers ("moov", "trak", "mdia",
// "minf", "stbl", "edts", "dinf", "gmhd", "tref") are opened. A malformed
// size ends the level.
std::vector<Box> ParseBoxes(const std::vector<uint8_t>& bytes, size_t begin, size_t end);
// A path of atom types from the top, "moov/trak#2/mdia/mdhd" picking the
// third "trak"; null when missing.
const Box* FindBox(const std::vector<Box>& top, const std::string& path);
std::vector<const Box*> Children(const Box& box, uint32_t type);
std::string TypeText(uint32_t type);
uint32_t Be32(const std::vector<uint8_t>& bytes, size_t offset);
uint64_t Be64(const std::vector<uint8_t>& bytes, size_t offset);
uint16_t Be16(const std::vector<uint8_t>& bytes, size_t offset);

std::vector<uint8_t> ReadFile(const std::string& path);

// A MOV writer node on a memory file, opened as the clip opens it. The
// media description is set before the open.
struct MovWriter {
    std::unique_ptr<MemoryIo> io{new MemoryIo};
    std::unique_ptr<StreamsFileMov> node{new StreamsFileMov};
    int Open(StreamsDataMedia& media);
};

// A frame of pseudo-random bytes (seed) in the given format and rate.
void FillFrame(StreamsDataVideoImage& image, uint32_t fourcc, int width, int height, const QOVTimeBase& rate,
               int64_t number, uint32_t seed);
// count interleaved sample frames of pseudo-random bytes.
void FillBlip(StreamsDataBlip& blip, const QOVAudioBase& audio, int64_t position, int64_t count, uint32_t seed);
void FillCaption608(StreamsDataAncillary& record, int64_t frame, uint32_t pairs);
void FillCaption708(StreamsDataAncillary& record, int64_t frame, const std::vector<uint8_t>& packet);

// The bytes of one stream copied out as they lie ("ffmpeg -map spec -c
// copy -f format -").
std::vector<uint8_t> CopyStreamBytes(const std::string& path, const std::string& map, const std::string& format,
                                     std::string* err = nullptr);


}  // namespace movw
