// The reading side of the AVI node: the walk of the RIFF tree, the chunk
// tables built from the OpenDML indexes or "idx1", and the frame and sound
// reads.
#include "formats/interleavedsound.h"
#include "formats/movreadparse.h"
#include "formats/streamsfileavi.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/metadata.h"
#include "system/byteorder.h"
#include "system/mediaformat.h"
#include "system/timecode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// A chunk opens with a four-character identifier and a little-endian size that counts the contents
// only, so the contents begin 8 bytes after the chunk does.
constexpr int64_t kChunkHeaderBytes = 8;
// The list type is the first part of a list's contents and is counted in its size; the members
// begin 12 bytes after the start of the list.
constexpr int64_t kListTypeBytes = 4;
// A raster wider or taller than this is no video this reader plays.
constexpr uint32_t kMaxDimension = 32768;
// A standard index entry's size bit 31 marks a frame that is not a key frame.
constexpr uint32_t kIndexSizeMask = 0x7FFFFFFF;

// These three are the uncompressed layouts whose rows DescribeVideo takes as stored bottom up
// unless the bitmap height is negative.
constexpr uint32_t kBgr = StreamsFourccCode("BGR ");
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");
constexpr uint32_t kBgr24 = StreamsFourccCode("24BG");

// Chunk identifiers of "idx1" end in a two-character type after the
// two-digit stream number.
constexpr uint16_t kTypeDb = ('d' << 8) | 'b';
constexpr uint16_t kTypeDc = ('d' << 8) | 'c';
constexpr uint16_t kTypeIy = ('I' << 8) | 'Y';
constexpr uint16_t kTypeXx = ('x' << 8) | 'x';
constexpr uint16_t kTypeWb = ('w' << 8) | 'b';

std::string FourccText(uint32_t code) {
    char text[16] = "";
    FourccToText(code, text, sizeof text);
    return text;
}

// Loads the four characters big-endian whatever the cursor's order, so that the first one lands in
// the top byte as it does in the kAvi constants. U32 on the little-endian cursors used here would
// reverse them, and no comparison would match.
uint32_t Code(MovReadCursor& c) {
    uint8_t b[4] = {};
    c.Bytes(b, sizeof b);
    return LoadBe32(b);
}

// The stream number of a chunk identifier ("01wb" is 1), or -1.
int StreamNumberOf(uint32_t ckid) {
    // The digits sit in the upper two bytes: "12dc" gives tens 1 and ones 2, so 12. A character
    // below '0' gives a negative value and one above '9' a value over 9, and both are refused.
    const int tens = int(ckid >> 24) - '0';
    const int ones = int((ckid >> 16) & 0xFF) - '0';
    if (tens < 0 || tens > 9 || ones < 0 || ones > 9) return -1;
    return tens * 10 + ones;
}

// The stream number of an OpenDML index chunk ("ix01" or "01ix"), or -1.
int IndexStreamNumberOf(uint32_t id) {
    // The shift moves the digits of "ix01" into the upper half, where StreamNumberOf looks for
    // them; in "01ix" they are there already.
    if ((id >> 16) == (('i' << 8) | 'x')) return StreamNumberOf(id << 16);
    if ((id & 0xFFFF) == (('i' << 8) | 'x')) return StreamNumberOf(id);
    return -1;
}

// What a chunk parser reads into.
struct AviReadTarget {
    AviFileState* state;
    // The stream of the enclosing "strl" list, and null outside of one; a parser that fills a
    // stream must test it first.
    AviStream* stream;
    // Lets one parser serve several chunks: ParseTimecode picks its field by it, and ParseInfoTag
    // stores it with the text.
    uint32_t identifier;
    bool* haveMainHeader;
};

// Each answers null, or why the chunk cannot be read.
using AviChunkParser = const char* (*)(MovReadCursor& c, AviReadTarget& t);

// The 40 bytes asked for are the ten 32-bit fields read below. A second "avih" replaces the values
// of the first.
const char* ParseAvih(MovReadCursor& c, AviReadTarget& t) {
    // dwReserved may be missing; everything before it is needed.
    if (!c.Has(40)) return "shorter than a main header";
    AviMainHeader& h = t.state->main;
    h = AviMainHeader();
    h.microSecPerFrame = c.U32();
    h.maxBytesPerSec = c.U32();
    h.paddingGranularity = c.U32();
    h.flags = c.U32();
    h.totalFrames = c.U32();
    h.initialFrames = c.U32();
    h.streams = c.U32();
    h.suggestedBufferSize = c.U32();
    h.width = c.U32();
    h.height = c.U32();
    *t.haveMainHeader = true;
    return nullptr;
}

// The 48 bytes asked for are three fields of 4 bytes, two of 2 and eight more of 4. A refusal here
// breaks the walk, and with it the opening of the whole file.
const char* ParseStrh(MovReadCursor& c, AviReadTarget& t) {
    if (!t.stream) return "a stream header outside a stream list";
    // rcFrame is missing in some writers' files.
    if (!c.Has(48)) return "shorter than a stream header";
    AviStreamHeader& h = t.stream->header;
    h.fccType = Code(c);
    h.fccHandler = Code(c);
    h.flags = c.U32();
    h.priority = c.U16();
    h.language = c.U16();
    h.initialFrames = c.U32();
    h.scale = c.U32();
    h.rate = c.U32();
    h.start = c.U32();
    h.length = c.U32();
    h.suggestedBufferSize = c.U32();
    h.quality = c.U32();
    h.sampleSize = c.U32();
    if (c.Has(8)) {
        for (int16_t& v : h.frame) v = int16_t(c.U16());
    }
    return nullptr;
}

// What is read depends on the fccType that ParseStrh stored, so "strh" has to come before "strf"
// in its list. The format of a stream that is neither video nor sound is passed over.
const char* ParseStrf(MovReadCursor& c, AviReadTarget& t) {
    if (!t.stream) return "a stream format outside a stream list";
    if (t.stream->header.fccType == kAviVids) {
        if (!c.Has(AviBitmapInfo::kBytes)) return "shorter than a bitmap header";
        AviBitmapInfo& b = t.stream->video;
        b.size = c.U32();
        b.width = int32_t(c.U32());
        // Signed on purpose: a negative height marks rows stored top down. DescribeVideo takes the
        // absolute value for the raster and the sign for the row order.
        b.height = int32_t(c.U32());
        b.planes = c.U16();
        b.bitCount = c.U16();
        b.compression = Code(c);
        b.sizeImage = c.U32();
        b.xPelsPerMeter = int32_t(c.U32());
        b.yPelsPerMeter = int32_t(c.U32());
        b.clrUsed = c.U32();
        b.clrImportant = c.U32();
    } else if (t.stream->header.fccType == kAviAuds) {
        // A format too short to read leaves the stream without one: it is
        // then not read, and the rest of the file still is.
        if (!AviReadWaveFormat(c, &t.stream->audio)) t.stream->audio = AviWaveFormat();
    }
    return nullptr;
}

// Answers null even for an index it cannot use, since a bad one must not stop the walk. The stream
// is then left without super index entries, ReadOpenDmlIndex turns it down, and OpenRead falls
// back on "idx1".
const char* ParseIndx(MovReadCursor& c, AviReadTarget& t) {
    if (!t.stream) return nullptr;
    AviIndex& index = t.stream->index;
    index = AviIndex();
    if (!c.Has(AviIndex::kSuperHeaderBytes)) return nullptr;
    index.longsPerEntry = c.U16();
    index.indexSubType = c.U8();
    index.indexType = c.U8();
    index.entriesInUse = c.U32();
    index.chunkId = Code(c);
    if (index.indexType != AviIndex::kIndexOfIndexes) return nullptr;
    // Steps over the three reserved 32-bit fields that end the header, to the first entry.
    c.Skip(12);
    // The count may not claim more entries than the chunk holds.
    const size_t stride = size_t(index.longsPerEntry) * 4;
    // With longsPerEntry 4 the stride is 16 bytes; 800 bytes left then hold 50 entries, and a
    // count of 100 is refused. The stride is tested first, so that a stride of 0 never reaches the
    // division, and dividing avoids a product that could overflow.
    if (stride < AviIndex::kSuperEntryBytes || c.Remaining() / stride < index.entriesInUse) {
        index.entriesInUse = 0;
        return nullptr;
    }
    index.superEntries.reserve(index.entriesInUse);
    for (uint32_t i = 0; i < index.entriesInUse; ++i) {
        // Each entry is read through a cursor of its own while the outer one moves by the whole
        // stride, so entries wider than the 16 bytes used here stay in step.
        MovReadCursor entry(c.Here(), stride, MovReadCursor::Order::kLittleEndian);
        AviSuperIndexEntry e;
        e.offset = entry.U64();
        e.size = entry.U32();
        e.duration = entry.U32();
        index.superEntries.push_back(e);
        c.Skip(stride);
    }
    return nullptr;
}

// Keeps the entries of all streams as they stand. They are sorted into tables by ReadIdx1 after
// the walk, once the stream numbers and the "movi" position are known. A tail shorter than 16
// bytes is ignored, and a later "idx1" replaces an earlier one.
const char* ParseIdx1(MovReadCursor& c, AviReadTarget& t) {
    std::vector<AviIdx1Entry>& entries = t.state->idx1;
    entries.clear();
    entries.reserve(c.Remaining() / 16);
    while (c.Has(16)) {
        AviIdx1Entry e;
        e.ckid = Code(c);
        e.flags = c.U32();
        e.offset = c.U32();
        e.size = c.U32();
        entries.push_back(e);
    }
    return nullptr;
}

// This count spans all RIFF segments, while the one in "avih" may cover the first segment only;
// DescribeVideo prefers it for a file read through OpenDML indexes.
const char* ParseDmlh(MovReadCursor& c, AviReadTarget& t) {
    if (c.Has(4)) t.state->dmlhTotalFrames = c.U32();
    return nullptr;
}

// The text ends at its first zero byte or, if it has none, at the end of the chunk, so a missing
// terminator does not lead past the buffer.
std::string TextOf(MovReadCursor& c) {
    const auto* begin = reinterpret_cast<const char*>(c.Here());
    const size_t size = c.Remaining();
    return std::string(begin, strnlen(begin, size));
}

// A chunk longer than the limit is ignored rather than refused, so an odd timecode does not keep
// the file from opening.
const char* ParseTimecode(MovReadCursor& c, AviReadTarget& t) {
    if (c.Remaining() > StreamsFileAvi::kTimecodeTextBytes) return nullptr;
    (t.identifier == kAviTcO ? t.state->tcOText : t.state->tcAText) = TextOf(c);
    return nullptr;
}

// Tags without text are dropped. Repeated ones are all kept, in file order.
const char* ParseInfoTag(MovReadCursor& c, AviReadTarget& t) {
    std::string text = TextOf(c);
    if (!text.empty()) t.state->infoTags.push_back(AviInfoTag{t.identifier, std::move(text)});
    return nullptr;
}

enum class AviChunkKind : uint8_t {
    kParsed,  // contents read whole (at most the row's limit) and parsed
    kText,    // the first kMaxInfoText bytes read and parsed
};

// Ties an identifier to how much of the chunk ReadLeaf loads and to the parser that receives it. A
// further leaf chunk needs a row in kChunks and, if no present one fits, a parser.
struct AviChunkRow {
    uint32_t identifier;
    AviChunkKind kind;
    bool anySize;  // bounded by the file only, not by kMaxHeaderChunk
    AviChunkParser parse;
};

// The leaf chunks the reader knows; every other one is stepped over.
constexpr AviChunkRow kChunks[] = {
    {kAviAvih, AviChunkKind::kParsed, false, ParseAvih},
    {kAviStrh, AviChunkKind::kParsed, false, ParseStrh},
    {kAviStrf, AviChunkKind::kParsed, false, ParseStrf},
    {kAviIndx, AviChunkKind::kParsed, true, ParseIndx},
    {kAviIdx1, AviChunkKind::kParsed, true, ParseIdx1},
    {kAviDmlh, AviChunkKind::kParsed, false, ParseDmlh},
    {kAviTcO, AviChunkKind::kParsed, false, ParseTimecode},
    {kAviTcA, AviChunkKind::kParsed, false, ParseTimecode},
    {StreamsFourccCode("IART"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("ICMT"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("ICOP"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("ICRD"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("IGNR"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("ILNG"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("INAM"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("IPRD"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("IPRT"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("ISFT"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("ITCH"), AviChunkKind::kText, false, ParseInfoTag},
    {StreamsFourccCode("strn"), AviChunkKind::kText, false, ParseInfoTag},
};

const AviChunkRow* FindChunk(uint32_t identifier) {
    for (const AviChunkRow& row : kChunks) {
        if (row.identifier == identifier) return &row;
    }
    return nullptr;
}

// Lists whose members are read; "strl" starts a stream, "movi" is located.
constexpr uint32_t kReadLists[] = {kAviTypeAvi, kAviTypeAvix, kAviHdrl, kAviOdml, kAviInfo, kAviTdat, kAviStrl};

bool IsReadList(uint32_t type) { return std::find(std::begin(kReadLists), std::end(kReadLists), type) != std::end(kReadLists); }

}  // namespace

// Answers false so that callers can return its result directly. The flag it sets is what tells a
// damaged file from an ordinary end of a list, as both come back from ReadChunk as false. The
// position logged is that of the chunk at hand, because the walk moves on only when a chunk is
// finished.
bool StreamsFileAvi::Broken(const char* why, uint32_t identifier) {
    Log("AVI: chunk \"%s\" at %lld: %s\n", FourccText(identifier).c_str(), static_cast<long long>(m_walkPosition),
        why);
    m_walkBroken = true;
    return false;
}

// Reads the header at m_walkPosition, within the list that m_walkEnd bounds. It answers false
// without calling Broken, so a header that is cut off or unreadable ends the current list but does
// not fail the file. For a chunk that is no list, listType is 0.
bool StreamsFileAvi::ReadChunkHeader(uint32_t* identifier, uint32_t* size, uint32_t* listType) {
    uint8_t header[kChunkHeaderBytes + kListTypeBytes];
    if (m_walkEnd - m_walkPosition < kChunkHeaderBytes || Seek(true, m_walkPosition) != kSeekOk ||
        !ReadBuffer(header, kChunkHeaderBytes, kSwapNone)) {
        return false;
    }
    *identifier = LoadBe32(header);
    *size = LoadLe32(header + 4);
    *listType = 0;
    if (*identifier != kAviRiff && *identifier != kAviList) return true;
    // Reads on from where the first read left the file, so no seek may come between the two.
    if (*size < kListTypeBytes || m_walkEnd - m_walkPosition < kChunkHeaderBytes + kListTypeBytes ||
        !ReadBuffer(header + kChunkHeaderBytes, kListTypeBytes, kSwapNone)) {
        return false;
    }
    *listType = LoadBe32(header + kChunkHeaderBytes);
    return true;
}

// Walks the members between begin and end with m_walkEnd narrowed to this list, then gives the
// parent its own end back. m_walkPosition is not restored: the calling ReadChunk sets it to the
// chunk after the list. The answer is false only when the walk is broken.
bool StreamsFileAvi::ReadList(int64_t begin, int64_t end, int depth, AviStream* stream) {
    const int64_t outer = m_walkEnd;
    m_walkEnd = end;
    m_walkPosition = begin;
    bool goOn = true;
    while (goOn && m_walkPosition < end) goOn = ReadChunk(depth, stream);
    m_walkEnd = outer;
    // The end of a list is no reason to stop reading its parent.
    return goOn || !m_walkBroken;
}

// Handles one chunk and moves m_walkPosition past it. Lists go back through ReadList with a
// greater depth, other chunks to ReadLeaf. False means either that the list has ended or that the
// walk is broken, and m_walkBroken tells which.
bool StreamsFileAvi::ReadChunk(int depth, AviStream* stream) {
    const int64_t start = m_walkPosition;
    // The counter runs over the whole file, not over one list, and so bounds the work spent on a
    // file made of countless tiny chunks. No header has been read yet, hence the identifier 0.
    if (++m_chunksSeen > kMaxChunks) return Broken("too many header chunks", 0);
    uint32_t identifier = 0;
    uint32_t size = 0;
    uint32_t listType = 0;
    // Fewer bytes than a header, or none readable: the end of the list.
    if (!ReadChunkHeader(&identifier, &size, &listType)) return false;
    const int64_t body = start + kChunkHeaderBytes;
    const int64_t available = m_walkEnd - body;
    // Chunks are padded to an even length that their size does not count: a size of 5 puts the
    // next chunk 8 + 5 + 1 = 14 bytes after this one. The sum is 64 bits wide, so the largest
    // 32-bit size does not wrap.
    const int64_t next = body + int64_t(size) + int64_t(size & 1);

    // Only RIFF segments count at the top level; other data after the last segment ends the walk
    // without an error.
    if (depth == 0 && identifier != kAviRiff) return false;
    if (identifier == kAviRiff || identifier == kAviList) {
        // The position kept is that of the list type, from which "idx1" offsets count. Only the
        // first "movi" is kept, since later segments bring lists of their own.
        if (listType == kAviMovi) {
            // Its media chunks are found through the indexes. A capture cut
            // short leaves a "movi" list longer than the file.
            if (!m_moviFound) m_state->moviPosition = uint64_t(body);
            m_moviFound = true;
        } else if (IsReadList(listType) && (identifier == kAviList || depth == 0)) {
            // ReadList and ReadChunk call each other, so this limit is also what bounds the stack
            // they use.
            if (depth >= kMaxDepth) return Broken("lists nested too deep", listType);
            AviStream* inner = stream;
            if (listType == kAviStrl) {
                // Streams are stored in the order of their "strl" lists, so the place in m_streams
                // is the stream number that chunk identifiers carry. Skipping a list here would
                // shift the numbers of those after it.
                if (m_streamCount >= kMaxStreams) return Broken("more streams than a file may hold", listType);
                m_streams[m_streamCount] = std::make_unique<AviStream>();
                inner = m_streams[m_streamCount++].get();
            }
            // A list cut by the end of the file is read as far as it goes.
            const int64_t end = body + std::min<int64_t>(int64_t(size), available);
            // An ordinary end of the inner list comes back as true, so false here means a broken
            // walk and is passed up.
            if (!ReadList(body + kListTypeBytes, end, depth + 1, inner)) return false;
        }
    } else {
        if (int64_t(size) > available) return false;  // cut off: the walk ends here
        if (!ReadLeaf(identifier, body, size, stream)) return false;
    }
    m_walkPosition = next;
    return true;
}

// Loads a known chunk into memory and hands it to its parser. Unknown chunks count as success, and
// ReadChunk steps over them.
bool StreamsFileAvi::ReadLeaf(uint32_t identifier, int64_t body, uint32_t size, AviStream* stream) {
    const AviChunkRow* row = FindChunk(identifier);
    if (!row) return true;
    uint32_t bytes = size;
    // The cut comes before the size test below, so a very long text is shortened and not refused.
    if (row->kind == AviChunkKind::kText) bytes = std::min<uint32_t>(bytes, kMaxInfoText);
    if (!row->anySize && bytes > kMaxHeaderChunk) return Broken("far larger than such a chunk is", identifier);
    std::unique_ptr<uint8_t[]> contents(new (std::nothrow) uint8_t[std::max<uint32_t>(bytes, 1)]);
    if (!contents) return Broken("no memory for its contents", identifier);
    if (Seek(true, body) != kSeekOk || !ReadBuffer(contents.get(), bytes, kSwapNone)) {
        return Broken("its contents could not be read", identifier);
    }
    MovReadCursor cursor(contents.get(), bytes, MovReadCursor::Order::kLittleEndian);
    AviReadTarget target{m_state.get(), stream, identifier, &m_haveMainHeader};
    const char* refusal = row->parse(cursor, target);
    // A reason from the parser breaks the walk, and OpenRead then answers STREAMS_BAD_DATA.
    return refusal ? Broken(refusal, identifier) : true;
}

// Adds one chunk to a table, or answers false and leaves the table as it was. The size is compared
// with what the file has left after the offset, which cannot wrap: in a file of 1000 bytes, offset
// 900 with size 200 is refused, as 200 is more than 100.
bool StreamsFileAvi::AppendChunk(std::vector<AviChunkRef>* table, uint64_t offset, uint32_t size) {
    if (offset > uint64_t(m_readFileSize) || size > uint64_t(m_readFileSize) - offset) return false;
    // Sound positions run on without gaps: after chunks of 4000 and 6000 bytes the next one starts
    // at 10000. ReadAudio's binary search needs this rising order.
    const uint64_t position = table->empty() ? 0 : uint64_t(table->back().position) + table->back().size;
    AviChunkRef ref;
    ref.offset = offset;
    ref.size = size;
    // Video: the frame number; sound: the byte position in the stream. The
    // position field is 32 bits wide: sound past 4 GiB is not located.
    const bool video = table == &m_state->videoChunks;
    const uint64_t value = video ? table->size() : position;
    if (value > UINT32_MAX) return false;
    ref.position = uint32_t(value);
    table->push_back(ref);
    return true;
}

// Appends the chunks of one "ix" index at file position "at". On false, the entries added before
// the faulty one stay in the table.
bool StreamsFileAvi::ReadStandardIndex(uint64_t at, std::vector<AviChunkRef>* table) {
    constexpr size_t kHeader = kChunkHeaderBytes + AviIndex::kStandardHeaderBytes;
    uint8_t header[kHeader];
    if (at > uint64_t(m_readFileSize) || uint64_t(m_readFileSize) - at < kHeader || Seek(true, int64_t(at)) != kSeekOk ||
        !ReadBuffer(header, kHeader, kSwapNone)) {
        Log("AVI: the index chunk at %llu cannot be read\n", static_cast<unsigned long long>(at));
        return false;
    }
    const uint32_t id = LoadBe32(header);
    const uint32_t size = LoadLe32(header + 4);
    const uint16_t longsPerEntry = LoadLe16(header + 8);
    const uint8_t type = header[11];
    const uint32_t count = LoadLe32(header + 12);
    const uint64_t base = LoadLe64(header + 20);
    const size_t stride = size_t(longsPerEntry) * 4;
    // The contents counted on are the smaller of the declared size and what the file holds. The
    // subtraction cannot wrap, because a whole header was found to fit above. With a 24-byte index
    // header and 8-byte entries, 824 bytes of room hold (824 - 24) / 8 = 100 entries.
    const uint64_t room = std::min<uint64_t>(size, uint64_t(m_readFileSize) - at - kChunkHeaderBytes);
    if (IndexStreamNumberOf(id) < 0 || type != AviIndex::kIndexOfChunks || stride < AviIndex::kStandardEntryBytes ||
        room < AviIndex::kStandardHeaderBytes || (room - AviIndex::kStandardHeaderBytes) / stride < count) {
        Log("AVI: \"%s\" at %llu is no index of chunks its size holds\n", FourccText(id).c_str(),
            static_cast<unsigned long long>(at));
        return false;
    }
    // The count has been checked against the room by now, so a false one cannot ask for more
    // memory than the file has bytes.
    std::vector<uint8_t> entries(size_t(count) * stride);
    if (!ReadBuffer(entries.data(), int64_t(entries.size()), kSwapNone)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + size_t(i) * stride;
        // These offsets point at the data itself, not at a chunk header, so nothing is added for
        // the header as ReadIdx1 must do. The mask drops the key frame bit: 0x80001000 is a frame
        // of 4096 bytes.
        if (!AppendChunk(table, base + LoadLe32(e), LoadLe32(e + 4) & kIndexSizeMask)) {
            Log("AVI: the index chunk at %llu lists data past the end of the file\n",
                static_cast<unsigned long long>(at));
            return false;
        }
    }
    return true;
}

// True says that the stream has a super index, not that any chunk was found; callers look at the
// table for that.
bool StreamsFileAvi::ReadOpenDmlIndex(const AviStream& stream, std::vector<AviChunkRef>* table) {
    const AviIndex& index = stream.index;
    if (index.indexType != AviIndex::kIndexOfIndexes || index.superEntries.empty()) return false;
    for (const AviSuperIndexEntry& entry : index.superEntries) {
        // A table stops at the first index it cannot follow: later entries
        // would be numbered wrongly.
        if (!ReadStandardIndex(entry.offset, table)) break;
    }
    return true;
}

// Fills the wanted tables from "idx1" in one pass. A stream that is absent has the number -1,
// which an identifier without digits also yields, but its want flag is then false and nothing is
// added.
void StreamsFileAvi::ReadIdx1(int videoNumber, int audioNumber, bool wantVideo, bool wantAudio) {
    const std::vector<AviIdx1Entry>& entries = m_state->idx1;
    if (entries.empty()) return;
    // Offsets count from the "movi" list type; some writers store file
    // positions instead, which the first entry shows.
    const uint64_t base = entries.front().offset >= m_state->moviPosition ? 0 : m_state->moviPosition;
    // A table closes at the first entry AppendChunk refuses, since later chunks would get wrong
    // numbers or positions. The other table goes on filling.
    bool videoOpen = wantVideo;
    bool audioOpen = wantAudio;
    for (const AviIdx1Entry& e : entries) {
        const int number = StreamNumberOf(e.ckid);
        const uint16_t type = uint16_t(e.ckid & 0xFFFF);
        const bool isVideo = number == videoNumber && (type == kTypeDb || type == kTypeDc || type == kTypeIy ||
                                                       type == kTypeXx);
        const bool isAudio = number == audioNumber && type == kTypeWb;
        // An entry points at the chunk header, so 8 bytes lead on to the data. With "movi" at
        // 4000, an offset of 4 gives 4000 + 4 + 8 = 4012; a writer of file positions stores 4004,
        // the base is then 0, and the result is again 4012.
        const uint64_t data = base + e.offset + kChunkHeaderBytes;
        if (isVideo && videoOpen && !AppendChunk(&m_state->videoChunks, data, e.size)) videoOpen = false;
        if (isAudio && audioOpen && !AppendChunk(&m_state->audioChunks, data, e.size)) audioOpen = false;
    }
    if (wantVideo != videoOpen || wantAudio != audioOpen) Log("AVI: \"idx1\" lists data past the end of the file\n");
}

// Resets the state, walks the chunks, builds the tables and then fills m_media. The order matters:
// the tables need the stream numbers and the "movi" position from the walk, and DescribeSound
// needs to know whether there is video.
int StreamsFileAvi::OpenRead() {
    // Set again only at the very end, so after a failed opening Read refuses pictures and sound.
    m_reading = false;
    for (auto& stream : m_streams) stream.reset();
    m_streamCount = 0;
    m_state = std::make_unique<AviFileState>();
    m_readVideo = nullptr;
    m_readAudio = nullptr;
    m_readAudioBytes = 0;
    m_chunksSeen = 0;
    m_walkBroken = false;
    m_moviFound = false;
    m_haveMainHeader = false;
    m_readFileSize = std::max<int64_t>(GetFileSize(), 0);

    uint8_t riff[12];
    if (m_readFileSize < int64_t(sizeof riff) || Seek(true, 0) != kSeekOk ||
        !ReadBuffer(riff, sizeof riff, kSwapNone) || LoadBe32(riff) != kAviRiff || LoadBe32(riff + 8) != kAviTypeAvi) {
        Log("AVI: not a RIFF \"AVI \" file\n");
        return STREAMS_BAD_DATA;
    }
    // Each top-level chunk is a RIFF segment: "AVI ", then "AVIX".
    m_walkEnd = m_readFileSize;
    if (!ReadList(0, m_readFileSize, 0, nullptr) && m_walkBroken) return STREAMS_BAD_DATA;
    if (!m_haveMainHeader) {
        Log("AVI: no main header \"avih\"\n");
        return STREAMS_BAD_DATA;
    }

    AviStream* video = FindStream(0, kAviVids);
    AviStream* audio = FindStream(0, kAviAuds);
    if (audio) {
        QOVAudioBase base;
        // Sound in a format that cannot be read is logged and dropped, and the video of the file
        // stays readable.
        if (const char* why = AviAudioBaseOf(audio->audio, &base)) {
            Log("AVI: the sound (format 0x%04X) is not read: %s\n", unsigned(AviWaveFormatCode(audio->audio)), why);
            audio = nullptr;
        } else {
            m_readAudioBase = base;
        }
    }
    auto numberOf = [&](const AviStream* s) {
        for (int i = 0; i < m_streamCount; ++i) {
            if (m_streams[i].get() == s) return i;
        }
        return -1;
    };
    // True only if the OpenDML indexes gave at least one frame; DescribeVideo chooses the declared
    // frame count by it.
    const bool videoFromOpenDml = video && ReadOpenDmlIndex(*video, &m_state->videoChunks) &&
                                  !m_state->videoChunks.empty();
    if (audio) ReadOpenDmlIndex(*audio, &m_state->audioChunks);
    // "idx1" serves only a table that is still empty. One that was filled in part is kept as it
    // is, because adding the entries of "idx1" would list its first chunks twice.
    ReadIdx1(numberOf(video), numberOf(audio), video && m_state->videoChunks.empty(),
             audio && m_state->audioChunks.empty());

    // An empty video chunk stands for the frame before it, which it repeats
    // (other writers keep the sound's timing so).
    std::vector<AviChunkRef>& frames = m_state->videoChunks;
    // Going forward lets a run of empty chunks repeat the same frame: sizes 500, 0, 0 become 500,
    // 500, 500. An empty first chunk has nothing before it and stays empty.
    for (size_t n = 1; n < frames.size(); ++n) {
        if (frames[n].size == 0) {
            frames[n].offset = frames[n - 1].offset;
            frames[n].size = frames[n - 1].size;
        }
    }
    if (video && !frames.empty()) m_readVideo = video;
    if (audio && !m_state->audioChunks.empty()) m_readAudio = audio;
    if (m_readVideo) DescribeVideo(videoFromOpenDml);
    if (m_readAudio) DescribeSound();
    if (!m_readVideo && !m_readAudio) {
        Log("AVI: no frame and no sound located\n");
        return STREAMS_BAD_DATA;
    }
    if (m_readVideo && (m_media.GetType64(StreamsDataMedia::Width) > kMaxDimension ||
                        m_media.GetType64(StreamsDataMedia::Height) > kMaxDimension)) {
        Log("AVI: a raster of %lld x %lld is larger than any video\n",
            static_cast<long long>(m_media.GetType64(StreamsDataMedia::Width)),
            static_cast<long long>(m_media.GetType64(StreamsDataMedia::Height)));
        return STREAMS_BAD_DATA;
    }
    (void)ReadMetadata();

    int64_t start = 0;
    bool dropFrame = false;
    if (!m_state->tcOText.empty()) {
        // The text is counted at the media's frame rate, so this has to follow DescribeVideo or
        // DescribeSound, which set it.
        const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
        start = QOVTimeCode(m_state->tcOText.c_str(), timeBase).GetCount();
        dropFrame = QOVTimeCode2::IsDropFrameText(m_state->tcOText.c_str());
    }
    m_media.SetType64(StreamsDataMedia::Timecode, start);
    m_media.SetType64(StreamsDataMedia::DropFrame, dropFrame ? 1 : 0);
    m_reading = true;
    return STREAMS_OK;
}

void StreamsFileAvi::DescribeVideo(bool fromOpenDml) {
    const AviStream& s = *m_readVideo;
    const AviMainHeader& main = m_state->main;
    // The size in the main header goes first, and the stream's bitmap header fills in for a zero.
    // The height is widened before std::abs, as the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const int64_t width = main.width ? int64_t(main.width) : int64_t(s.video.width);
    const int64_t height = main.height ? int64_t(main.height) : std::abs(int64_t(s.video.height));
    uint32_t fourcc = s.video.compression;
    // A compression of 0 means plain RGB, whose layout follows from the bit count: 32 gives "BGRA"
    // and 24 gives "24BG". Other depths fall back on the handler code of the stream header.
    if (fourcc == 0) fourcc = s.video.bitCount == 32 ? kBgra : s.video.bitCount == 24 ? kBgr24 : 0;
    if (fourcc == 0) fourcc = s.header.fccHandler;
    // For the three BGR codes a positive height gives bottom up and a negative one top down.
    m_readBottomUp = (fourcc == kBgr || fourcc == kBgra || fourcc == kBgr24) != (s.video.height < 0);

    m_media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, int(width), int(height)));
    m_media.SetType64(StreamsDataMedia::Width, width);
    m_media.SetType64(StreamsDataMedia::Height, height);
    m_media.SetType64(StreamsDataMedia::VideoFormat, fourcc);
    // Keeps an out-of-range width from being narrowed to int for the row size, aspect and scan
    // mode. OpenRead refuses a raster that is too large only after this method has run.
    const bool sane = width > 0 && width <= kMaxDimension;
    m_media.SetType64(StreamsDataMedia::RowBytes, sane ? StreamsFourcc(fourcc).GetRowBytes(int(width)) : 0);

    // The header's count may be 0 when the writer could not go back.
    uint32_t declared = main.totalFrames;
    if (fromOpenDml) declared = m_state->dmlhTotalFrames ? m_state->dmlhTotalFrames : s.header.length;
    const int64_t located = int64_t(m_state->videoChunks.size());
    // The smaller count wins: 1000 declared and 950 located give 950. Frames is thus never more
    // than the table holds, which ReadVideo relies on when it indexes the table.
    m_media.SetType64(StreamsDataMedia::Frames, declared ? std::min<int64_t>(declared, located) : located);
    // The rate is a fraction, rate over scale: 30000 over 1001 is about 29.97 frames a second.
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(s.header.rate, s.header.scale));

    int horizontal = 1;
    int vertical = 1;
    if (!sane || height > kMaxDimension ||
        !GetRasterPixelAspect(int(width), int(height), &horizontal, &vertical, 0)) {
        horizontal = vertical = 1;
    }
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, horizontal, vertical));
    int mode = kScanProgressive;
    if (!sane || height > kMaxDimension || !GetRasterScanMode(fourcc, int(width), int(height), &mode)) {
        mode = kScanProgressive;
    }
    m_media.SetType64(StreamsDataMedia::FieldOrder, mode);
}

void StreamsFileAvi::DescribeSound() {
    for (const AviChunkRef& c : m_state->audioChunks) m_readAudioBytes += c.size;
    StreamsFourcc code;
    code.SetAudio(m_readAudioBase.GetBytesPerSample(), m_readAudioBase.GetBigEndian(), m_readAudioBase.GetFloat());
    m_media.SetTypeAudioBase(StreamsDataMedia::Audio, m_readAudioBase);
    m_media.SetType64(StreamsDataMedia::AudioFormat, code.GetFourcc());
    // One sample of all channels together: two channels of 2 bytes make 4, so 192000 bytes are
    // 48000 samples. A remainder smaller than a block is not counted.
    const int64_t block = int64_t(m_readAudioBase.GetChannels()) * m_readAudioBase.GetBytesPerSample();
    m_media.SetType64(StreamsDataMedia::AudioSamples, int64_t(m_readAudioBytes / uint64_t(block)));
    if (!m_readVideo) {
        // Sound alone is played against the default frame rate.
        const QOVTimeBase timeBase;
        m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, timeBase);
        const int64_t samples = int64_t(m_readAudioBytes / uint64_t(block));
        m_media.SetType64(StreamsDataMedia::Frames, WholeFramesOfSamples(m_readAudioBase, timeBase, samples));
    }
}

int StreamsFileAvi::ReadMetadata() {
    if (!m_state) return STREAMS_NO_ROOM;
    static const struct {
        uint32_t fourcc;
        int item;
    } kMap[] = {{kAviIcop, StreamsMetadata::kCopyright}, {kAviIart, StreamsMetadata::kAuthor}};
    StreamsMetadata metadata;
    bool found = false;
    for (const AviInfoTag& tag : m_state->infoTags) {
        for (const auto& m : kMap) {
            if (tag.fourcc != m.fourcc) continue;
            metadata.SetText(tag.text.c_str(), m.item);
            found = true;
        }
    }
    if (found) m_media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
    return STREAMS_OK;
}

// Records other than pictures and sound go to the base class, whether or not a file is open for
// reading. Running out of memory during a read comes back as a result code and not as an
// exception.
int StreamsFileAvi::Read(StreamsData* record) {
    const bool image = IsRecord(record, "StreamsDataVideoImage");
    if (!image && !IsRecord(record, "StreamsDataBlip")) return StreamsFile::Read(record);
    if (!m_reading) return STREAMS_NOT_SUPPORTED;
    try {
        return image ? ReadVideo(record) : ReadAudio(record);
    } catch (const std::bad_alloc&) {
        return STREAMS_NO_ROOM;
    }
}

int StreamsFileAvi::ReadVideo(StreamsData* image) {
    const int64_t n = image->GetType64(StreamsDataVideoImage::Frame);
    // The frame number is fetched before Stamp and put back after it, so the request survives
    // whatever Stamp does to the record's fields.
    image->Stamp();
    image->SetType64(StreamsDataVideoImage::Frame, n);
    if (!m_readVideo || n < 0 || n >= m_media.GetType64(StreamsDataMedia::Frames)) return STREAMS_NOT_SUPPORTED;
    const AviChunkRef& chunk = m_state->videoChunks[size_t(n)];
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    image->SetType64(StreamsDataVideoImage::Timecode, m_media.GetType64(StreamsDataMedia::Timecode) + n);
    image->SetType64(StreamsDataVideoImage::DropFrame, m_media.GetType64(StreamsDataMedia::DropFrame));

    const int64_t width = m_media.GetType64(StreamsDataMedia::Width);
    const int64_t height = m_media.GetType64(StreamsDataMedia::Height);
    const int64_t rowBytes = m_media.GetType64(StreamsDataMedia::RowBytes);
    // The buffer has to hold both the full raster and the stored chunk. With a raster of 6220800
    // bytes and a chunk of 6000000, the last 220800 bytes are zeroed below; a chunk larger than
    // the raster enlarges the buffer instead.
    const int64_t size = std::max<int64_t>(rowBytes * height, chunk.size);
    if (size <= 0) return STREAMS_NOT_SUPPORTED;
    if (image->SetType64(StreamsDataVideoImage::Size, size) != STREAMS_OK) return STREAMS_NO_ROOM;
    // Asked for only after the size is set, since the picture memory depends on it.
    auto* picture = reinterpret_cast<uint8_t*>(image->GetTypePointer(StreamsDataVideoImage::Picture));
    if (!picture) return STREAMS_NO_ROOM;
    if (Seek(true, int64_t(chunk.offset)) != kSeekOk || !ReadBuffer(picture, chunk.size, kSwapNone)) {
        return STREAMS_FILE_ERROR;
    }
    // A frame stored shorter than its raster is completed with zeros, never
    // with the bytes of the frame before.
    if (chunk.size < size) std::memset(picture + chunk.size, 0, size_t(size - chunk.size));

    image->SetType64(StreamsDataVideoImage::Width, width);
    image->SetType64(StreamsDataVideoImage::Height, height);
    image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image->SetType64(StreamsDataVideoImage::PixelFormat, m_media.GetType64(StreamsDataMedia::VideoFormat));
    image->SetType64(StreamsDataVideoImage::FieldOrder, m_media.GetType64(StreamsDataMedia::FieldOrder));
    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, m_media.GetTypeRect(StreamsDataMedia::PixelAspect));
    image->SetType64(StreamsDataVideoImage::BottomUp, m_readBottomUp ? 1 : 0);
    return STREAMS_OK;
}

int StreamsFileAvi::ReadAudio(StreamsData* blip) {
    const int64_t frame = blip->GetType64(StreamsDataBlip::Position);
    blip->Stamp();
    blip->SetType64(StreamsDataBlip::Position, frame);
    const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    // The format and time base are filled in before the first refusal, so the caller gets them
    // even when there is no sound for the frame.
    blip->SetTypeAudioBase(StreamsDataBlip::Audio, m_readAudioBase);
    blip->SetTypeTimeBase(StreamsDataBlip::TimeBase, timeBase);
    if (!m_readAudio || frame < 0) return STREAMS_NOT_SUPPORTED;

    const int64_t block = int64_t(m_readAudioBase.GetChannels()) * m_readAudioBase.GetBytesPerSample();
    const int64_t first = FirstSampleOfFrame(m_readAudioBase, timeBase, frame);
    const int64_t stored = int64_t(m_readAudioBytes / uint64_t(block));
    if (first < 0 || first >= stored) return STREAMS_NOT_SUPPORTED;
    // The sample count depends on the frame number, because a rate such as 30000 over 1001 does
    // not divide 48000 Hz evenly: 1601.6 samples a frame have to be spread over whole numbers.
    const int64_t total = int64_t(m_readAudioBase.GetSamplesForFrame(uint64_t(frame), timeBase)) * block;
    if (total > kMaxFrameSoundBytes) return STREAMS_NO_ROOM;
    if (blip->SetType64(StreamsDataBlip::Size, total) != STREAMS_OK) return STREAMS_NO_ROOM;
    auto* out = reinterpret_cast<uint8_t*>(blip->GetTypePointer(StreamsDataBlip::Samples));
    if (total == 0 || !out) return STREAMS_OK;
    // Silence comes first, so the part of the last frame that lies beyond the stored sound is not
    // left with old bytes.
    std::memset(out, 0, size_t(total));

    // The chunks that hold the frame's bytes: from the last one starting at
    // or before them.
    const std::vector<AviChunkRef>& chunks = m_state->audioChunks;
    // With 4-byte blocks, first sample 1601 and 1602 samples, the frame covers bytes 6404 to
    // 12812. If three chunks of 4000 bytes are stored, the end is cut to 12000. The search steps
    // back to the chunk at 4000, which gives 1596 bytes, and the next gives 4000; the last 812
    // bytes stay silent.
    uint64_t at = uint64_t(first * block);
    const uint64_t end = std::min<uint64_t>(at + uint64_t(total), m_readAudioBytes);
    auto it = std::upper_bound(chunks.begin(), chunks.end(), at,
                               [](uint64_t value, const AviChunkRef& c) { return value < c.position; });
    if (it != chunks.begin()) --it;
    for (; it != chunks.end() && at < end; ++it) {
        const uint64_t chunkEnd = uint64_t(it->position) + it->size;
        // Passes over a chunk that ends at or before the wanted byte, such as an empty one; the
        // subtraction below would otherwise wrap or give a piece of no length.
        if (chunkEnd <= at) continue;
        const uint64_t piece = std::min(end, chunkEnd) - at;
        // The distance into the chunk is added to its file offset, while the place in the output
        // counts from the frame's first byte. Both follow from "at", which moves on by each piece,
        // so a frame may span several chunks.
        if (Seek(true, int64_t(it->offset + (at - it->position))) != kSeekOk ||
            !ReadBuffer(out + (at - uint64_t(first * block)), int64_t(piece), kSwapNone)) {
            return STREAMS_FILE_ERROR;
        }
        at += piece;
    }
    return STREAMS_OK;
}
