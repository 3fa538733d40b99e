/*
 * Reads and writes PCM sound in RIFF and RF64 "WAVE" containers through the seek and buffer calls
 * of the base file class. On the write side the header goes out first with a size of 0, blocks are
 * appended behind it, and CloseWrite builds the same header again from the final m_dataSize. On
 * the read side OpenRead starts a recursive walk, in which ReadList bounds a list and ReadChunk
 * dispatches each chunk through kChunks, collecting into m_found, m_dataStart and m_dataSize. Read
 * then only hands those positions on. Both directions share m_dataStart and m_dataSize, so each
 * open resets them before use.
 */
#include "formats/streamsfilewav.h"

#include "formats/interleavedsound.h"
#include "formats/movreadparse.h"
#include "streams/records/datablip.h"
#include "system/byteorder.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr uint32_t kRf64 = StreamsFourccCode("RF64");
constexpr uint32_t kWave = StreamsFourccCode("WAVE");
constexpr uint32_t kFmt = StreamsFourccCode("fmt ");
constexpr uint32_t kData = StreamsFourccCode("data");
constexpr uint32_t kDs64 = StreamsFourccCode("ds64");
// A 32-bit size of this value stands for the size in "ds64" in an RF64
// file, and for "to the end of the file" in a RIFF file written by a
// streaming writer.
constexpr uint32_t kSizeUnknown = 0xFFFFFFFFu;
// Write, read, audio.
constexpr int32_t kWavFileFlags = 0x0B;
constexpr int64_t kRiffHeaderBytes = 12;
constexpr int64_t kChunkHeaderBytes = 8;
constexpr int64_t kListTypeBytes = 4;
// The RIFF size, data size and sample count, 8 bytes each. The 4-byte table count that WriteChunk
// adds after them, making 28, is not required when reading.
constexpr size_t kDs64FixedBytes = 24;

// The refusal text doubles as the verdict: null from AviAudioBaseOf means the format is accepted.
// found.format and haveFormat are set only after that, so a refused format is never left in found.
bool ParseFormat(MovReadCursor& c, StreamsFileWav::Found& found) {
    AviWaveFormat format;
    if (!AviReadWaveFormat(c, &format)) {
        found.refusal = "shorter than a wave format";
        return false;
    }
    QOVAudioBase audio;
    found.refusal = AviAudioBaseOf(format, &audio);
    if (found.refusal) return false;
    found.format = format;
    found.haveFormat = true;
    return true;
}

// Stores the sizes unchecked. ReadChunk compares ds64DataSize with the enclosing list before using
// it, and only when "data" carries the unknown size.
bool ParseDs64(MovReadCursor& c, StreamsFileWav::Found& found) {
    if (!c.Has(kDs64FixedBytes)) {
        found.refusal = "shorter than its three sizes";
        return false;
    }
    found.ds64RiffSize = c.U64();
    found.ds64DataSize = c.U64();
    found.ds64SampleCount = c.U64();
    found.haveDs64 = true;
    return true;
}

enum class ChunkKind : uint8_t {
    kList,    // list type, then chunks
    kParsed,  // contents read whole and parsed
    kData,    // located, not read
};

// The chunks the reader knows; every other one is stepped over.
struct ChunkRow {
    uint32_t identifier;
    ChunkKind kind;
    bool (*parse)(MovReadCursor& contents, StreamsFileWav::Found& found);
};

// A kParsed row needs a parse function; the other kinds are handled inside ReadChunk itself and
// leave it null. Identifiers must be unique, as FindChunk returns the first match.
constexpr ChunkRow kChunks[] = {
    {kAviList, ChunkKind::kList, nullptr},
    {kFmt, ChunkKind::kParsed, ParseFormat},
    {kDs64, ChunkKind::kParsed, ParseDs64},
    {kData, ChunkKind::kData, nullptr},
};

const ChunkRow* FindChunk(uint32_t identifier) {
    for (const ChunkRow& row : kChunks) {
        if (row.identifier == identifier) return &row;
    }
    return nullptr;
}

// Returned by value, so the c_str() Broken takes from the temporary stays valid until its Log call
// has finished.
std::string FourccText(uint32_t code) {
    char text[16] = "";
    FourccToText(code, text, sizeof text);
    return text;
}

}  // namespace

StreamsFileWav::StreamsFileWav() { SetName("StreamsFileWav"); }

void StreamsFileWav::AddCapabilities() {
    AppendFileType("wav", "WAV File", kWavFileFlags, nullptr);
    AppendToolkit("QOV WAV File Parser");
    AppendFormat(false, "wav", StreamsFourccCode("sowt"));
    AppendFormat(false, "wav", StreamsFourccCode("42ni"));
    AppendFormat(false, "wav", StreamsFourccCode("23ni"));
}

// With a limit of 100, 26 bytes of samples still give RIFF (74 + 26 = 100), while 27 need a pad
// byte, reach 102 and give RF64.
StreamsFileWav::StreamsFileWav(uint64_t sizeLimit) : StreamsFileWav() {
    m_sizeLimit = std::min(sizeLimit, kRiffSizeLimit);
}

// Closing has to happen here: once a base destructor runs, virtual calls no longer reach this
// class's CloseWrite.
StreamsFileWav::~StreamsFileWav() {
    if (m_isOpen) Close();
}

int StreamsFileWav::Open() { return OpenSequence(false); }

int StreamsFileWav::Close() {
    // Runs before the flags are cleared, because CloseWrite returns early without finishing the
    // header once m_writing is false.
    const int result = CloseSequence();
    m_reading = false;
    m_writing = false;
    return result;
}

int StreamsFileWav::Fail(int result) {
    if (result != STREAMS_OK && m_firstError == STREAMS_OK) m_firstError = result;
    return result;
}

// ---- Writing ----

bool StreamsFileWav::NeedsRf64() const {
    // The RIFF size leaves out its own 8-byte chunk header, so it is 74 + samples + pad. At the
    // full limit of 4294967295 the largest plain RIFF holds 4294967220 bytes of samples; one more
    // adds a pad byte too and passes the limit.
    const uint64_t riffSize = uint64_t(kDataOffset - kChunkHeaderBytes) + m_dataSize + (m_dataSize & 1);
    return riffSize > m_sizeLimit;
}

// Calls itself for the chunks inside the outer one. Each call derives the RIFF or RF64 choice from
// m_dataSize again, so the size must not change while a header is built.
void StreamsFileWav::WriteChunk(AviBytes& out, uint32_t identifier, uint32_t second) {
    const bool rf64 = NeedsRf64();
    const uint64_t pad = m_dataSize & 1;
    const uint64_t riffSize = uint64_t(kDataOffset - kChunkHeaderBytes) + m_dataSize + pad;
    out.Fourcc(identifier);
    switch (identifier) {
    case kAviRiff:
    case kRf64:
        out.U32(rf64 ? kSizeUnknown : uint32_t(riffSize));
        out.Fourcc(second);
        // Both variants have a body of 28 bytes, so the header is equally long either way and can
        // be rewritten as RF64 without moving samples: 12 + 36 + 26 + 8 = 82.
        WriteChunk(out, rf64 ? kDs64 : kAviJunk, kDs64Bytes);
        WriteChunk(out, kFmt, 0);
        WriteChunk(out, kData, 0);
        break;
    case kAviJunk:
        out.U32(second);
        out.Zeros(second);
        break;
    case kDs64: {
        const uint32_t block = m_format.blockAlign;
        out.U32(kDs64Bytes);
        out.U64(riffSize);
        out.U64(m_dataSize);
        out.U64(block ? m_dataSize / block : 0);
        out.U32(0);  // no table of other chunk sizes
        break;
    }
    case kFmt:
        out.U32(uint32_t(AviWaveFormat::kBytes));
        AviPutWaveFormat(out, m_format, true);
        break;
    case kData:
        // The data size excludes the pad byte, unlike the RIFF size. The cast loses nothing, since
        // data smaller than a fitting RIFF size fits as well.
        out.U32(rf64 ? kSizeUnknown : uint32_t(m_dataSize));
        break;
    default:
        out.U32(0);
        break;
    }
}

bool StreamsFileWav::WriteHeader() {
    AviBytes out;
    WriteChunk(out, NeedsRf64() ? kRf64 : kAviRiff, kWave);
    // Marked unknown first, so a failed seek or write leaves no stale position behind. After
    // success it is the header's length, which lets the first Write skip its seek.
    m_position = -1;
    if (Seek(true, 0) != kSeekOk || !WriteBuffer(out.Data(), int64_t(out.Size()), kSwapNone, false)) return false;
    m_position = int64_t(out.Size());
    return true;
}

int StreamsFileWav::OpenWrite() {
    m_reading = false;
    const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    AviWaveFormat pcm;
    if (!AviWaveFormatForPcm(audio, &pcm)) {
        Log("WAV: %d channels of %d bytes at %u Hz (float %d, big-endian %d) are no PCM a WAV file holds\n",
            audio.GetChannels(), audio.GetBytesPerSample(), unsigned(audio.GetSampleRate()), audio.GetFloat(),
            audio.GetBigEndian());
        return STREAMS_NOT_SUPPORTED;
    }
    m_format = pcm;
    m_dataStart = kDataOffset;
    m_dataSize = 0;
    m_tailDirty = false;
    m_firstError = STREAMS_OK;
    if (!WriteHeader()) return STREAMS_FILE_ERROR;
    m_writing = true;
    return STREAMS_OK;
}

int StreamsFileWav::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBlip")) return StreamsFile::Write(record);
    if (!m_writing) return STREAMS_NOT_SUPPORTED;
    auto* blip = static_cast<StreamsDataBlip*>(record);
    const int64_t bytes = blip->GetSamplesSize();
    if (bytes <= 0) return STREAMS_OK;
    // The end is computed from m_dataSize, which counts completed blocks only. If a 400-byte block
    // fails after 1000 good bytes, the next one seeks back to 1082 and overwrites the remains.
    const int64_t end = kDataOffset + int64_t(m_dataSize);
    if (m_position != end) {
        if (Seek(true, end) != kSeekOk) {
            m_position = -1;
            return Fail(STREAMS_NOT_SUPPORTED);
        }
        m_position = end;
    }
    if (!WriteBuffer(blip->GetSamples(), bytes, kSwapNone, false)) {
        // Part of it may be on the disk: the next block goes over it.
        m_position = -1;
        m_tailDirty = true;
        return Fail(STREAMS_NOT_SUPPORTED);
    }
    // Advanced only after the whole block is written; size and position move together, so
    // consecutive blocks need no seek.
    m_dataSize += uint64_t(bytes);
    m_position += bytes;
    return STREAMS_OK;
}

// The pad goes out before the header, and the cut comes after both. With 5 bytes of samples,
// dataEnd is 87, the pad sits at 87 and fileEnd is 88. A second call writes nothing and repeats
// the first error.
int StreamsFileWav::CloseWrite() {
    if (!m_writing) return m_firstError;
    m_writing = false;
    int result = STREAMS_OK;
    const int64_t dataEnd = kDataOffset + int64_t(m_dataSize);
    const int64_t fileEnd = dataEnd + int64_t(m_dataSize & 1);
    if (m_dataSize & 1) {
        const uint8_t pad = 0;
        if (Seek(true, dataEnd) != kSeekOk || !WriteBuffer(&pad, 1, kSwapNone, false)) result = STREAMS_FILE_ERROR;
    }
    if (!WriteHeader()) result = STREAMS_FILE_ERROR;
    if (result == STREAMS_OK && m_tailDirty) {
        // A failed block left bytes behind the samples; nothing may follow
        // them. Buffered files are cut here, unbuffered ones when they close.
        if (CutFileAt(fileEnd) != STREAMS_OK) result = STREAMS_FILE_ERROR;
    }
    // WriteHeader left the file position just behind the header, so it is moved back to the true
    // end.
    if (Seek(true, fileEnd) != kSeekOk) result = STREAMS_FILE_ERROR;
    // An earlier failed Write keeps priority: its code is returned even when everything here
    // succeeded.
    Fail(result);
    return m_firstError;
}

// ---- Reading ----

bool StreamsFileWav::Broken(const char* why, uint32_t identifier) {
    // m_walkPosition still holds the start of the current chunk, because ReadChunk advances it
    // only at its end. An identifier of 0 is passed where no header has been read.
    Log("WAV: chunk \"%s\" at %lld: %s\n", FourccText(identifier).c_str(), static_cast<long long>(m_walkPosition),
        why);
    m_walkBroken = true;
    return false;
}

bool StreamsFileWav::ParseChunk(uint32_t identifier, int64_t body, int64_t bytes) {
    const ChunkRow* row = FindChunk(identifier);
    if (!row || !row->parse) return true;
    if (bytes > kMaxParsedChunk) return Broken("far larger than such a chunk is", identifier);
    // At least one byte is allocated, so an empty chunk still gets a real buffer and is refused by
    // its parser as too short.
    std::unique_ptr<uint8_t[]> contents(new (std::nothrow) uint8_t[size_t(std::max<int64_t>(bytes, 1))]);
    if (!contents) return Broken("no memory for its contents", identifier);
    if (Seek(true, body) != kSeekOk || !ReadBuffer(contents.get(), bytes, kSwapNone)) {
        return Broken("its contents could not be read", identifier);
    }
    MovReadCursor cursor(contents.get(), size_t(bytes), MovReadCursor::Order::kLittleEndian);
    // Cleared so that a parser failing without a text does not report the reason of an earlier
    // chunk.
    m_found.refusal = nullptr;
    if (!row->parse(cursor, m_found)) return Broken(m_found.refusal ? m_found.refusal : "unreadable", identifier);
    return true;
}

// Narrows m_walkLimit to this list and restores the outer limit afterwards, on failure too. A
// nested call also moves m_walkPosition; the ReadChunk that made it sets the position past the
// list when the walk goes on.
bool StreamsFileWav::ReadList(int64_t begin, int64_t end, uint32_t listType, int depth) {
    const int64_t limit = m_walkLimit;
    m_walkLimit = end;
    m_walkPosition = begin;
    bool goOn = true;
    while (goOn && m_walkPosition < end) goOn = ReadChunk(listType, depth);
    m_walkLimit = limit;
    return goOn;
}

bool StreamsFileWav::ReadChunk(uint32_t, int depth) {
    const int64_t start = m_walkPosition;
    const int64_t limit = m_walkLimit;
    // Fewer bytes than a chunk header: padding at the end of a list.
    if (limit - start < kChunkHeaderBytes) {
        m_walkPosition = limit;
        return true;
    }
    // Counted across all nesting levels. Even an empty chunk moves the walk by 8 bytes, so it
    // cannot stand still.
    if (++m_chunksSeen > kMaxChunks) return Broken("too many chunks before the samples", 0);
    uint8_t header[kChunkHeaderBytes];
    if (Seek(true, start) != kSeekOk || !ReadBuffer(header, sizeof header, kSwapNone)) {
        return Broken("its header could not be read", 0);
    }
    const uint32_t identifier = LoadBe32(header);
    const uint32_t size = LoadLe32(header + 4);
    const int64_t body = start + kChunkHeaderBytes;
    uint64_t bytes = size;
    const ChunkRow* row = FindChunk(identifier);
    if (row && row->kind == ChunkKind::kData && size == kSizeUnknown) {
        if (m_rf64) {
            if (!m_found.haveDs64) {
                return Broken("its size is in a \"ds64\" chunk the file does not have first", identifier);
            }
            bytes = m_found.ds64DataSize;
        } else {
            // A writer that could not go back (FFmpeg into a pipe) leaves
            // the size unknown: the samples run to the end.
            bytes = uint64_t(limit - body);
        }
    }
    // Compared unsigned and before any addition, so a huge 64-bit size from "ds64" cannot overflow
    // the position. limit - body is not negative here, as a full chunk header fitted.
    if (bytes > uint64_t(limit - body)) {
        // A chunk of no interest that runs past the end ends the walk; one
        // the reader needs is broken.
        if (!row) return false;
        return Broken("runs past the end of the list or the file that holds it", identifier);
    }
    // Chunks start on even offsets from their list: a 5-byte body at 100 puts the next chunk at
    // 106. If the last pad byte is absent, next lies one past the limit and ReadList simply stops.
    const int64_t next = body + int64_t(bytes) + int64_t(bytes & 1);

    if (row) {
        switch (row->kind) {
        case ChunkKind::kList: {
            if (bytes < uint64_t(kListTypeBytes)) return Broken("a list without a list type", identifier);
            uint8_t type[kListTypeBytes];
            if (Seek(true, body) != kSeekOk || !ReadBuffer(type, sizeof type, kSwapNone)) {
                return Broken("its list type could not be read", identifier);
            }
            // The top level counts as 1, so chunks are still read at level 8, and a list found
            // there is skipped by its size.
            if (depth >= kMaxDepth) {
                Log("WAV: a list nested deeper than %d levels at %lld stepped over\n", kMaxDepth,
                    static_cast<long long>(start));
            } else if (!ReadList(body + kListTypeBytes, body + int64_t(bytes), LoadBe32(type), depth + 1)) {
                return false;
            }
            break;
        }
        case ChunkKind::kParsed:
            if (!ParseChunk(identifier, body, int64_t(bytes))) return false;
            break;
        case ChunkKind::kData:
            // Only the place is noted. When "data" precedes "fmt ", the walk steps over the
            // samples and continues until the format turns up.
            m_dataStart = body;
            m_dataSize = bytes;
            m_haveData = true;
            break;
        }
    }
    m_walkPosition = next;
    // Nothing after the samples and the format is needed.
    return !(m_found.haveFormat && m_haveData);
}

int StreamsFileWav::OpenRead() {
    m_writing = false;
    m_reading = false;
    m_found = Found();
    m_haveData = false;
    m_dataStart = 0;
    m_dataSize = 0;
    m_chunksSeen = 0;
    m_walkBroken = false;
    m_fileSize = std::max<int64_t>(GetFileSize(), 0);

    uint8_t riff[kRiffHeaderBytes];
    if (m_fileSize < kRiffHeaderBytes || Seek(true, 0) != kSeekOk || !ReadBuffer(riff, sizeof riff, kSwapNone) ||
        (LoadBe32(riff) != kAviRiff && LoadBe32(riff) != kRf64) || LoadBe32(riff + 8) != kWave) {
        Log("WAV: not a RIFF or RF64 \"WAVE\" file\n");
        return STREAMS_BAD_DATA;
    }
    m_rf64 = LoadBe32(riff) == kRf64;
    // An RF64 file's own size is in "ds64"; its list runs to the end of the
    // file. A RIFF list ends where it says, or where the file does.
    const uint64_t declared = uint64_t(kChunkHeaderBytes) + LoadLe32(riff + 4);
    const int64_t end = m_rf64 ? m_fileSize : int64_t(std::min<uint64_t>(declared, uint64_t(m_fileSize)));
    m_walkLimit = end;
    // False alone is also the normal early end once format and samples are found, so only
    // m_walkBroken tells a real failure. An unknown chunk that overruns ends the walk too, and the
    // check below then decides.
    if (!ReadList(kRiffHeaderBytes, end, kWave, 1) && m_walkBroken) return STREAMS_BAD_DATA;
    if (!m_found.haveFormat || !m_haveData) {
        Log("WAV: no %s chunk\n", m_found.haveFormat ? "\"data\"" : "\"fmt \"");
        return STREAMS_BAD_DATA;
    }

    QOVAudioBase audio;
    // The result needs no check: ParseFormat accepted this same format before setting haveFormat.
    AviAudioBaseOf(m_found.format, &audio);
    m_audio = audio;
    const int64_t block = int64_t(audio.GetChannels()) * audio.GetBytesPerSample();
    StreamsFourcc code;
    code.SetAudio(audio.GetBytesPerSample(), audio.GetBigEndian(), audio.GetFloat());
    m_media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
    m_media.SetType64(StreamsDataMedia::AudioFormat, code.GetFourcc());
    // Counted in sample frames across all channels, rounding down: 1003 bytes of 16-bit stereo
    // have a block of 4 and give 250.
    m_media.SetType64(StreamsDataMedia::AudioSamples, int64_t(m_dataSize / uint64_t(block)));
    m_reading = true;
    return STREAMS_OK;
}

int StreamsFileWav::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBlip")) return StreamsFile::Read(record);
    if (!m_reading) return STREAMS_NOT_SUPPORTED;
    InterleavedSound sound;
    sound.audio = m_audio;
    sound.timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    sound.start = m_dataStart;
    sound.bytes = int64_t(m_dataSize);
    return ReadInterleavedSound(this, record, sound, STREAMS_NOT_SUPPORTED);
}
