/*
 * Parses the atoms of a MOV file from memory into a track or a movie record. A table gives for
 * each known type whether it contains other atoms, where it applies and which function reads it; a
 * lookup finds the row, a scope test tells whether it is parsed in the current place, and the
 * row's parser then reads the body. Parsers draw from a bounded cursor whose failed reads yield
 * zeros and mark it bad, so a run of fixed fields is checked once at its end. Order matters
 * between atoms: the handler sets the track's kind, on which the sample descriptions depend, and
 * the metadata keys must be in place before their items.
 */
#include "formats/movreadparse.h"

#include "formats/movatom.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kHandlerMedia = MovCode("mhlr");
constexpr uint32_t kAtomMeta = MovCode("meta");
constexpr uint32_t kAtomMoov = MovCode("moov");
// The fixed header of every sample description entry: size, data format,
// 6 reserved bytes, data reference index.
constexpr size_t kEntryHeaderBytes = 16;
// The header of a video entry up to the color table ID.
constexpr size_t kVideoEntryBytes = 86;

// A counted string (one length byte, then the characters), cut to the
// bytes there are: some writers store a terminated string instead.
std::string CountedString(MovReadCursor& c) {
    // Asking first instead of just drawing keeps the cursor good: a missing name is an empty
    // string, not a broken atom.
    if (!c.Has(1)) return std::string();
    size_t length = c.U8();
    if (length > c.Remaining()) length = c.Remaining();
    std::string text(reinterpret_cast<const char*>(c.Here()), length);
    c.Skip(length);
    return text;
}

// Entries of entryBytes each after a u32 count: false when the count claims
// more than the atom holds.
bool TableFits(MovReadCursor& c, uint32_t count, size_t entryBytes) {
    // The product is taken in 64 bits, as a large 32-bit count times the entry size would wrap in
    // 32. The test also bounds the vectors that the callers allocate by the bytes really there,
    // and the cursor is checked because a count that could not be read comes back as 0 and would
    // seem to fit.
    return c.Good() && uint64_t(count) * entryBytes <= c.Remaining();
}

bool ParseMovieHeader(MovReadCursor& c, MovMovie& m) {
    m.versionFlags = c.U32();
    // The version is the top byte of the word. Version 1 widens the two times and the duration to
    // 64 bits, while the time scale between them stays at 32; reading the wrong form would shift
    // every later field.
    if (m.versionFlags >> 24 == 1) {
        m.creationTime = c.U64();
        m.modificationTime = c.U64();
        m.timeScale = c.U32();
        m.duration = c.U64();
    } else {
        m.creationTime = c.U32();
        m.modificationTime = c.U32();
        m.timeScale = c.U32();
        m.duration = c.U32();
    }
    m.preferredRate = c.U32();
    m.preferredVolume = c.U16();
    // Reserved bytes between the volume and the matrix.
    c.Skip(10);
    c.Bytes(m.matrix, sizeof m.matrix);
    m.previewTime = c.U32();
    m.previewDuration = c.U32();
    m.posterTime = c.U32();
    m.selectionTime = c.U32();
    m.selectionDuration = c.U32();
    m.currentTime = c.U32();
    m.nextTrackId = c.U32();
    return c.Good();
}

bool ParseTrackHeader(MovReadCursor& c, MovTrackHeader& h) {
    h.versionFlags = c.U32();
    if (h.versionFlags >> 24 == 1) {
        h.creationTime = c.U64();
        h.modificationTime = c.U64();
        h.trackId = c.U32();
        // A reserved word lies between the track ID and the duration in both versions.
        c.Skip(4);
        h.duration = c.U64();
    } else {
        h.creationTime = c.U32();
        h.modificationTime = c.U32();
        h.trackId = c.U32();
        c.Skip(4);
        h.duration = c.U32();
    }
    c.Skip(8);
    h.layer = c.U16();
    h.alternateGroup = c.U16();
    h.volume = c.U16();
    c.Skip(2);
    c.Bytes(h.matrix, sizeof h.matrix);
    h.width = c.U32();
    h.height = c.U32();
    return c.Good();
}

bool ParseMediaHeader(MovReadCursor& c, MovMediaHeader& h) {
    h.versionFlags = c.U32();
    if (h.versionFlags >> 24 == 1) {
        h.creationTime = c.U64();
        h.modificationTime = c.U64();
        h.timeScale = c.U32();
        h.duration = c.U64();
    } else {
        h.creationTime = c.U32();
        h.modificationTime = c.U32();
        h.timeScale = c.U32();
        h.duration = c.U32();
    }
    h.language = c.U16();
    h.quality = c.U16();
    return c.Good();
}

bool ParseEditList(MovReadCursor& c, MovTrack& t) {
    const bool wide = c.U32() >> 24 == 1;
    const uint32_t count = c.U32();
    // An entry is 8 + 8 + 4 = 20 bytes in version 1 and 4 + 4 + 4 = 12 otherwise.
    if (!TableFits(c, count, wide ? 20 : 12)) return false;
    std::vector<MovEditEntry> list(count);
    for (MovEditEntry& e : list) {
        if (wide) {
            e.duration = int64_t(c.U64());
            e.mediaTime = int64_t(c.U64());
        } else {
            e.duration = c.U32();
            // The cast through a signed 32-bit value carries the sign over: 0xFFFFFFFF becomes -1,
            // the mark of an empty edit, and not 4294967295. The duration above is unsigned in
            // this form and is widened as it is.
            e.mediaTime = int32_t(c.U32());
        }
        e.rate = int32_t(c.U32());
    }
    // The track's list is replaced only when the new one was read, so a refused atom leaves the
    // old one as it was.
    t.editList.swap(list);
    return true;
}

// Reads the whole handler record first, even where it is not kept, so that a short one is reported
// as broken in each case. Only a handler that speaks for the media reaches the track, where its
// subtype becomes the kind that later selects how "stsd" entries are read.
bool ParseHandler(MovReadCursor& c, uint32_t parentType, MovTrack* t) {
    MovHandlerRecord h;
    h.versionFlags = c.U32();
    h.componentType = c.U32();
    h.componentSubtype = c.U32();
    h.manufacturer = c.U32();
    h.flags = c.U32();
    c.Bytes(h.flagsMask, sizeof h.flagsMask);
    if (!c.Good()) return false;
    h.name = CountedString(c);
    // The data handler and the handlers of metadata say nothing about the
    // track's kind.
    if (!t || parentType == kAtomMeta) return true;
    // Files of the ISO family leave the component type 0, so that value counts as a media handler
    // too.
    if (h.componentType != kHandlerMedia && h.componentType != 0) return true;
    t->kind = h.componentSubtype;
    t->handler = h;
    return true;
}

bool ParseGraphics(MovReadCursor& c, MovGraphicsHeader& g, bool withBalance) {
    g.versionFlags = c.U32();
    g.graphicsMode = c.U16();
    for (uint16_t& v : g.opColor) v = c.U16();
    // The "gmin" atom continues with a balance where "vmhd" ends; asking for it in "vmhd" would
    // run past the end and fail a sound atom.
    if (withBalance) g.balance = c.U16();
    return c.Good();
}

bool ParseTimecodeInfo(MovReadCursor& c, MovTimecodeMediaInfo& i) {
    i.versionFlags = c.U32();
    i.textFont = c.U16();
    i.textFace = c.U16();
    i.textSize = c.U16();
    c.Skip(2);
    for (uint16_t& v : i.textColor) v = c.U16();
    for (uint16_t& v : i.backgroundColor) v = c.U16();
    // The fixed fields must be complete; the font name after them may be cut or absent.
    if (!c.Good()) return false;
    i.fontName = CountedString(c);
    return true;
}

// "stts" and "ctts": runs of samples, each a count and one more u32.
template <typename Entry, typename Value>
bool ParseSampleRuns(MovReadCursor& c, std::vector<Entry>& table, Value Entry::*value) {
    c.Skip(4);
    const uint32_t count = c.U32();
    if (!TableFits(c, count, 8)) return false;
    std::vector<Entry> list(count);
    for (Entry& e : list) {
        e.count = c.U32();
        // The word is converted to the type of the field it goes to, so in a signed 32-bit field
        // 0xFFFFFFF6 is read as -10. The pointer to member lets both tables share this loop.
        e.*value = Value(c.U32());
    }
    table.swap(list);
    return true;
}

bool ParseTimeToSample(MovReadCursor& c, MovTrack& t) {
    return ParseSampleRuns(c, t.timeToSample, &MovTimeToSample::duration);
}

// Version 0 holds unsigned offsets, version 1 signed ones; writers put
// negative ones into version 0 too, so both are read as signed.
bool ParseCompositionOffsets(MovReadCursor& c, MovTrack& t) {
    return ParseSampleRuns(c, t.compositionOffsets, &MovCompositionOffset::offset);
}

bool ParseSampleToChunk(MovReadCursor& c, MovTrack& t) {
    c.Skip(4);
    const uint32_t count = c.U32();
    if (!TableFits(c, count, 12)) return false;
    std::vector<MovSampleToChunk> list(count);
    for (MovSampleToChunk& e : list) {
        e.firstChunk = c.U32();
        e.samplesPerChunk = c.U32();
        e.descriptionId = c.U32();
    }
    t.sampleToChunk.swap(list);
    return true;
}

bool ParseSampleSizes(MovReadCursor& c, MovTrack& t) {
    c.Skip(4);
    MovSampleSizes s;
    s.fixedSize = c.U32();
    const uint32_t count = c.U32();
    if (!c.Good()) return false;
    if (s.fixedSize != 0) {
        // With a fixed size the table has a single element, the number of samples: size 4 and
        // count 48000 give {48000}. Code that uses the sizes must therefore look at fixedSize
        // first. No entries follow in the file, so the count is not held against the remaining
        // bytes.
        s.sizes.assign(1, count);
    } else {
        if (!TableFits(c, count, 4)) return false;
        s.sizes.resize(count);
        for (uint32_t& v : s.sizes) v = c.U32();
    }
    t.sampleSizes = std::move(s);
    return true;
}

bool ParseChunkOffsets(MovReadCursor& c, MovTrack& t, bool wide) {
    c.Skip(4);
    const uint32_t count = c.U32();
    if (!TableFits(c, count, wide ? 8 : 4)) return false;
    std::vector<int64_t> list(count);
    // Clearing the top bit keeps a 64-bit offset from turning negative in the signed list; a
    // 32-bit one is widened without a sign.
    for (int64_t& v : list) v = wide ? int64_t(c.U64() & 0x7FFFFFFFFFFFFFFFull) : int64_t(c.U32());
    t.chunkOffsets.swap(list);
    return true;
}

bool ParseSyncSamples(MovReadCursor& c, MovTrack& t) {
    c.Skip(4);
    const uint32_t count = c.U32();
    if (!TableFits(c, count, 4)) return false;
    std::vector<uint32_t> list(count);
    for (uint32_t& v : list) v = c.U32();
    t.syncSamples.swap(list);
    return true;
}

bool ParseProfiles(MovReadCursor& c, MovTrack& t) {
    c.Skip(4);
    const uint32_t count = c.U32();
    if (!TableFits(c, count, 16)) return false;
    std::vector<MovProfileEntry> list(count);
    for (MovProfileEntry& e : list) {
        // The first word of each entry is not kept, but it is part of the 16 bytes checked above.
        c.Skip(4);
        e.partId = c.U32();
        e.featureCode = c.U32();
        e.featureValue = c.U32();
    }
    t.profiles.swap(list);
    return true;
}

// The atoms inside a sound entry: "wave" holds "frma" and "enda", which some
// writers also put straight into the entry.
void ParseSoundExtensions(MovReadCursor& c, MovSampleDescription& d, int depth) {
    MovInnerAtom a;
    // Depths 0 to 3 are read, which bounds the recursion however deep the "wave" atoms nest. The
    // nested calls fill the same description, so a value found later replaces an earlier one.
    while (depth < 4 && MovNextAtom(c, &a)) {
        MovReadCursor body(a.body, a.bodyBytes);
        if (a.type == MovCode("wave")) {
            ParseSoundExtensions(body, d, depth + 1);
        } else if (a.type == MovCode("frma") && body.Has(4)) {
            d.frmaFormat = body.U32();
        } else if (a.type == MovCode("enda") && body.Has(2)) {
            // The file's 0 means big-endian and is stored as 1, other values as 2. This leaves 0
            // in the description for "no such atom", which the caller tests.
            d.byteOrder = body.U16() == 0 ? 1 : 2;
        }
    }
}

// Reads the common start of a sound entry, then the fields of its version, and brings version 2
// into the form of the older ones: a 16-bit channel count, a sample size in bits and a 16.16 rate.
// The extension atoms begin where the version's fields end, so each branch must consume exactly
// its own.
bool ParseSoundEntry(MovReadCursor& c, MovSampleDescription& d) {
    d.version = c.U16();
    d.revision = c.U16();
    d.vendor = c.U32();
    if (d.version == 2) {
        c.Skip(8);   // 3, 16, -2, 0
        c.Skip(4);   // 65536
        c.Skip(4);   // size of the structure
        const uint64_t bits = c.U64();
        double rate = 0;
        // The rate is stored as a 64-bit floating-point number. Its bits are first read as an
        // integer, which puts the bytes into host order, and then copied over unchanged.
        std::memcpy(&rate, &bits, sizeof rate);
        const uint32_t channels = c.U32();
        c.Skip(4);   // 0x7F000000
        c.Skip(4);   // bits per channel
        const uint32_t flags = c.U32();
        const uint32_t bytesPerPacket = c.U32();
        c.Skip(4);   // frames per packet
        if (!c.Good()) return false;
        // More channels than the 16-bit field holds make no usable track.
        d.channels = channels <= 0xFFFF ? uint16_t(channels) : 0;
        // A packet is taken as one sample frame: 6 bytes for 2 channels give 6 x 8 / 2 = 24 bits.
        // A channel count of 0 must not reach the division.
        const uint64_t sampleBits = d.channels ? uint64_t(bytesPerPacket) * 8 / d.channels : 0;
        d.sampleSize = sampleBits <= 0xFFFF ? uint16_t(sampleBits) : 0;
        const double whole = std::isfinite(rate) && rate > 0 ? std::floor(rate) : 0;
        // The whole part goes into the upper 16 bits, so 48000 becomes 0xBB800000. Rates of 65536
        // and more do not fit there and give 0, as do negative, infinite and undefined ones.
        d.sampleRate = whole < 65536.0 ? uint32_t(whole) << 16 : 0;
        d.bytesPerPacket = bytesPerPacket;
        StreamsFourcc code(d.dataFormat);
        // Bit 1 of the flags says big-endian and bit 0 floating point. Both go into the code
        // together with the bytes per sample, so that later users can tell the sample layout from
        // dataFormat alone.
        code.SetAudio(int(d.sampleSize / 8), (flags & 2) ? 1 : 0, (flags & 1) ? 1 : 0);
        d.dataFormat = code.GetFourcc();
    } else {
        d.channels = c.U16();
        d.sampleSize = c.U16();
        d.compressionId = c.U16();
        d.packetSize = c.U16();
        d.sampleRate = c.U32();
        // Version 1 adds four words before the extensions; left unread, they would be taken for an
        // atom header.
        if (d.version == 1) {
            d.samplesPerPacket = c.U32();
            d.bytesPerPacket = c.U32();
            d.bytesPerFrame = c.U32();
            d.bytesPerSample = c.U32();
        }
        if (!c.Good()) return false;
    }
    ParseSoundExtensions(c, d, 0);
    // Applied after the walk, when both the format and the byte order are final.
    if (d.byteOrder != 0) d.dataFormat = MovAudioCodeWithByteOrder(d.dataFormat, d.byteOrder == 1);
    return true;
}

// The entry (its first 16 bytes already read by the caller) as the stored
// image description: the 86-byte header in host byte order with bytes 8 to
// 15 cleared, then the extension atoms as they are.
void KeepImageDescription(const uint8_t* entry, size_t size, MovTrack& t) {
    // A description over the limit is dropped whole, not cut, and the one from an earlier entry
    // goes with it.
    if (size > size_t(StreamsDataVideoImage::kMaxSideDataSize)) {
        t.storedImageDescription.clear();
        return;
    }
    t.storedImageDescription.assign(entry, entry + size);
    uint8_t* p = t.storedImageDescription.data();
    // Offset and length of each number in the header. Bytes 50 to 81 are missing here because they
    // hold the compressor name, whose characters must keep their order.
    static const struct {
        uint8_t offset;
        uint8_t bytes;
    } kFields[] = {{0, 4},  {4, 4},  {16, 2}, {18, 2}, {20, 4}, {24, 4}, {28, 4}, {32, 2},
                   {34, 2}, {36, 4}, {40, 4}, {44, 4}, {48, 2}, {82, 2}, {84, 2}};
    for (const auto& f : kFields) {
        // Reverses the field in place by swapping from both ends: for the 4 bytes at 36, first 36
        // with 39, then 37 with 38.
        for (int i = 0; i < f.bytes / 2; ++i) std::swap(p[f.offset + i], p[f.offset + f.bytes - 1 - i]);
    }
    // These are the six reserved bytes and the data reference index; the caller has already put
    // the index into the sample description.
    std::memset(p + 8, 0, 8);
}

bool ParseVideoEntry(MovReadCursor& c, const uint8_t* entry, size_t size, MovTrack& t) {
    // Besides rejecting a short entry, this keeps the swaps in KeepImageDescription inside the
    // copy, whose last number ends at byte 85.
    if (size < kVideoEntryBytes) return false;
    MovSampleDescription& d = t.sampleDescription;
    d.version = c.U16();
    d.revision = c.U16();
    d.vendor = c.U32();
    d.temporalQuality = c.U32();
    d.spatialQuality = c.U32();
    d.width = c.U16();
    d.height = c.U16();
    d.horizontalResolution = c.U32();
    d.verticalResolution = c.U32();
    d.dataSize = c.U32();
    d.frameCount = c.U16();
    c.Bytes(d.compressorName, sizeof d.compressorName);
    d.depth = c.U16();
    d.colorTableId = c.U16();
    if (!c.Good()) return false;
    // The raw entry is kept with its extensions, including those the loop below does not read.
    KeepImageDescription(entry, size, t);
    // A trailing 4-byte terminator is too short to be taken for an atom.
    MovInnerAtom a;
    while (MovNextAtom(c, &a)) {
        MovReadCursor body(a.body, a.bodyBytes);
        if (a.type == MovCode("fiel") && body.Has(2)) {
            d.fieldCount = body.U8();
            d.fieldOrdering = body.U8();
        } else if (a.type == MovCode("pasp") && body.Has(8)) {
            d.paspHorizontal = body.U32();
            d.paspVertical = body.U32();
        }
    }
    return true;
}

bool ParseTimecodeEntry(MovReadCursor& c, MovTrack& t) {
    MovTimecodeDescription tc;
    c.Skip(4);
    tc.flags = c.U32();
    tc.timeScale = c.U32();
    tc.frameDuration = c.U32();
    tc.numberOfFrames = c.U8();
    c.Skip(1);
    if (!c.Good()) return false;
    // Each entry of the atom adds a description to the list, in contrast to the sample
    // description, which holds the latest entry.
    t.timecodeDescriptions.push_back(tc);
    return true;
}

// Walks the entries by their stored sizes and hands each to the parser for the track's kind. The
// kind comes from the media handler, so that atom must have been parsed before this one; with a
// kind not named here, just the format and the reference index are kept.
bool ParseSampleDescriptions(MovReadCursor& c, MovTrack& t) {
    c.Skip(4);
    const uint32_t count = c.U32();
    if (!c.Good()) return false;
    // The count needs no check beforehand: each pass demands at least 16 bytes, so a count that is
    // too high ends in a refusal when the data runs out.
    for (uint32_t i = 0; i < count; ++i) {
        if (!c.Has(kEntryHeaderBytes)) return false;
        const uint8_t* entry = c.Here();
        const uint32_t size = LoadBe32(entry);
        // The minimum keeps the walk moving forward, and the maximum keeps the entry inside the
        // atom.
        if (size < kEntryHeaderBytes || size > c.Remaining()) return false;
        // With a cursor of its own, an entry's parser cannot read into the next entry.
        MovReadCursor e(entry, size);
        e.Skip(4);
        MovSampleDescription& d = t.sampleDescription;
        const uint32_t format = e.U32();
        e.Skip(6);
        const uint16_t reference = e.U16();
        bool ok = true;
        if (t.kind == kMovKindVideo) {
            // Starting from an empty description keeps values of an earlier entry, such as its
            // field order or byte order, from showing through. With several entries, the last one
            // stays.
            d = MovSampleDescription();
            d.dataFormat = format;
            d.dataReferenceIndex = reference;
            ok = ParseVideoEntry(e, entry, size, t);
        } else if (t.kind == kMovKindSound) {
            d = MovSampleDescription();
            d.dataFormat = format;
            d.dataReferenceIndex = reference;
            ok = ParseSoundEntry(e, d);
        } else if (t.kind == kMovKindTimecode) {
            d.dataFormat = format;
            d.dataReferenceIndex = reference;
            ok = ParseTimecodeEntry(e, t);
        } else {
            d.dataFormat = format;
            d.dataReferenceIndex = reference;
            if (t.kind == kMovKindCaptions) t.cea708 = format == MovCode("c708");
        }
        if (!ok) return false;
        // Moves on by the stored size, whatever part of the entry its parser used.
        c.Skip(size);
    }
    return true;
}

bool ParseKeys(MovReadCursor& c, MovMovie& m) {
    c.Skip(4);
    const uint32_t count = c.U32();
    // Each key takes at least its 8-byte size and namespace.
    if (!TableFits(c, count, 8)) return false;
    std::vector<MovMetadataKey> keys(count);
    for (MovMetadataKey& k : keys) {
        const uint32_t size = c.U32();
        k.keyNamespace = c.U32();
        // The size counts its own 8 bytes, so 34 leaves a name of 26 characters. Testing for less
        // than 8 first keeps the subtraction from wrapping to a huge length.
        if (!c.Good() || size < 8 || size - 8 > c.Remaining()) return false;
        k.name.assign(reinterpret_cast<const char*>(c.Here()), size - 8);
        c.Skip(size - 8);
    }
    m.metadataKeys.swap(keys);
    return true;
}

// Gives the keys read earlier their values. Items that come before any keys match none and are
// passed over, and a malformed item ends the walk without failing the atom.
bool ParseItems(MovReadCursor& c, MovMovie& m) {
    MovInnerAtom item;
    while (MovNextAtom(c, &item)) {
        // An item's type is the 1-based index of its key.
        if (item.type == 0 || item.type > m.metadataKeys.size()) continue;
        MovReadCursor inside(item.body, item.bodyBytes);
        MovInnerAtom data;
        while (MovNextAtom(inside, &data)) {
            if (data.type != MovCode("data") || data.bodyBytes < 8) continue;
            // The value starts after 8 bytes of type and locale, and is kept as raw bytes whatever
            // that type says. If an item holds several "data" atoms, the last one wins.
            m.metadataKeys[item.type - 1].value.assign(reinterpret_cast<const char*>(data.body) + 8,
                                                       data.bodyBytes - 8);
        }
    }
    return true;
}

}  // namespace

// The step on which all the reads rest. It takes all of the bytes or none: when they do not fit,
// the position stays, the cursor is marked bad and null tells the caller to answer zeros.
const uint8_t* MovReadCursor::Take(size_t count) {
    if (!Has(count)) {
        m_good = false;
        return nullptr;
    }
    const uint8_t* p = m_data + m_position;
    m_position += count;
    return p;
}

uint8_t MovReadCursor::U8() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
}

uint16_t MovReadCursor::U16() {
    const uint8_t* p = Take(2);
    return p ? Load16(p, m_bigEndian) : 0;
}

uint32_t MovReadCursor::U32() {
    const uint8_t* p = Take(4);
    return p ? Load32(p, m_bigEndian) : 0;
}

uint64_t MovReadCursor::U64() {
    const uint8_t* p = Take(8);
    return p ? Load64(p, m_bigEndian) : 0;
}

void MovReadCursor::Bytes(void* out, size_t count) {
    const uint8_t* p = Take(count);
    if (p) {
        std::memcpy(out, p, count);
    } else {
        // The output is filled even on failure, so that no caller is left with uninitialised
        // bytes.
        std::memset(out, 0, count);
    }
}

// A skip past the end marks the cursor like any failed read, which is how a short atom shows even
// when its fields are not kept.
void MovReadCursor::Skip(size_t count) { Take(count); }

// Steps to the next atom inside a body. The header is examined in place and the cursor moves only
// when the atom fits, so a false answer, at the end or at a malformed atom, neither moves it nor
// marks it bad. The body points into the cursor's own data and lives as long as that does.
bool MovNextAtom(MovReadCursor& cursor, MovInnerAtom* atom) {
    if (!cursor.Has(8)) return false;
    const uint8_t* p = cursor.Here();
    const size_t remaining = cursor.Remaining();
    uint64_t size = LoadBe32(p);
    size_t header = 8;
    // Size 1 means that a 64-bit size follows the type, making the header 16 bytes; size 0 means
    // that the atom takes all that remains.
    if (size == 1) {
        if (remaining < 16) return false;
        size = LoadBe64(p + 8);
        header = 16;
    } else if (size == 0) {
        size = remaining;
    }
    // Checked while still in 64 bits, before the casts below could cut the value. A size under the
    // header's would make the body length wrap; a size of 20 with a plain header leaves 12 bytes.
    if (size < header || size > remaining) return false;
    atom->type = LoadBe32(p + 4);
    atom->body = p + header;
    atom->bodyBytes = size_t(size) - header;
    cursor.Skip(size_t(size));
    return true;
}

namespace {

constexpr uint32_t kAtomGmhd = MovCode("gmhd");

// Parsers of the table's rows: the movie-level ones read into the movie
// when there is one, the track-level ones into the track.
template <bool (*Parse)(MovReadCursor&, MovMovie&)>
bool IntoMovie(MovReadCursor& c, uint32_t, MovTrack*, MovMovie* movie) {
    // Without a movie to fill, the atom counts as read, so the caller sees no error.
    return movie ? Parse(c, *movie) : true;
}

template <bool (*Parse)(MovReadCursor&, MovTrack&)>
bool IntoTrack(MovReadCursor& c, uint32_t, MovTrack* track, MovMovie*) {
    // The same holds for a track-level atom met without a track.
    return track ? Parse(c, *track) : true;
}

// Has its own adapter because it needs the parent type, which the templates above drop.
bool Handler(MovReadCursor& c, uint32_t parentType, MovTrack* track, MovMovie*) {
    return ParseHandler(c, parentType, track);
}

bool TrackHeader(MovReadCursor& c, MovTrack& t) { return ParseTrackHeader(c, t.tkhd); }
bool MediaHeader(MovReadCursor& c, MovTrack& t) { return ParseMediaHeader(c, t.mdhd); }
bool VideoMediaHeader(MovReadCursor& c, MovTrack& t) { return ParseGraphics(c, t.vmhd, false); }
bool BaseMediaInfo(MovReadCursor& c, MovTrack& t) { return ParseGraphics(c, t.gmin, true); }
bool TimecodeInfo(MovReadCursor& c, MovTrack& t) { return ParseTimecodeInfo(c, t.tcmi); }
bool ChunkOffsets32(MovReadCursor& c, MovTrack& t) { return ParseChunkOffsets(c, t, false); }
bool ChunkOffsets64(MovReadCursor& c, MovTrack& t) { return ParseChunkOffsets(c, t, true); }
// Balance and reserved: nothing the reader keeps, but a short one is broken.
bool SoundMediaHeader(MovReadCursor& c, MovTrack&) {
    c.Skip(8);
    return c.Good();
}

using Scope = MovAtomScope;

// Every atom the reader knows. An atom missing here is stepped over.
constexpr MovAtomRow kAtoms[] = {
    // type, container, only inside, where it is parsed, parser
    {MovCode("moov"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("trak"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("mdia"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("minf"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("stbl"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("edts"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("dinf"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("gmhd"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("tref"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("tapt"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("wave"), true, 0, Scope::kAnywhere, nullptr},
    {MovCode("meta"), true, 0, Scope::kAnywhere, nullptr},
    // The movie's user data: FFmpeg and others keep the movie's "meta" there.
    {MovCode("udta"), true, kAtomMoov, Scope::kAnywhere, nullptr},
    // The sample description of a timecode track is read with "stsd"; the
    // "tmcd" in "gmhd" holds "tcmi", and the one in "tref" is skipped.
    {MovCode("tmcd"), true, kAtomGmhd, Scope::kAnywhere, nullptr},
    {MovCode("mvhd"), false, 0, Scope::kAnywhere, IntoMovie<ParseMovieHeader>},
    {MovCode("keys"), false, kAtomMeta, Scope::kMovie, IntoMovie<ParseKeys>},
    {MovCode("ilst"), false, kAtomMeta, Scope::kMovie, IntoMovie<ParseItems>},
    {MovCode("hdlr"), false, 0, Scope::kTrack, Handler},
    {MovCode("tkhd"), false, 0, Scope::kTrack, IntoTrack<TrackHeader>},
    {MovCode("mdhd"), false, 0, Scope::kTrack, IntoTrack<MediaHeader>},
    {MovCode("elst"), false, 0, Scope::kTrack, IntoTrack<ParseEditList>},
    {MovCode("vmhd"), false, 0, Scope::kTrack, IntoTrack<VideoMediaHeader>},
    {MovCode("smhd"), false, 0, Scope::kTrack, IntoTrack<SoundMediaHeader>},
    {MovCode("gmin"), false, 0, Scope::kTrack, IntoTrack<BaseMediaInfo>},
    {MovCode("tcmi"), false, 0, Scope::kTrack, IntoTrack<TimecodeInfo>},
    {MovCode("stsd"), false, 0, Scope::kTrack, IntoTrack<ParseSampleDescriptions>},
    {MovCode("stts"), false, 0, Scope::kTrack, IntoTrack<ParseTimeToSample>},
    {MovCode("ctts"), false, 0, Scope::kTrack, IntoTrack<ParseCompositionOffsets>},
    {MovCode("stsc"), false, 0, Scope::kTrack, IntoTrack<ParseSampleToChunk>},
    {MovCode("stsz"), false, 0, Scope::kTrack, IntoTrack<ParseSampleSizes>},
    {MovCode("stco"), false, 0, Scope::kTrack, IntoTrack<ChunkOffsets32>},
    {MovCode("co64"), false, 0, Scope::kTrack, IntoTrack<ChunkOffsets64>},
    {MovCode("stss"), false, 0, Scope::kTrack, IntoTrack<ParseSyncSamples>},
    {MovCode("prfl"), false, 0, Scope::kTrack, IntoTrack<ParseProfiles>},
};

}  // namespace

const MovAtomRow* MovFindAtom(uint32_t type, uint32_t parentType) {
    for (const MovAtomRow& row : kAtoms) {
        // The first row of the type decides, so a type can have just one row. A "tmcd" is found
        // inside "gmhd", while the one inside "tref" gets null and is treated like an unknown
        // atom.
        if (row.type == type) return row.onlyInside == 0 || row.onlyInside == parentType ? &row : nullptr;
    }
    return nullptr;
}

// Tells whether the row's parser is to run here. The null track stands for the movie level, so
// "keys" and "ilst" inside a track's own "meta" do not overwrite those of the movie.
bool MovAtomIsParsed(const MovAtomRow& row, const MovTrack* track) {
    if (!row.parse) return false;
    switch (row.scope) {
    case MovAtomScope::kAnywhere: return true;
    case MovAtomScope::kMovie: return track == nullptr;
    case MovAtomScope::kTrack: return track != nullptr;
    }
    return false;
}

bool MovParseAtom(const MovAtomRow& row, uint32_t parentType, const uint8_t* data, size_t size, MovTrack* track,
                  MovMovie* movie) {
    // A container has no parser, and that is no failure; its content is reached through the rows
    // of the atoms inside.
    if (!row.parse) return true;
    MovReadCursor c(data, size);
    return row.parse(c, parentType, track, movie);
}

// Rebuilds an audio code with another byte order while keeping its sample size and its integer or
// floating-point kind. A code that is not recognised as audio comes back unchanged.
uint32_t MovAudioCodeWithByteOrder(uint32_t format, bool bigEndian) {
    StreamsFourcc code(format);
    if (!code.IsAudio()) return format;
    code.SetAudio(code.GetBitsPerPixel() / 8, bigEndian ? 1 : 0, code.IsFloat() ? 1 : 0);
    return code.GetFourcc();
}
