// The atoms of "moov" as the writer lays them out, from the values the
// movie and track records hold.
#include "formats/streamsfilemov.h"

#include <cstring>

namespace {

// Lays out the movie header tree in memory and writes it to the file in a single piece. WriteAtom
// is both the entry and the recursion step: the outermost call owns the buffer and publishes it in
// m_atomOut, and nested calls find it there and append. WriteAtomContents picks the layout by atom
// type, and by parent type where one code has several meanings. The values come straight from
// m_movie and the track records, so durations, time scales and tables have to be final before
// "moov" is asked for, as CloseWrite arranges.
constexpr uint32_t kMoov = MovCode("moov");
constexpr uint32_t kMvhd = MovCode("mvhd");
constexpr uint32_t kTrak = MovCode("trak");
constexpr uint32_t kTkhd = MovCode("tkhd");
constexpr uint32_t kEdts = MovCode("edts");
constexpr uint32_t kElst = MovCode("elst");
constexpr uint32_t kTref = MovCode("tref");
constexpr uint32_t kTmcd = MovCode("tmcd");
constexpr uint32_t kMdia = MovCode("mdia");
constexpr uint32_t kMdhd = MovCode("mdhd");
constexpr uint32_t kHdlr = MovCode("hdlr");
constexpr uint32_t kMinf = MovCode("minf");
constexpr uint32_t kVmhd = MovCode("vmhd");
constexpr uint32_t kSmhd = MovCode("smhd");
constexpr uint32_t kGmhd = MovCode("gmhd");
constexpr uint32_t kGmin = MovCode("gmin");
constexpr uint32_t kTcmi = MovCode("tcmi");
constexpr uint32_t kDinf = MovCode("dinf");
constexpr uint32_t kDref = MovCode("dref");
constexpr uint32_t kAlis = MovCode("alis");
constexpr uint32_t kStbl = MovCode("stbl");
constexpr uint32_t kStsd = MovCode("stsd");
constexpr uint32_t kStts = MovCode("stts");
constexpr uint32_t kStsc = MovCode("stsc");
constexpr uint32_t kStsz = MovCode("stsz");
constexpr uint32_t kStco = MovCode("stco");
constexpr uint32_t kCo64 = MovCode("co64");

// The version is the top byte of the 32-bit version-and-flags word; the low 24 bits are flags.
constexpr uint32_t kVersion1 = 0x01000000;
// Bytes of the fixed header of a stored image description.
constexpr size_t kImageDescriptionHeader = 86;

// 0xFFFFFFFF still fits; 0x100000000 is the first value that needs the 64-bit form.
bool Fits32(uint64_t v) { return v <= 0xFFFFFFFFull; }

// u32 or u64 by the atom's version.
void PutTime(MovAtomBuffer& out, uint64_t v, bool version1) {
    // The width has to match the version already put in the atom's header, since a reader derives
    // one from the other. The narrowing below loses nothing as long as the version came from
    // Fits32 on the same value.
    if (version1) {
        out.Put64(v);
    } else {
        out.Put32(uint32_t(v));
    }
}

// Begins "mvhd", "tkhd" or "mdhd": version 1 (64-bit times) only when one
// of its times needs it, then the creation and modification times. The
// version byte is written back into versionFlags; keepFlags keeps its low 24
// bits (the track header's enabled/in-movie flags), else they are cleared.
// Answers whether version 1 was chosen, for the times that follow.
bool BeginTimedAtom(MovAtomBuffer& out, uint32_t type, uint32_t& versionFlags, bool keepFlags, uint64_t creation,
                    uint64_t modification, uint64_t duration, size_t* atom) {
    // One large time widens them all: a duration of 5,000,000,000 makes the creation time eight
    // bytes too, even if that would fit in four.
    const bool v1 = !Fits32(creation) || !Fits32(modification) || !Fits32(duration);
    // With keepFlags, 0x0000000F becomes 0x0100000F for version 1. The old version byte is masked
    // off in either case, so a version chosen earlier does not stick.
    versionFlags = (keepFlags ? versionFlags & 0x00FFFFFF : 0) | (v1 ? kVersion1 : 0);
    *atom = out.BeginFullAtom(type, versionFlags);
    // The duration is left to the caller, because other fields (the time scale or the track ID)
    // stand between it and these two.
    PutTime(out, creation, v1);
    PutTime(out, modification, v1);
    return v1;
}

// Copied rather than read through a cast pointer, since p may not be aligned for T. The value is
// in the host's byte order, and the caller must have sizeof(T) bytes at p.
template <class T>
T HostValue(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// For a nested call, true means only that the atom was appended to the shared buffer. The
// outermost call writes at the current file position, so the caller seeks first.
bool StreamsFileMov::WriteAtom(uint32_t type, int depth, MovTrack* track, uint32_t parentType) {
    if (m_atomOut) return WriteAtomContents(*m_atomOut, type, depth, track, parentType);
    // The outermost atom is laid out whole and written in one piece.
    MovAtomBuffer out;
    m_atomOut = &out;
    const bool built = WriteAtomContents(out, type, depth, track, parentType);
    // The buffer is a local of this call; a pointer left behind would send the next outermost atom
    // into a dead object.
    m_atomOut = nullptr;
    // A tree that failed part-way is dropped here, before a byte of it reaches the file.
    if (!built || !out.IsGood()) return false;
    return WriteBuffer(out.Data(), int64_t(out.Size()), kSwapNone, false);
}

// Appends one atom, with its children, to out. Children go through WriteAtom, which comes straight
// back here with the same buffer while m_atomOut is set. Needs m_movie, and a track for the atoms
// that read track fields.
bool StreamsFileMov::WriteAtomContents(MovAtomBuffer& out, uint32_t type, int depth, MovTrack* track,
                                       uint32_t parentType) {
    MovMovie& m = *m_movie;
    // A container stops at its first child that could not be written.
    auto children = [&](std::initializer_list<uint32_t> types, MovTrack* t) {
        for (uint32_t child : types) {
            // The container's own type goes down as the parent type; "hdlr" and "tmcd" depend on
            // it to choose their layout.
            if (!WriteAtom(child, depth + 1, t, type)) return false;
        }
        return true;
    };
    // The handle EndAtom needs at the bottom. A new case must set it on each of its branches; the
    // default returns before it is used.
    size_t atom = 0;
    bool ok = true;

    switch (type) {
    case kMoov:
        atom = out.BeginAtom(type);
        ok = WriteAtom(kMvhd, depth + 1, nullptr, type);
        for (int i = 0; ok && i < m_trackCount; ++i) ok = WriteAtom(kTrak, depth + 1, m_tracks[i].get(), type);
        break;

    case kMvhd: {
        const bool v1 = BeginTimedAtom(out, type, m.versionFlags, false, m.creationTime, m.modificationTime,
                                       m.duration, &atom);
        out.Put32(m.timeScale);
        PutTime(out, m.duration, v1);
        out.Put32(m.preferredRate);
        out.Put16(m.preferredVolume);
        out.PutZeros(10);
        out.PutBytes(m.matrix, sizeof m.matrix);
        out.Put32(m.previewTime);
        out.Put32(m.previewDuration);
        out.Put32(m.posterTime);
        out.Put32(m.selectionTime);
        out.Put32(m.selectionDuration);
        out.Put32(m.currentTime);
        out.Put32(m.nextTrackId);
        break;
    }

    case kTrak: {
        atom = out.BeginAtom(type);
        ok = children({kTkhd, kEdts}, track);
        // Only video refers to the timecode track. The lookup happens at layout time, so it does
        // not matter which of the two tracks was made first.
        if (ok && track->kind == kMovKindVideo && FindTrack(0, kMovKindTimecode)) {
            ok = WriteAtom(kTref, depth + 1, track, type);
        }
        if (ok) ok = WriteAtom(kMdia, depth + 1, track, type);
        break;
    }

    case kTkhd: {
        MovTrackHeader& h = track->tkhd;
        const bool v1 = BeginTimedAtom(out, type, h.versionFlags, true, h.creationTime, h.modificationTime,
                                       h.duration, &atom);
        out.Put32(h.trackId);
        out.Put32(0);
        PutTime(out, h.duration, v1);
        out.PutZeros(8);
        out.Put16(h.layer);
        out.Put16(h.alternateGroup);
        out.Put16(h.volume);
        out.Put16(0);
        out.PutBytes(h.matrix, sizeof h.matrix);
        out.Put32(h.width);
        out.Put32(h.height);
        break;
    }

    case kEdts:
        atom = out.BeginAtom(type);
        ok = children({kElst}, track);
        break;

    case kElst: {
        // One edit over the whole movie; 64-bit fields once it is too long
        // for 32.
        const bool v1 = !Fits32(m.duration);
        atom = out.BeginFullAtom(type, v1 ? kVersion1 : 0);
        // The entry count, then the edit: its length in movie time units, its start in the media,
        // and its rate, 1.0 in 16.16 fixed point. Ten seconds at a movie time scale of 600 give 1,
        // 6000, 0, 0x00010000.
        out.Put32(1);
        PutTime(out, m.duration, v1);
        PutTime(out, 0, v1);
        out.Put32(0x00010000);
        break;
    }

    case kTref:
        atom = out.BeginAtom(type);
        ok = children({kTmcd}, track);
        break;

    case kTmcd:
        // One code, three layouts: a track reference under "tref", a container under "gmhd", and
        // otherwise the sample description.
        if (parentType == kTref) {
            const MovTrack* timecode = FindTrack(0, kMovKindTimecode);
            atom = out.BeginAtom(type);
            // The ID of the timecode track that is referred to, not of the video track passed in.
            out.Put32(timecode ? timecode->tkhd.trackId : 0);
        } else if (parentType == kGmhd) {
            atom = out.BeginAtom(type);
            ok = children({kTcmi}, track);
        } else {
            // The sample description of a timecode track.
            MovTimecodeDescription tc;
            if (track && !track->timecodeDescriptions.empty()) tc = track->timecodeDescriptions[0];
            atom = out.BeginAtom(type);
            out.PutZeros(6);
            // The data reference index, counted from 1: it names the single entry "dref" holds.
            out.Put16(1);
            out.Put32(0);
            out.Put32(tc.flags);
            out.Put32(tc.timeScale);
            out.Put32(tc.frameDuration);
            out.Put8(tc.numberOfFrames);
            out.Put8(0);
            const size_t name = out.BeginAtom(MovCode("name"));
            // The text follows a 16-bit length and a 16-bit language code, without a terminating
            // zero. "Untitled" makes an atom of 8 + 4 + 8 = 20 bytes.
            const std::string text = tc.name.empty() ? std::string("Untitled") : tc.name;
            out.Put16(uint16_t(text.size()));
            out.Put16(0);
            out.PutBytes(text.data(), text.size());
            out.EndAtom(name);
        }
        break;

    case kMdia:
        atom = out.BeginAtom(type);
        ok = children({kMdhd, kHdlr, kMinf}, track);
        break;

    case kMdhd: {
        MovMediaHeader& h = track->mdhd;
        const bool v1 = BeginTimedAtom(out, type, h.versionFlags, false, h.creationTime, h.modificationTime,
                                       h.duration, &atom);
        out.Put32(h.timeScale);
        // Counted in the track's own time scale, while "tkhd" and "elst" count in the movie's. One
        // second of 48 kHz sound in a file without video is 48000 here and 600 there.
        PutTime(out, h.duration, v1);
        out.Put16(h.language);
        out.Put16(h.quality);
        break;
    }

    case kHdlr:
        // A track has two handlers: this one, under "minf", says how the data are reached; the one
        // under "mdia" comes from the track record and says what kind of media it is.
        if (parentType == kMinf) {
            atom = out.BeginFullAtom(type, 0);
            out.Put32(MovCode("dhlr"));
            out.Put32(kAlis);
            out.Put32(MovCode("appl"));
            out.Put32(track && track->kind == kMovKindCaptions ? 0x10000001 : 0x00000001);
            // The length is given because the literal contains zero bytes, which would end it
            // early as a C string.
            out.PutBytes("\x00\x01\x00\x00", 4);
            out.PutCountedString("Apple Alias Data Handler");
        } else {
            const MovHandlerRecord& h = track->handler;
            atom = out.BeginFullAtom(type, h.versionFlags);
            out.Put32(h.componentType);
            out.Put32(h.componentSubtype);
            out.Put32(h.manufacturer);
            out.Put32(h.flags);
            out.PutBytes(h.flagsMask, sizeof h.flagsMask);
            out.PutCountedString(h.name.c_str());
        }
        break;

    case kMinf: {
        atom = out.BeginAtom(type);
        // Timecode and caption tracks have no media header of their own kind and share the generic
        // one.
        const uint32_t header = track->kind == kMovKindVideo ? kVmhd : track->kind == kMovKindSound ? kSmhd : kGmhd;
        ok = children({header, kHdlr, kDinf, kStbl}, track);
        break;
    }

    case kVmhd:
        atom = out.BeginFullAtom(type, track->vmhd.versionFlags);
        out.Put16(track->vmhd.graphicsMode);
        for (uint16_t c : track->vmhd.opColor) out.Put16(c);
        break;

    case kSmhd:
        atom = out.BeginFullAtom(type, 0);
        out.Put16(0);
        out.Put16(0);
        break;

    case kGmhd:
        atom = out.BeginAtom(type);
        ok = children({kGmin}, track);
        // The "gmhd" parent selects the container form of "tmcd". For captions the header ends
        // with "gmin".
        if (ok && track->kind == kMovKindTimecode) ok = WriteAtom(kTmcd, depth + 1, track, type);
        break;

    case kGmin:
        atom = out.BeginFullAtom(type, track->gmin.versionFlags);
        out.Put16(track->gmin.graphicsMode);
        for (uint16_t c : track->gmin.opColor) out.Put16(c);
        out.Put16(track->gmin.balance);
        out.Put16(0);
        break;

    case kTcmi: {
        const MovTimecodeMediaInfo& i = track->tcmi;
        atom = out.BeginFullAtom(type, i.versionFlags);
        out.Put16(i.textFont);
        out.Put16(i.textFace);
        out.Put16(i.textSize);
        out.Put16(0);
        for (uint16_t c : i.textColor) out.Put16(c);
        for (uint16_t c : i.backgroundColor) out.Put16(c);
        out.PutCountedString(i.fontName.c_str());
        break;
    }

    case kDinf:
        atom = out.BeginAtom(type);
        ok = children({kDref}, track);
        break;

    case kDref: {
        // One entry: the media data are in this same file.
        atom = out.BeginFullAtom(type, 0);
        out.Put32(1);
        // Flag 1 carries that meaning, so no alias data follow and the entry is just its 12 header
        // bytes.
        const size_t alias = out.BeginFullAtom(kAlis, 0x00000001);
        out.EndAtom(alias);
        break;
    }

    case kStbl:
        atom = out.BeginAtom(type);
        ok = children({kStsd, kStts, kStsc, kStsz}, track);
        // A track without chunks gets no offset table. Offsets count from the start of the file,
        // and "moov" lies behind the media, so its own size does not shift them.
        if (ok && !track->chunkOffsets.empty()) {
            ok = WriteAtom(track->NeedsLargeOffsets() ? kCo64 : kStco, depth + 1, track, type);
        }
        break;

    case kStsd:
        atom = out.BeginFullAtom(type, 0);
        // WriteSampleDescription appends exactly one entry for whichever kind of track, which this
        // count relies on.
        out.Put32(1);
        WriteSampleDescription(out, track);
        break;

    case kStts:
        atom = out.BeginFullAtom(type, 0);
        // Runs of equal durations. WriteVideo keeps a single run, so 250 frames of 1001 units come
        // out as the one pair 250, 1001.
        out.Put32(uint32_t(track->timeToSample.size()));
        for (const MovTimeToSample& e : track->timeToSample) {
            out.Put32(e.count);
            out.Put32(e.duration);
        }
        break;

    case kStsc:
        atom = out.BeginFullAtom(type, 0);
        out.Put32(uint32_t(track->sampleToChunk.size()));
        // Chunks are numbered from 1, and an entry holds until the next one's first chunk: 1,
        // 48000 followed by 2, 12000 means 48000 samples in the first chunk and 12000 from the
        // second on.
        for (const MovSampleToChunk& e : track->sampleToChunk) {
            out.Put32(e.firstChunk);
            out.Put32(e.samplesPerChunk);
            out.Put32(e.descriptionId);
        }
        break;

    case kStsz:
        atom = out.BeginFullAtom(type, 0);
        out.Put32(track->sampleSizes.fixedSize);
        out.Put32(uint32_t(track->GetSampleCount()));
        // A fixed size of 0 tells the reader that a table follows, with as many entries as the
        // count just written. Any other size stands for all samples and the table is left out.
        if (track->sampleSizes.fixedSize == 0) {
            for (uint32_t size : track->sampleSizes.sizes) out.Put32(size);
        }
        break;

    case kStco:
    case kCo64:
        atom = out.BeginFullAtom(type, 0);
        out.Put32(uint32_t(track->chunkOffsets.size()));
        for (int64_t offset : track->chunkOffsets) {
            if (type == kCo64) {
                out.Put64(uint64_t(offset));
            } else {
                // Relies on NeedsLargeOffsets having ruled out offsets beyond 32 bits when "stco"
                // was chosen.
                out.Put32(uint32_t(offset));
            }
        }
        break;

    default:
        // An unknown type appends nothing, and its failure travels up through the containers to
        // fail the whole tree.
        return false;
    }
    // Reached after a failed child as well; the false returned below makes the outermost call
    // discard the buffer.
    out.EndAtom(atom);
    return ok && out.IsGood();
}

// Returns nothing: a buffer that ran out of room shows in IsGood, which the "stsd" case checks
// when it returns.
void StreamsFileMov::WriteSampleDescription(MovAtomBuffer& out, MovTrack* track) {
    const MovSampleDescription& d = track->sampleDescription;
    switch (track->kind) {
    case kMovKindVideo:
        WriteVideoDescription(out, track);
        return;
    case kMovKindTimecode:
        // "stsd" as the parent selects the sample description form of "tmcd".
        WriteAtomContents(out, kTmcd, 0, track, kStsd);
        return;
    case kMovKindSound: {
        const size_t entry = out.BeginAtom(d.dataFormat);
        out.PutZeros(6);
        out.Put16(d.dataReferenceIndex);
        out.Put16(d.version);
        out.Put16(d.revision);
        out.Put32(d.vendor);
        out.Put16(d.channels);
        out.Put16(d.sampleSize);
        out.Put16(d.compressionId);
        out.Put16(d.packetSize);
        out.Put32(d.sampleRate);
        // These four fields exist only in version 1 of the sound description, so d.version has to
        // announce them or a reader takes them for extension atoms.
        out.Put32(d.samplesPerPacket);
        out.Put32(d.bytesPerPacket);
        out.Put32(d.bytesPerFrame);
        out.Put32(d.bytesPerSample);
        const size_t wave = out.BeginAtom(MovCode("wave"));
        const size_t frma = out.BeginAtom(MovCode("frma"));
        out.Put32(d.frmaFormat);
        out.EndAtom(frma);
        const size_t enda = out.BeginAtom(MovCode("enda"));
        // 1 marks little-endian samples, 0 big-endian; a byteOrder other than 2 is written as
        // big-endian.
        out.Put16(d.byteOrder == 2 ? 1 : 0);
        out.EndAtom(enda);
        // An empty atom of type 0, eight bytes long, ends the list inside "wave".
        const size_t terminator = out.BeginAtom(0);
        out.EndAtom(terminator);
        out.EndAtom(wave);
        out.EndAtom(entry);
        return;
    }
    default: {
        // Closed captions, and any other kind: the bare entry.
        const size_t entry = out.BeginAtom(d.dataFormat);
        out.PutZeros(6);
        out.Put16(1);
        out.EndAtom(entry);
        return;
    }
    }
}

// The description stored from the first frame's side data wins if it holds at least the full fixed
// header; sampleDescription, with its field order and pixel aspect, is then not used. An empty or
// shorter one falls through to the fields WriteVideo keeps up to date.
void StreamsFileMov::WriteVideoDescription(MovAtomBuffer& out, MovTrack* track) {
    const std::vector<uint8_t>& stored = track->storedImageDescription;
    if (stored.size() >= kImageDescriptionHeader) {
        // A codec's own description: its header fields turned big-endian,
        // its extension atoms as they are.
        const uint8_t* p = stored.data();
        // Bytes 0 to 3 of the stored form, its own size, are passed over because the new atom gets
        // its size from EndAtom. From byte 4 on, each field is read at its own width: two 16-bit
        // fields taken as one 32-bit value would change places on a little-endian host.
        const size_t entry = out.BeginAtom(HostValue<uint32_t>(p + 4));
        out.Put32(HostValue<uint32_t>(p + 8));
        out.Put16(HostValue<uint16_t>(p + 12));
        out.Put16(HostValue<uint16_t>(p + 14));
        out.Put16(HostValue<uint16_t>(p + 16));
        out.Put16(HostValue<uint16_t>(p + 18));
        out.Put32(HostValue<uint32_t>(p + 20));
        out.Put32(HostValue<uint32_t>(p + 24));
        out.Put32(HostValue<uint32_t>(p + 28));
        out.Put16(HostValue<uint16_t>(p + 32));
        out.Put16(HostValue<uint16_t>(p + 34));
        out.Put32(HostValue<uint32_t>(p + 36));
        out.Put32(HostValue<uint32_t>(p + 40));
        out.Put32(HostValue<uint32_t>(p + 44));
        out.Put16(HostValue<uint16_t>(p + 48));
        // The compressor name is text, so its 32 bytes are copied without swapping.
        out.PutBytes(p + 50, 32);
        out.Put16(HostValue<uint16_t>(p + 82));
        out.Put16(HostValue<uint16_t>(p + 84));
        // A description of exactly 86 bytes has no extensions, and this adds nothing.
        out.PutBytes(p + kImageDescriptionHeader, stored.size() - kImageDescriptionHeader);
        out.EndAtom(entry);
        return;
    }
    const MovSampleDescription& d = track->sampleDescription;
    const size_t entry = out.BeginAtom(d.dataFormat);
    // The same 86-byte layout as above: these zeros and the index after them fill bytes 8 to 15.
    out.PutZeros(6);
    out.Put16(d.dataReferenceIndex);
    out.Put16(d.version);
    out.Put16(d.revision);
    out.Put32(d.vendor);
    out.Put32(d.temporalQuality);
    out.Put32(d.spatialQuality);
    out.Put16(d.width);
    out.Put16(d.height);
    out.Put32(d.horizontalResolution);
    out.Put32(d.verticalResolution);
    out.Put32(d.dataSize);
    out.Put16(d.frameCount);
    out.PutBytes(d.compressorName, sizeof d.compressorName);
    out.Put16(d.depth);
    out.Put16(d.colorTableId);
    // Extension atoms follow the fixed header. WriteVideo sets the pixel aspect again with each
    // frame, so "pasp" carries the last frame's.
    const size_t fiel = out.BeginAtom(MovCode("fiel"));
    out.Put8(d.fieldCount);
    out.Put8(d.fieldOrdering);
    out.EndAtom(fiel);
    const size_t pasp = out.BeginAtom(MovCode("pasp"));
    out.Put32(d.paspHorizontal);
    out.Put32(d.paspVertical);
    out.EndAtom(pasp);
    // Four zero bytes end the extension list; they belong to the entry, so they come before its
    // EndAtom.
    out.Put32(0);
    out.EndAtom(entry);
}
