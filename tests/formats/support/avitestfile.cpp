/*
 * Produces AVI files through a writer node, fills them with repeatable bytes and reads them back
 * through ffmpeg or a plain RIFF walk. AviTestWriter opens a FailingIoFile, connects the node to
 * it and hands over the media description. Frames and blips then go through the node, and the
 * buffers it puts out reach FailingIoFile::Write, which may pass, halve or sparsely store them.
 * After Close, packets can be compared by MD5, or chunks looked up in the tree from ReadRiffTree.
 */
#include "tests/formats/support/avitestfile.h"

#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "system/byteorder.h"
#include "tests/support/mediaprobe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

StreamsDataMedia MakeAviMedia(const AviTestMedia& m) {
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::VideoFormat, m.fourcc);
    media.SetType64(StreamsDataMedia::Width, m.width);
    media.SetType64(StreamsDataMedia::Height, m.height);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, m.rate);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, m.audio);
    media.SetType64(StreamsDataMedia::Timecode, m.timecode);
    StreamsMetadata metadata;
    metadata.SetText(m.author.c_str(), 1);
    metadata.SetText(m.copyright.c_str(), 2);
    media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
    return media;
}

// Records that are not data buffers go straight to the base class. Buffers take the sparse route
// only while shouldFail is empty, so setting a predicate turns sparse off.
int FailingIoFile::Write(StreamsData* record) {
    auto* buffer = dynamic_cast<StreamsDataBuffer*>(record);
    if (buffer && !shouldFail && sparse) return WriteSparse(buffer);
    if (!buffer || !shouldFail) return StreamsIoFile::Write(record);
    StreamsDataControl where(StreamsDataControl::Command, kCommandQueryPosition);
    StreamsIoFile::Set(&where);
    const int64_t length = buffer->GetLength();
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetPointer());
    if (!shouldFail(where.GetType64(StreamsDataControl::Argument), bytes, length)) {
        return StreamsIoFile::Write(record);
    }
    // Half of it reaches the disk, as when the disk fills up mid-write.
    const int64_t half = length / 2;
    StreamsDataBuffer part(buffer->GetPointer(), half);
    // Of 1000 bytes 500 go out, and a successful base answer is passed on, so the caller sees the
    // loss only in the transferred count. A one-byte buffer has half 0 and answers an error
    // instead.
    const int rc = half > 0 ? StreamsIoFile::Write(&part) : STREAMS_FILE_ERROR;
    buffer->SetTransferred(rc == STREAMS_OK ? part.GetTransferred() : 0);
    return rc;
}

// Moves the position (a StreamsIoFile position command) and answers where
// it is then; -1 when the node refused.
int64_t FailingIoFile::Seek(uint32_t command, int64_t argument) {
    StreamsDataControl move(StreamsDataControl::Command, command);
    move.SetType64(StreamsDataControl::Argument, argument);
    if (command != kCommandQueryPosition && StreamsIoFile::Set(&move) != STREAMS_OK) return -1;
    StreamsDataControl where(StreamsDataControl::Command, kCommandQueryPosition);
    if (StreamsIoFile::Set(&where) != STREAMS_OK) return -1;
    return where.GetType64(StreamsDataControl::Argument);
}

// Stores the buffer block by block, leaving out zero blocks that start at or past the old end. In
// an empty file, 200000 bytes with one non-zero byte at 70000 put out just the block at 65536; the
// file then ends at 131072 and is extended to 200000.
int FailingIoFile::WriteSparse(StreamsDataBuffer* buffer) {
    const int64_t start = Seek(kCommandQueryPosition, 0);
    // Going to the end is how the size is learned, and it loses the position, so each later write
    // seeks first.
    const int64_t end = Seek(kCommandGoToFromEnd, 0);
    if (start < 0 || end < 0) return STREAMS_FILE_ERROR;
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetPointer());
    const int64_t length = buffer->GetLength();
    // Only zeros past the end may stay a hole: anything before it may hold
    // bytes the zeros are meant to replace.
    constexpr int64_t kBlock = 64 << 10;
    auto hole = [&](int64_t from, int64_t count) {
        // Comparing the block with itself one byte on proves each byte equal to its neighbour, so
        // a zero first byte means all are zero. A one-byte block compares nothing more and passes.
        return start + from >= end && bytes[from] == 0 && std::memcmp(bytes + from, bytes + from + 1, size_t(count - 1)) == 0;
    };
    int64_t at = 0;
    while (at < length) {
        const int64_t count = std::min(kBlock, length - at);
        if (hole(at, count)) {
            at += count;
            continue;
        }
        // The run of blocks up to the next hole, in one write.
        int64_t run = count;
        while (at + run < length && !hole(at + run, std::min(kBlock, length - at - run))) {
            run += std::min(kBlock, length - at - run);
        }
        if (Seek(kCommandGoTo, start + at) != start + at) return STREAMS_FILE_ERROR;
        StreamsDataBuffer part(const_cast<uint8_t*>(bytes) + at, run);
        const int rc = StreamsIoFile::Write(&part);
        if (rc != STREAMS_OK || part.GetTransferred() != run) {
            // The count includes zero blocks skipped before the run, since at is an offset into
            // the caller's buffer.
            buffer->SetTransferred(rc == STREAMS_OK ? at + part.GetTransferred() : at);
            return rc;
        }
        at += run;
    }
    // A hole at the tail has not moved the file's end. The comparison lets Truncate grow the file
    // but not cut data lying beyond this buffer.
    if (start + length > Seek(kCommandGoToFromEnd, 0) && Truncate(start + length) != STREAMS_OK) {
        return STREAMS_FILE_ERROR;
    }
    // Leaves the position just behind the buffer, as a plain write would, even when the tail was
    // skipped.
    if (Seek(kCommandGoTo, start + length) != start + length) return STREAMS_FILE_ERROR;
    buffer->SetTransferred(length);
    return STREAMS_OK;
}

AviTestWriter::AviTestWriter(uint64_t segmentBytes)
    : m_node(segmentBytes ? new StreamsFileAvi(segmentBytes) : new StreamsFileAvi) {}

// The node is connected to m_io, so it goes first, while the I/O node is still open and alive.
AviTestWriter::~AviTestWriter() {
    m_node.reset();
    if (m_ioOpen) m_io.Close();
}

// The node gets its connection, request and description before its Open. When that Open fails,
// m_ioOpen stays true, and Close or the destructor closes the file.
int AviTestWriter::Open(const std::string& path, const AviTestMedia& media) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    int rc = m_io.Set(&request);
    if (rc == STREAMS_OK) rc = m_io.Open();
    if (rc != STREAMS_OK) return rc;
    m_ioOpen = true;
    m_io.Query(&request);
    StreamsDataMedia description = MakeAviMedia(media);
    m_node->SetConnection(&m_io, StreamsFile::Connection::Io);
    m_node->Set(&request);
    m_node->Set(&description);
    return m_node->Open();
}

int AviTestWriter::Close() {
    const int rc = m_node->Close();
    if (m_ioOpen) {
        m_io.Close();
        m_ioOpen = false;
    }
    return rc;
}

int64_t AviTestFrameBytes(uint32_t fourcc, int width, int height) {
    return int64_t(StreamsFourcc(fourcc).GetRowBytes(width)) * height;
}

// A negative size means the natural frame size; other sizes are taken as given. bottomUp sets just
// the flag and does not reorder the bytes.
void FillTestFrame(StreamsDataVideoImage& image, uint32_t fourcc, int width, int height, int64_t index,
                   int64_t size, bool bottomUp) {
    if (size < 0) size = AviTestFrameBytes(fourcc, width, height);
    image.SetType64(StreamsDataVideoImage::Width, width);
    image.SetType64(StreamsDataVideoImage::Height, height);
    image.SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
    image.SetType64(StreamsDataVideoImage::RowBytes, StreamsFourcc(fourcc).GetRowBytes(width));
    image.SetType64(StreamsDataVideoImage::Frame, index);
    image.SetType64(StreamsDataVideoImage::BottomUp, bottomUp ? 1 : 0);
    image.SetType64(StreamsDataVideoImage::Size, size);
    uint8_t* p = image.GetPicture();
    // Both multipliers are odd, so modulo 2^64 different indexes give different words, and frames
    // of at least eight bytes already differ in their first eight.
    uint64_t word = 0x9E3779B97F4A7C15ull * uint64_t(index + 1);
    int64_t i = 0;
    for (; i + 8 <= size; i += 8) {
        word = word * 6364136223846793005ull + 1442695040888963407ull;
        std::memcpy(p + i, &word, 8);
    }
    // The last size % 8 bytes: with size 20 and index 3, offsets 16 to 19 get 19 to 22.
    for (; i < size; ++i) p[i] = uint8_t(index + i);
}

// Size is in bytes: 100 sample frames of 2 channels at 2 bytes make 400. The seed is also stored
// as the blip's position, and just its low 32 bits shape the samples.
void FillTestBlip(StreamsDataBlip& blip, const QOVAudioBase& format, int64_t count, int64_t seed) {
    const int64_t size = count * format.GetChannels() * format.GetBytesPerSample();
    blip.SetTypeAudioBase(StreamsDataBlip::Audio, format);
    blip.SetType64(StreamsDataBlip::Size, size);
    blip.SetType64(StreamsDataBlip::Position, seed);
    uint8_t* p = blip.GetSamples();
    uint32_t value = uint32_t(seed) * 2654435761u + 1;
    for (int64_t i = 0; i < size; ++i) {
        value = value * 1664525u + 1013904223u;
        p[i] = uint8_t(value >> 24);
    }
}

std::vector<FrameMd5> FfmpegIndexedPacketMd5(const std::string& path, const std::string& map, std::string* err) {
    // -fflags is an input option and has to stand before -i to act on this file.
    const CommandResult r = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-fflags", "+sortdts", "-i", path,
                                        "-map", map, "-c", "copy", "-f", "framemd5", "-"});
    if (err) *err = r.err;
    std::vector<FrameMd5> lines;
    if (r.exitCode != 0) return lines;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, md5
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        FrameMd5 f;
        if (fields >> f.stream >> f.dts >> f.pts >> f.duration >> f.size >> f.md5) lines.push_back(f);
    }
    return lines;
}

std::string FfmpegAudioMd5(const std::string& path, bool indexed, std::string* err) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
    if (indexed) argv.insert(argv.end(), {"-fflags", "+sortdts"});
    argv.insert(argv.end(), {"-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
    const CommandResult r = RunCommand(argv);
    if (err) *err = r.err;
    // ffmpeg prints MD5= followed by 32 hex digits; the substring drops the line end.
    const size_t at = r.out.find("MD5=");
    if (r.exitCode != 0 || at == std::string::npos) return std::string();
    return r.out.substr(at + 4, 32);
}

std::vector<std::string> RiffChunk::ChildNames() const {
    std::vector<std::string> names;
    for (const RiffChunk& c : children) names.push_back(c.Name());
    return names;
}

// n counts matches alone, as n-- runs just when the name fits: n = 1 gives the second child of
// that name. The pointer is into children and lasts while that vector is unchanged.
const RiffChunk* RiffChunk::Find(const std::string& name, int n) const {
    for (const RiffChunk& c : children) {
        if (c.Name() == name && n-- == 0) return &c;
    }
    return nullptr;
}

namespace {

struct RiffReader {
    FILE* file = nullptr;
    uint64_t size = 0;

    bool ReadAt(uint64_t at, void* to, size_t n) {
        if (at + n > size || fseeko(file, off_t(at), SEEK_SET) != 0) return false;
        return fread(to, 1, n, file) == n;
    }

    // Chunks from start up to end; false when one ran past the end.
    bool Walk(uint64_t start, uint64_t end, std::vector<RiffChunk>& out) {
        uint64_t at = start;
        while (at + 8 <= end) {
            uint8_t head[12];
            if (!ReadAt(at, head, 8)) return false;
            RiffChunk chunk;
            chunk.id.assign(reinterpret_cast<char*>(head), 4);
            std::memcpy(&chunk.size, head + 4, 4);
            chunk.offset = at;
            // Summed in 64 bits, so a size near 4 GiB does not wrap.
            const uint64_t dataEnd = at + 8 + chunk.size;
            const bool list = chunk.id == "RIFF" || chunk.id == "LIST";
            if (list && ReadAt(at + 8, head + 8, 4)) chunk.listType.assign(reinterpret_cast<char*>(head + 8), 4);
            bool whole = dataEnd <= end;
            // Children start after the list type, hence 12. The call stands left of && so that a
            // cut list is still walked: a stored size of 2000 in a 1000-byte file yields the
            // children up to 1000, then false.
            if (list) whole = Walk(at + 12, std::min(dataEnd, end), chunk.children) && whole;
            out.push_back(std::move(chunk));
            if (!whole) return false;
            // Chunks start at even offsets: one at 12 with size 5 ends at 25, and the next starts
            // at 26.
            at = dataEnd + (dataEnd & 1);
        }
        return true;
    }
};

}  // namespace

// Without bytes, just chunk headers and list types are read, which suits very large files. A file
// that cannot be opened gives an empty tree and leaves bytes untouched.
std::vector<RiffChunk> ReadRiffTree(const std::string& path, std::vector<uint8_t>* bytes) {
    std::vector<RiffChunk> top;
    RiffReader reader;
    reader.file = std::fopen(path.c_str(), "rb");
    if (!reader.file) return top;
    fseeko(reader.file, 0, SEEK_END);
    reader.size = uint64_t(ftello(reader.file));
    reader.Walk(0, reader.size, top);
    if (bytes) {
        bytes->resize(reader.size);
        if (!reader.ReadAt(0, bytes->data(), reader.size)) bytes->clear();
    }
    std::fclose(reader.file);
    return top;
}

// Past the end the answer is 0, which a caller cannot tell from a stored zero.
uint16_t Le16(const std::vector<uint8_t>& b, uint64_t at) {
    return at + 2 <= b.size() ? LoadLe16(&b[at]) : 0;
}

uint32_t Le32(const std::vector<uint8_t>& b, uint64_t at) {
    return at + 4 <= b.size() ? LoadLe32(&b[at]) : 0;
}

// Each half is checked on its own: with four bytes left, the low half is real and the high half is
// 0.
uint64_t Le64(const std::vector<uint8_t>& b, uint64_t at) {
    return uint64_t(Le32(b, at)) | uint64_t(Le32(b, at + 4)) << 32;
}

std::string Text4(const std::vector<uint8_t>& b, uint64_t at) {
    return at + 4 <= b.size() ? std::string(reinterpret_cast<const char*>(&b[at]), 4) : std::string();
}
