/*
 * Lets a MOV writer node write into memory, and takes the resulting bytes apart for checking.
 * MemoryIo keeps one position for reads, writes and seeks, and can make seeks or writes fail on
 * request. ParseBoxes turns the bytes into a tree that FindBox and Children search. The Fill
 * functions prepare the records to write, with contents that follow from a seed, so a test can
 * produce the same bytes again to compare.
 */
#include "tests/formats/support/movwritesupport.h"

#include "formats/registerfilenodes.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/datamediafeatures.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "system/byteorder.h"
#include "system/widetext.h"
#include "tests/support/mediaprobe.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace movw {

namespace {

uint32_t Next(uint32_t& state) {
    // xorshift32: quick, and a different byte pattern for every seed.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void FillRandom(uint8_t* p, int64_t size, uint32_t seed) {
    // Adding 1 makes seed 0 start from 1, because xorshift never leaves a state of 0. The
    // multiplier spreads neighbouring seeds far apart.
    uint32_t state = seed * 2654435761u + 1;
    int64_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const uint32_t v = Next(state);
        std::memcpy(p + i, &v, 4);
    }
    for (; i < size; ++i) p[i] = uint8_t(Next(state));
}

// Only these types are searched for children. Others, such as "stsd", stay leaves, and a test
// reads their contents by offset.
bool IsContainer(uint32_t type) {
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl",
                                              "edts", "dinf", "gmhd", "tref"};
    const std::string text = TypeText(type);
    for (const char* c : kContainers) {
        if (text == c) return true;
    }
    return false;
}

}  // namespace

int MemoryIo::Set(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsIo::Set(record);
    const int64_t command = record->GetType64(StreamsDataControl::Command);
    const int64_t v = record->GetType64(StreamsDataControl::Argument);
    int64_t target = 0;
    switch (command) {
    case kCommandGoTo: target = v; break;
    case kCommandGoToRelative: target = m_position + v; break;
    case kCommandGoToFromEnd: target = int64_t(m_bytes.size()) + v; break;
    case kCommandQueryPosition: return record->SetType64(StreamsDataControl::Argument, m_position);
    case kCommandQuerySize: return record->SetType64(StreamsDataControl::Argument, int64_t(m_bytes.size()));
    default: return STREAMS_FILE_ERROR;
    }
    if (target < 0) return STREAMS_FILE_ERROR;
    // Only seeks with a valid target use up a failure; queries and negative targets do not. With 2
    // set, the next two such seeks fail without moving and the third works.
    if (m_seekFailures > 0) {
        --m_seekFailures;
        return STREAMS_FILE_ERROR;
    }
    m_position = target;
    return STREAMS_OK;
}

int MemoryIo::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsIo::Read(record);
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    const int64_t size = int64_t(m_bytes.size());
    // A position past the end makes the difference negative; the max turns that into 0 bytes,
    // which is answered as an error.
    const int64_t count = std::max<int64_t>(0, std::min(buffer->GetLength(), size - m_position));
    buffer->SetTransferred(count);
    if (count == 0) return STREAMS_FILE_ERROR;
    std::memcpy(buffer->GetPointer(), m_bytes.data() + m_position, size_t(count));
    m_position += count;
    return STREAMS_OK;
}

int MemoryIo::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsIo::Write(record);
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    // Counts failed attempts too, so once m_failAt is reached the later writes fail as well: with
    // 3, two writes reach the checks below and the rest are refused. A value of 0 turns this off.
    ++m_writes;
    buffer->SetTransferred(0);
    if (m_failAt != 0 && m_writes >= m_failAt) return STREAMS_FILE_ERROR;
    int64_t count = buffer->GetLength();
    // Acts like a full disk: with a limit of 100 and the position at 96, a write of 10 stores 4,
    // reports 4 and answers STREAMS_OK; the next one fails. A negative limit means none.
    if (m_limit >= 0) count = std::max<int64_t>(0, std::min(count, m_limit - m_position));
    if (count == 0) return STREAMS_FILE_ERROR;
    // Grows only when the write passes the end, so going back to patch a size keeps what follows.
    // A gap left by a seek past the end is filled with zeros.
    if (int64_t(m_bytes.size()) < m_position + count) m_bytes.resize(size_t(m_position + count));
    std::memcpy(m_bytes.data() + m_position, buffer->GetPointer(), size_t(count));
    m_position += count;
    buffer->SetTransferred(count);
    return STREAMS_OK;
}

// Reads the boxes in [begin, end), which must lie within bytes. A malformed size ends this level
// but keeps the boxes already found, so a test should also check that the boxes reach the end.
std::vector<Box> ParseBoxes(const std::vector<uint8_t>& bytes, size_t begin, size_t end) {
    std::vector<Box> boxes;
    size_t at = begin;
    while (at + 8 <= end) {
        Box box;
        box.offset = at;
        box.type = Be32(bytes, at + 4);
        uint64_t size = Be32(bytes, at);
        if (size == 1) {
            if (at + 16 > end) break;
            size = Be64(bytes, at + 8);
            box.headerBytes = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of the enclosing range.
            size = end - at;
        }
        if (size < box.headerBytes || size > end - at) break;
        box.size = size_t(size);
        if (IsContainer(box.type)) box.children = ParseBoxes(bytes, at + box.headerBytes, at + box.size);
        boxes.push_back(box);
        at += box.size;
    }
    return boxes;
}

// A part may carry an index from 0, so "moov/trak#1/mdia" looks in the second track. Each level
// settles on one box and does not try its siblings when a later part is missing. The result points
// into top; an empty path gives null.
const Box* FindBox(const std::vector<Box>& top, const std::string& path) {
    const std::vector<Box>* level = &top;
    const Box* found = nullptr;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        int index = 0;
        const size_t hash = part.find('#');
        if (hash != std::string::npos) {
            index = std::stoi(part.substr(hash + 1));
            part = part.substr(0, hash);
        }
        found = nullptr;
        for (const Box& b : *level) {
            // The index drops only on boxes of the right type, because the type is compared first.
            if (TypeText(b.type) == part && index-- == 0) {
                found = &b;
                break;
            }
        }
        if (!found) return nullptr;
        level = &found->children;
    }
    return found;
}

// The pointers lead into box.children and hold only while that tree is unchanged.
std::vector<const Box*> Children(const Box& box, uint32_t type) {
    std::vector<const Box*> out;
    for (const Box& b : box.children) {
        if (b.type == type) out.push_back(&b);
    }
    return out;
}

std::string TypeText(uint32_t type) {
    std::string s(4, ' ');
    // Takes the high byte first: 0x6D6F6F76 gives "moov".
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(type >> (24 - 8 * i));
    return s;
}

// Like the two wider readers below, gives 0 when the field would pass the end.
uint16_t Be16(const std::vector<uint8_t>& bytes, size_t offset) {
    return offset + 2 <= bytes.size() ? LoadBe16(bytes.data() + offset) : 0;
}

uint32_t Be32(const std::vector<uint8_t>& bytes, size_t offset) {
    return offset + 4 <= bytes.size() ? LoadBe32(bytes.data() + offset) : 0;
}

uint64_t Be64(const std::vector<uint8_t>& bytes, size_t offset) {
    return offset + 8 <= bytes.size() ? LoadBe64(bytes.data() + offset) : 0;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The request, the media description and the memory I/O node are all handed over before Open,
// whose answer is returned.
int MovWriter::Open(StreamsDataMedia& media) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath("memory.mov"));
    request.SetType64(StreamsDataFile::Write, 1);
    node->Set(&request);
    node->Set(&media);
    node->SetConnection(io.get(), StreamsFile::Connection::Io);
    return node->Open();
}

void FillFrame(StreamsDataVideoImage& image, uint32_t fourcc, int width, int height, const QOVTimeBase& rate,
               int64_t number, uint32_t seed) {
    const StreamsFourcc format(fourcc);
    const int rowBytes = format.GetRowBytes(width);
    image.SetType64(StreamsDataVideoImage::Width, width);
    image.SetType64(StreamsDataVideoImage::Height, height);
    image.SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
    image.SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image.SetType64(StreamsDataVideoImage::Frame, number);
    image.SetTypeTimeBase(StreamsDataVideoImage::FrameRate, rate);
    // Size is set before the picture is filled, since the fill covers as many bytes as
    // GetPictureSize reports.
    image.SetType64(StreamsDataVideoImage::Size, int64_t(rowBytes) * height);
    FillRandom(image.GetPicture(), image.GetPictureSize(), seed);
}

void FillBlip(StreamsDataBlip& blip, const QOVAudioBase& audio, int64_t position, int64_t count, uint32_t seed) {
    blip.SetTypeAudioBase(StreamsDataBlip::Audio, audio);
    blip.SetType64(StreamsDataBlip::Position, position);
    // count is per channel: 1920 samples of 2 channels at 3 bytes take 11520 bytes.
    blip.SetType64(StreamsDataBlip::Size, count * audio.GetChannels() * audio.GetBytesPerSample());
    FillRandom(blip.GetSamples(), blip.GetSamplesSize(), seed);
}

void FillCaption608(StreamsDataAncillary& record, int64_t frame, uint32_t pairs) {
    record.SetType64(StreamsDataAncillary::Frame, frame);
    record.SetType64(StreamsDataAncillary::Captions, int64_t(pairs));
}

void FillCaption708(StreamsDataAncillary& record, int64_t frame, const std::vector<uint8_t>& packet) {
    record.SetType64(StreamsDataAncillary::Frame, frame);
    // The length goes in before the bytes are copied; the packet must fit the record's raw area.
    record.SetType64(StreamsDataAncillary::RawSize, int64_t(packet.size()));
    std::memcpy(record.GetRaw(), packet.data(), packet.size());
}

// Copies the stream without decoding it, so the result shows the stored sample bytes; a failed run
// gives an empty vector.
std::vector<uint8_t> CopyStreamBytes(const std::string& path, const std::string& map, const std::string& format,
                                     std::string* err) {
    const CommandResult run = RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", map, "-c", "copy", "-f", format, "-"});
    if (err) *err = run.err;
    if (run.exitCode != 0) return {};
    return std::vector<uint8_t>(run.out.begin(), run.out.end());
}

}  // namespace movw
