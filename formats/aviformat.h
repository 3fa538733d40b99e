// The records of an AVI file: chunk identifiers, the main, stream and format
// headers, the OpenDML indexes, and what a node keeps about a file while it
// writes or reads one.
//
// Identifiers and four-character codes are 32-bit numbers whose most
// significant byte is the first character ("RIFF" is 0x52494646); in the
// file they stand in character order. Every numeric field of the file is
// little-endian. AviBytes lays records out in that form.
#pragma once

#include "streams/records/datablip.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat_audio.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kAviRiff = StreamsFourccCode("RIFF");
constexpr uint32_t kAviList = StreamsFourccCode("LIST");
constexpr uint32_t kAviJunk = StreamsFourccCode("JUNK");
constexpr uint32_t kAviTypeAvi = StreamsFourccCode("AVI ");
constexpr uint32_t kAviTypeAvix = StreamsFourccCode("AVIX");
constexpr uint32_t kAviHdrl = StreamsFourccCode("hdrl");
constexpr uint32_t kAviAvih = StreamsFourccCode("avih");
constexpr uint32_t kAviStrl = StreamsFourccCode("strl");
constexpr uint32_t kAviStrh = StreamsFourccCode("strh");
constexpr uint32_t kAviStrf = StreamsFourccCode("strf");
constexpr uint32_t kAviIndx = StreamsFourccCode("indx");
constexpr uint32_t kAviOdml = StreamsFourccCode("odml");
constexpr uint32_t kAviDmlh = StreamsFourccCode("dmlh");
constexpr uint32_t kAviInfo = StreamsFourccCode("INFO");
constexpr uint32_t kAviTdat = StreamsFourccCode("Tdat");
constexpr uint32_t kAviTcO = StreamsFourccCode("tc_O");
constexpr uint32_t kAviTcA = StreamsFourccCode("tc_A");
constexpr uint32_t kAviMovi = StreamsFourccCode("movi");
constexpr uint32_t kAviIdx1 = StreamsFourccCode("idx1");
constexpr uint32_t kAviVideoChunk = StreamsFourccCode("00dc");
constexpr uint32_t kAviAudioChunk = StreamsFourccCode("01wb");
// Other software reads these names, in this character order.
constexpr uint32_t kAviVideoIndex = StreamsFourccCode("00ix");
constexpr uint32_t kAviAudioIndex = StreamsFourccCode("01ix");
constexpr uint32_t kAviVids = StreamsFourccCode("vids");
constexpr uint32_t kAviAuds = StreamsFourccCode("auds");
constexpr uint32_t kAviIsft = StreamsFourccCode("ISFT");
constexpr uint32_t kAviIcop = StreamsFourccCode("ICOP");
constexpr uint32_t kAviIart = StreamsFourccCode("IART");

// "avih" dwFlags: the file has an index.
constexpr uint32_t kAviFlagHasIndex = 0x10;
// idx1 dwFlags of a key frame.
constexpr uint32_t kAviFlagKeyFrame = 0x10;

// "avih", 56 bytes.
struct AviMainHeader {
    static constexpr size_t kBytes = 56;
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t paddingGranularity = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t initialFrames = 0;
    uint32_t streams = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved[4] = {0, 0, 0, 0};
};

// "strh", 56 bytes.
struct AviStreamHeader {
    static constexpr size_t kBytes = 56;
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
    int16_t frame[4] = {0, 0, 0, 0};
};

// Video "strf" (BITMAPINFOHEADER), 40 bytes. A negative height marks rows
// stored top to bottom.
struct AviBitmapInfo {
    static constexpr size_t kBytes = 40;
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// Audio "strf" (WAVEFORMATEX), 18 bytes; the AVI writer stores the first
// 16, the WAV writer all 18. It is also the WAV file's "fmt " chunk. An
// extensible format (WAVEFORMATEXTENSIBLE) adds 22 bytes after cbSize whose
// sub-format names the samples in place of the format tag.
struct AviWaveFormat {
    static constexpr size_t kBytes = 18;
    static constexpr size_t kWrittenBytes = 16;
    static constexpr size_t kExtensionBytes = 22;
    static constexpr uint16_t kFormatPcm = 1;
    static constexpr uint16_t kFormatFloat = 3;
    static constexpr uint16_t kFormatExtensible = 0xFFFE;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
    // Read only when the format is extensible and its extension is there.
    bool extended = false;
    uint16_t validBitsPerSample = 0;
    uint32_t channelMask = 0;
    uint8_t subFormat[16] = {};
};

class MovReadCursor;

// Reads the format from the contents of a "fmt " chunk or an audio "strf"
// (a little-endian cursor over them). False when the 16 bytes of the fixed
// part are not there; cbSize and the extension are read when present.
bool AviReadWaveFormat(MovReadCursor& contents, AviWaveFormat* format);
// The code of the samples: the format tag, or for an extensible format the
// code of its sub-format; 0 for an extensible format without a readable
// sub-format of the standard form.
uint32_t AviWaveFormatCode(const AviWaveFormat& format);
// The audio format of the samples (little-endian, interleaved): integer PCM
// of 2, 3 or 4 bytes a sample or IEEE float of 4 or 8 bytes. Bytes per
// sample are nBlockAlign / nChannels and must be wBitsPerSample rounded up
// to whole bytes (20-bit audio in 3-byte containers is 3 bytes). Null when
// the samples are readable, else why not (for the log).
const char* AviAudioBaseOf(const AviWaveFormat& format, QOVAudioBase* audio);
// The format of integer PCM as the writers store it. False (format
// untouched) unless audio has channels, a sample rate and little-endian
// integer samples of 2, 3 or 4 bytes whose block and byte rate fit the
// format's fields.
bool AviWaveFormatForPcm(const QOVAudioBase& audio, AviWaveFormat* format);

struct AviSuperIndexEntry {
    uint64_t offset = 0;    // of the standard index chunk's identifier
    uint32_t size = 0;      // of that chunk, its 8-byte header included
    uint32_t duration = 0;
};

struct AviStandardIndexEntry {
    uint32_t offset = 0;    // of the chunk's data, from the index's base offset
    uint32_t size = 0;      // bit 31 set: not a key frame
};

struct AviFieldIndexEntry {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t offsetField2 = 0;
};

// An "indx" super index or a standard index chunk.
struct AviIndex {
    // Index types of bIndexType.
    static constexpr uint8_t kIndexOfIndexes = 0;
    static constexpr uint8_t kIndexOfChunks = 1;
    // Header bytes of each form, before the entries.
    static constexpr size_t kSuperHeaderBytes = 24;
    static constexpr size_t kStandardHeaderBytes = 24;
    static constexpr size_t kSuperEntryBytes = 16;
    static constexpr size_t kStandardEntryBytes = 8;

    uint16_t longsPerEntry = 0;
    uint8_t indexSubType = 0;
    uint8_t indexType = 0;
    uint32_t entriesInUse = 0;
    uint32_t chunkId = 0;
    uint64_t baseOffset = 0;
    std::vector<AviSuperIndexEntry> superEntries;
    // Filled only when reading.
    std::vector<AviStandardIndexEntry> standardEntries;
    std::vector<AviFieldIndexEntry> fieldEntries;
};

// One stream of the file.
struct AviStream {
    AviStreamHeader header;
    AviBitmapInfo video;
    AviWaveFormat audio;
    // Writing: this stream's super index; reading: the "indx" found.
    AviIndex index;
};

struct AviIdx1Entry {
    uint32_t ckid = 0;
    uint32_t flags = 0;
    // Writing: the absolute position of the chunk header; reading: the value
    // as stored.
    uint64_t offset = 0;
    uint32_t size = 0;
};

struct AviInfoTag {
    uint32_t fourcc = 0;
    std::string text;
};

struct AviChunkRef {
    uint64_t offset = 0;    // writing: absolute position of the chunk header
    uint32_t size = 0;      // data bytes
    // Writing: the frame number (video) or the audio stream's length in
    // sample frames before the chunk (audio).
    uint32_t position = 0;
};

// What the node keeps about the file it writes or reads.
struct AviFileState {
    AviMainHeader main;
    // "dmlh" dwTotalFrames; the other 61 words are 0.
    uint32_t dmlhTotalFrames = 0;
    std::vector<AviIdx1Entry> idx1;
    std::vector<AviInfoTag> infoTags;
    std::vector<AviChunkRef> videoChunks;
    std::vector<AviChunkRef> audioChunks;
    // Writing: just behind the current segment's "movi" list type.
    uint64_t moviPosition = 0;
    // Bytes in the current segment's "movi" list after its list type, and
    // the same of the first segment, kept while later segments are written.
    uint64_t moviBytes = 0;
    uint64_t firstMoviBytes = 0;
    // The "RIFF" identifier of the segment being written.
    uint64_t segmentStart = 0;
    std::string tcOText;
    std::string tcAText;
    // Audio records written since the last audio chunk.
    std::vector<std::unique_ptr<StreamsDataBlip>> pendingAudio;
};

// Builds the bytes of a chunk's data in file order.
class AviBytes {
public:
    void Fourcc(uint32_t code);
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U16(uint16_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void Zeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    // The text's bytes, then zeros up to size; cut to size when longer.
    void FixedText(const std::string& text, size_t size);
    void Text(const std::string& text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }

    // Overwrites four bytes at offset with a little-endian value.
    void SetU32At(size_t offset, uint32_t value);

    void Reserve(size_t bytes) { m_bytes.reserve(bytes); }
    const uint8_t* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

void AviPutMainHeader(AviBytes& out, const AviMainHeader& h);
void AviPutStreamHeader(AviBytes& out, const AviStreamHeader& h);
void AviPutBitmapInfo(AviBytes& out, const AviBitmapInfo& b);
// The first 16 bytes, and cbSize too when withCbSize (18 bytes).
void AviPutWaveFormat(AviBytes& out, const AviWaveFormat& w, bool withCbSize = false);
