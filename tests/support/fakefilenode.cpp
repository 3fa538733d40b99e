/*
 * Gives tests a file node with a simple container of its own: a fixed header, then chunks of
 * video, audio or ancillary data. Writing appends chunks at m_end and counts them, and Close
 * rewrites the header with the final counts. OpenRead walks the chunks, rebuilds the index in
 * m_chunks and refuses a file whose counts disagree; Read finds its payloads through that index. A
 * FakeFileSpec decides types, formats and planned failures, and a log shared by all nodes records
 * their events. FakeFileFactoryScope resets the log and the factory around a test.
 */
#include "tests/support/fakefilenode.h"

#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/factory/filefactory.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "streams/plugin/pluginscan.h"
#include "system/byteorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

constexpr uint32_t kVideo = 0x46444956;      // "VIDF" as little-endian bytes
constexpr uint32_t kAudio = 0x42445541;      // "AUDB"
constexpr uint32_t kAncillary = 0x44434e41;  // "ANCD"

// A local static is built on first use, so a node can log whatever order the program's globals are
// constructed in.
std::mutex& EventsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hold EventsMutex() while using the returned reference; Log, FakeFileEvents and
// ClearFakeFileEvents all do.
std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

}  // namespace

FakeFileNode::FakeFileNode(const FakeFileSpec& spec) : m_spec(spec) {
    SetName(spec.className.c_str());
    for (const FakeFileType& t : spec.types) {
        AppendFileType(t.extension.c_str(), t.description.c_str(), t.flags,
                       t.companion.empty() ? nullptr : t.companion.c_str());
    }
    if (!spec.toolkit.empty()) AppendToolkit(spec.toolkit.c_str());
    // Formats are listed under the first extension only: a spec with tga and targa passes tga.
    // With no types the extension is null.
    const char* extension = spec.types.empty() ? nullptr : spec.types[0].extension.c_str();
    AppendFormats(true, extension, spec.videoFormats.data(), int(spec.videoFormats.size()));
    AppendFormats(false, extension, spec.audioFormats.data(), int(spec.audioFormats.size()));
    Log("new");
}

// Closing here finishes the header of a file still open for writing, while the members WriteHeader
// reads still exist.
FakeFileNode::~FakeFileNode() { FakeFileNode::Close(); }

bool FakeFileNode::HoldsAudio() const {
    for (const FakeFileType& t : m_spec.types) {
        if (t.flags & kFileTypeAudio) return true;
    }
    return false;
}

// An entry is the event, a space and the class name, such as "open-write StreamsFileAvi".
void FakeFileNode::Log(const char* what) {
    std::lock_guard<std::mutex> lock(EventsMutex());
    Events().push_back(std::string(what) + " " + m_spec.className);
}

int FakeFileNode::Open() { return OpenSequence(true); }

int FakeFileNode::Close() {
    if (!m_isOpen) return STREAMS_OK;
    // Cleared first, so a second Close, such as the destructor's, returns at once and neither logs
    // nor writes again.
    m_isOpen = false;
    m_isReady = false;
    Log("close");
    int result = STREAMS_OK;
    if (WantsWriting()) {
        // The counts are known only now: the header is written again, in
        // place, after all the data.
        result = WriteHeader();
        // As the real writers do; only the unbuffered I/O node takes it.
        SetFinalFileSize(m_end);
    }
    // The base is closed after the header rewrite, which still needs the file, and even when that
    // rewrite failed; the failure is what gets returned.
    StreamsFile::Close();
    return result;
}

// Runs twice for a written file: from OpenWrite with zero counts to reserve the space, and from
// Close with the real ones. Numbers are stored little-endian at fixed offsets that OpenRead
// repeats, so a change of layout must be made in both, and in WriteEmptyFakeFile for the first 12
// bytes.
int FakeFileNode::WriteHeader() {
    uint8_t header[kHeaderBytes] = {};
    // At most 4 bytes are taken; a shorter tag is filled up by the zeros already in the header.
    std::memcpy(header, m_spec.tag.c_str(), std::min<size_t>(4, m_spec.tag.size()));
    StoreLe32(header + 4, 1);
    StoreLe32(header + 8, uint32_t(kHeaderBytes));
    StoreLe32(header + 12, uint32_t(m_media.GetType64(StreamsDataMedia::Width)));
    StoreLe32(header + 16, uint32_t(m_media.GetType64(StreamsDataMedia::Height)));
    StoreLe32(header + 20, uint32_t(m_media.GetType64(StreamsDataMedia::VideoFormat)));
    const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    StoreLe64(header + 24, uint64_t(timeBase.GetFrameTimeScale()));
    StoreLe64(header + 32, uint64_t(timeBase.GetFrameDuration()));
    StoreLe64(header + 40, uint64_t(m_frames));
    // A node whose files hold no audio (its audio lives in a companion
    // file, or nowhere) records none, as the real ones do.
    const QOVAudioBase audio =
        HoldsAudio() ? m_media.GetTypeAudioBase(StreamsDataMedia::Audio) : QOVAudioBase(0, 0, 0, 0, 0);
    StoreLe32(header + 48, audio.GetSampleRate());
    StoreLe32(header + 52, uint32_t(audio.GetBytesPerSample()));
    StoreLe32(header + 56, uint32_t(audio.GetChannels()));
    // Three flags share one word: big-endian in bit 0, float in bit 1, the sample flag in bit 2.
    // Shifts bind tighter than the bitwise or, so big-endian float with sample flag 0 gives 1 | 2
    // = 3.
    StoreLe32(header + 60, uint32_t(audio.GetBigEndian() | audio.GetFloat() << 1 | audio.GetSampleFlag() << 2));
    StoreLe64(header + 64, uint64_t(m_audioSamples));
    StoreLe32(header + 72, uint32_t(m_captions));
    StoreLe32(header + 76, uint32_t(m_media.GetType64(StreamsDataMedia::FieldOrder)));
    StoreLe64(header + 80, uint64_t(m_media.GetType64(StreamsDataMedia::Timecode)));
    // Back to the start, so the Close call overwrites the reserved header. WriteChunk seeks for
    // itself and does not depend on where this leaves the position.
    if (Seek(true, 0) != kSeekOk) return STREAMS_FILE_ERROR;
    return WriteBuffer(header, kHeaderBytes, kSwapNone, true) ? STREAMS_OK : STREAMS_FILE_ERROR;
}

int FakeFileNode::OpenWrite() {
    if (!m_spec.canWrite) {
        Log("refused");
        return STREAMS_FILE_ERROR;
    }
    Log("open-write");
    // A negative failAfterBytes means no planned failure. From 0 up, the node leaves that many
    // junk bytes in the file and then fails the open.
    if (m_spec.failAfterBytes >= 0) {
        std::vector<uint8_t> junk(size_t(m_spec.failAfterBytes), 0xEE);
        WriteBuffer(junk.data(), int64_t(junk.size()), kSwapNone, true);
        Log("failed");
        return STREAMS_BAD_DATA;
    }
    m_chunks.clear();
    m_frames = m_audioSamples = m_captions = 0;
    // The first chunk goes right behind the header.
    m_end = kHeaderBytes;
    // With these zero counts, a file that gained frames but was never closed is refused by
    // OpenRead, since its chunks no longer match the header.
    return WriteHeader();
}

int FakeFileNode::OpenRead() {
    if (!m_spec.canRead) {
        Log("refused");
        return STREAMS_FILE_ERROR;
    }
    Log("open-read");
    if (m_spec.failAfterBytes >= 0) {
        // The extra byte keeps the vector non-empty, so data() points at real storage even when
        // failAfterBytes is 0.
        std::vector<uint8_t> scratch(size_t(m_spec.failAfterBytes) + 1);
        ReadBuffer(scratch.data(), m_spec.failAfterBytes, kSwapNone);
        Log("failed");
        return STREAMS_BAD_DATA;
    }
    uint8_t header[kHeaderBytes];
    const int64_t size = GetFileSize();
    // The order matters: the size is checked before the read, and header holds nothing usable
    // until ReadBuffer has succeeded. The tag test makes a node refuse files written for another
    // spec's tag.
    if (size < kHeaderBytes || !ReadBuffer(header, kHeaderBytes, kSwapNone) ||
        std::memcmp(header, m_spec.tag.c_str(), 4) != 0 || LoadLe32(header + 8) != kHeaderBytes) {
        return STREAMS_BAD_DATA;
    }
    m_chunks.clear();
    int64_t frames = 0, samples = 0, captions = 0;
    // at is the offset of the next chunk header. Each round moves it on by at least
    // kChunkHeaderBytes, because negative sizes are refused, so the walk ends. A tail too short
    // for a chunk header makes the file bad rather than being ignored.
    for (int64_t at = kHeaderBytes; at < size;) {
        uint8_t chunk[kChunkHeaderBytes];
        if (size - at < kChunkHeaderBytes || Seek(true, at) != kSeekOk ||
            !ReadBuffer(chunk, kChunkHeaderBytes, kSwapNone)) {
            return STREAMS_BAD_DATA;
        }
        // Kind is at 0, index at 8 and payload size at 16, as WriteChunk stores them; the offset
        // kept is that of the payload, not of the chunk header.
        const Chunk c{LoadLe32(chunk), int64_t(LoadLe64(chunk + 8)), at + kChunkHeaderBytes,
                      int64_t(LoadLe64(chunk + 16))};
        // Compared with the room left instead of adding offset and size, which a huge size from
        // the file could overflow. A size with its top bit set turns negative in the cast and is
        // caught by the first test.
        if (c.size < 0 || c.size > size - c.offset) return STREAMS_BAD_DATA;
        if (c.kind == kVideo) ++frames;
        if (c.kind == kAncillary) ++captions;
        m_chunks.push_back(c);
        at = c.offset + c.size;
    }
    // Unpacks the flag word WriteHeader packed: 3 gives big-endian 1, float 1 and sample flag 0.
    const QOVAudioBase audio(LoadLe32(header + 48), int(LoadLe32(header + 52)), int(LoadLe32(header + 56)),
                             int(LoadLe32(header + 60) & 1), int(LoadLe32(header + 60) >> 1 & 1),
                             int(LoadLe32(header + 60) >> 2 & 1));
    for (const Chunk& c : m_chunks) {
        // Bytes for one sample of every channel: 2 bytes and 2 channels make 4, so a 4096-byte
        // chunk adds 1024 samples. A file without audio gives 0, which the next test keeps out of
        // the division. Rounding down per chunk matches what Write counts.
        const int64_t frame = int64_t(audio.GetBytesPerSample()) * audio.GetChannels();
        if (c.kind == kAudio && frame > 0) samples += c.size / frame;
    }
    // What the header says must agree with what the file holds.
    if (int64_t(LoadLe64(header + 40)) != frames || int64_t(LoadLe64(header + 64)) != samples ||
        LoadLe32(header + 72) != captions) {
        return STREAMS_BAD_DATA;
    }
    // The counts and the media description are filled only after all checks, so a refused file
    // leaves them as they were, though m_chunks may already hold part of its index.
    m_frames = frames;
    m_audioSamples = samples;
    m_captions = captions;
    m_media.SetType64(StreamsDataMedia::Width, LoadLe32(header + 12));
    m_media.SetType64(StreamsDataMedia::Height, LoadLe32(header + 16));
    m_media.SetType64(StreamsDataMedia::VideoFormat, LoadLe32(header + 20));
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate,
                            QOVTimeBase(int64_t(LoadLe64(header + 24)), int64_t(LoadLe64(header + 32))));
    m_media.SetType64(StreamsDataMedia::Frames, frames);
    if (audio.GetChannels() > 0) m_media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
    m_media.SetType64(StreamsDataMedia::AudioSamples, samples);
    // Stored as yes or no, not as the number of captions.
    m_media.SetType64(StreamsDataMedia::Captions, captions > 0);
    m_media.SetType64(StreamsDataMedia::FieldOrder, LoadLe32(header + 76));
    m_media.SetType64(StreamsDataMedia::Timecode, int64_t(LoadLe64(header + 80)));
    return STREAMS_OK;
}

// Appends one chunk at m_end. The prefix lets a few leading bytes and a separate payload form one
// chunk without being joined in memory first; the stored size covers both, so a 4-byte prefix and
// 10 bytes of payload are recorded as 14.
int FakeFileNode::WriteChunk(uint32_t kind, int64_t index, const void* payload, int64_t size, const void* prefix,
                             int64_t prefixSize) {
    if (!m_isOpen || !WantsWriting()) return STREAMS_NOT_OPEN;
    uint8_t header[kChunkHeaderBytes] = {};
    StoreLe32(header, kind);
    StoreLe64(header + 8, uint64_t(index));
    StoreLe64(header + 16, uint64_t(size + prefixSize));
    if (Seek(true, m_end) != kSeekOk || !WriteBuffer(header, kChunkHeaderBytes, kSwapNone, true) ||
        (prefixSize > 0 && !WriteBuffer(prefix, prefixSize, kSwapNone, true)) ||
        (size > 0 && !WriteBuffer(payload, size, kSwapNone, false))) {
        return STREAMS_FILE_ERROR;
    }
    // The index and m_end advance only after every part is written, so after a failure the next
    // chunk starts at the same place again.
    m_chunks.push_back(Chunk{kind, index, m_end + kChunkHeaderBytes, size + prefixSize});
    m_end += kChunkHeaderBytes + prefixSize + size;
    return STREAMS_OK;
}

// If an index was written twice, the first chunk wins. The pointer goes into m_chunks and is good
// only until that vector changes.
const FakeFileNode::Chunk* FakeFileNode::FindChunk(uint32_t kind, int64_t index) const {
    for (const Chunk& c : m_chunks) {
        if (c.kind == kind && c.index == index) return &c;
    }
    return nullptr;
}

// Picks the chunk kind by the record's class name, which is also what makes each static_cast
// valid; other records go to the base class. A count grows only when its chunk was written, so
// that the header Close writes agrees with the chunks.
int FakeFileNode::Write(StreamsData* record) {
    if (IsRecord(record, "StreamsDataVideoImage")) {
        auto* image = static_cast<StreamsDataVideoImage*>(record);
        const int rc = WriteChunk(kVideo, image->GetType64(StreamsDataVideoImage::Frame), image->GetPicture(),
                                  image->GetPictureSize(), nullptr, 0);
        if (rc == STREAMS_OK) ++m_frames;
        return rc;
    }
    if (IsRecord(record, "StreamsDataBlip")) {
        // The header of such a node records no audio base, so OpenRead could not turn audio bytes
        // back into a sample count.
        if (!HoldsAudio()) return STREAMS_NOT_SUPPORTED;
        auto* blip = static_cast<StreamsDataBlip*>(record);
        const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
        const int64_t frame = int64_t(audio.GetBytesPerSample()) * audio.GetChannels();
        const int rc = WriteChunk(kAudio, blip->GetType64(StreamsDataBlip::Position), blip->GetSamples(),
                                  blip->GetSamplesSize(), nullptr, 0);
        if (rc == STREAMS_OK && frame > 0) m_audioSamples += blip->GetSamplesSize() / frame;
        return rc;
    }
    if (IsRecord(record, "StreamsDataAncillary")) {
        // The captions value travels as a 4-byte prefix in front of the raw bytes; ReadAncillary
        // takes it off again.
        uint8_t caption[4];
        StoreLe32(caption, uint32_t(record->GetType64(StreamsDataAncillary::Captions)));
        const int64_t size = record->GetType64(StreamsDataAncillary::RawSize);
        // The record carries the buffer's address as a 64-bit integer, hence the cast through
        // intptr_t.
        const void* raw = reinterpret_cast<const void*>(intptr_t(record->GetType64(StreamsDataAncillary::RawBytes)));
        const int rc = WriteChunk(kAncillary, record->GetType64(StreamsDataAncillary::Frame), raw, size, caption, 4);
        if (rc == STREAMS_OK) ++m_captions;
        return rc;
    }
    return StreamsFile::Write(record);
}

int FakeFileNode::Read(StreamsData* record) {
    if (!m_isOpen || !m_isReady || !WantsReading()) return STREAMS_NOT_OPEN;
    if (IsRecord(record, "StreamsDataVideoImage")) return ReadVideo(record);
    if (IsRecord(record, "StreamsDataBlip")) return ReadAudio(record);
    if (IsRecord(record, "StreamsDataAncillary")) return ReadAncillary(record);
    return StreamsFile::Read(record);
}

// Looks the frame up by number and describes it from the header's values, as chunks store no size
// or format of their own: all frames of a file share them.
int FakeFileNode::ReadVideo(StreamsData* record) {
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    const Chunk* c = FindChunk(kVideo, image->GetType64(StreamsDataVideoImage::Frame));
    if (!c) return STREAMS_OUT_OF_RANGE;
    image->SetType64(StreamsDataVideoImage::Width, m_media.GetType64(StreamsDataMedia::Width));
    image->SetType64(StreamsDataVideoImage::Height, m_media.GetType64(StreamsDataMedia::Height));
    image->SetType64(StreamsDataVideoImage::PixelFormat, m_media.GetType64(StreamsDataMedia::VideoFormat));
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    // The size is set, and its result checked, before GetPicture is asked for the buffer that
    // receives c->size bytes.
    const int rc = image->SetType64(StreamsDataVideoImage::Size, c->size);
    if (rc != STREAMS_OK) return rc;
    if (Seek(true, c->offset) != kSeekOk || !ReadBuffer(image->GetPicture(), c->size, kSwapNone)) {
        return STREAMS_BAD_DATA;
    }
    return STREAMS_OK;
}

// Treats the audio chunks as one continuous run of bytes in file order, without looking at their
// stored positions, so a request may start inside one chunk and end in another. With 4-byte
// frames, Position 1000 skips 4000 bytes: of two 3000-byte chunks the first is passed over,
// leaving 1000 to skip, and the second gives up to 2000.
int FakeFileNode::ReadAudio(StreamsData* record) {
    auto* blip = static_cast<StreamsDataBlip*>(record);
    const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    const int64_t frame = int64_t(audio.GetBytesPerSample()) * audio.GetChannels();
    if (frame <= 0) return STREAMS_BAD_DATA;
    blip->SetTypeAudioBase(StreamsDataBlip::Audio, audio);
    int64_t skip = blip->GetType64(StreamsDataBlip::Position) * frame;
    const int64_t wanted = blip->GetSamplesSize();
    uint8_t* out = blip->GetSamples();
    int64_t done = 0;
    for (const Chunk& c : m_chunks) {
        if (c.kind != kAudio || done >= wanted) continue;
        if (skip >= c.size) {
            skip -= c.size;
            continue;
        }
        const int64_t n = std::min(c.size - skip, wanted - done);
        if (Seek(true, c.offset + skip) != kSeekOk || !ReadBuffer(out + done, n, kSwapNone)) return STREAMS_BAD_DATA;
        done += n;
        // Only the first chunk used is entered part way; the following ones are read from their
        // start.
        skip = 0;
    }
    // A request running past the end is filled up with zeros and still succeeds: 2400 bytes wanted
    // and 2000 found leaves 400 zeros. Only when nothing was copied is it out of range.
    if (done < wanted) std::memset(out + done, 0, size_t(wanted - done));
    return done > 0 ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
}

int FakeFileNode::ReadAncillary(StreamsData* record) {
    const Chunk* c = FindChunk(kAncillary, record->GetType64(StreamsDataAncillary::Frame));
    if (!c) return STREAMS_OUT_OF_RANGE;
    uint8_t caption[4];
    // The size test guarantees the 4 bytes of the captions value and keeps c->size - 4 below from
    // going negative.
    if (c->size < 4 || Seek(true, c->offset) != kSeekOk || !ReadBuffer(caption, 4, kSwapNone)) return STREAMS_BAD_DATA;
    record->SetType64(StreamsDataAncillary::Captions, LoadLe32(caption));
    // A 14-byte chunk holds 10 raw bytes. RawSize is set before RawBytes is fetched, and the read
    // then goes on from where the captions value ended.
    int rc = record->SetType64(StreamsDataAncillary::RawSize, c->size - 4);
    if (rc != STREAMS_OK) return rc;
    if (c->size > 4) {
        void* raw = reinterpret_cast<void*>(intptr_t(record->GetType64(StreamsDataAncillary::RawBytes)));
        if (!ReadBuffer(raw, c->size - 4, kSwapNone)) return STREAMS_BAD_DATA;
    }
    return STREAMS_OK;
}

// Builds the spec from the table row of that class, with one file type per extension, so
// StreamsFileTga gets two. A name without a row comes back with no types, which
// RegisterStandardFakeFileNodes uses to pass it over.
FakeFileSpec StandardFakeFileSpec(const std::string& className) {
    struct Row {
        const char* className;
        std::vector<const char*> extensions;
        const char* description;
        int32_t flags;
        const char* toolkit;
        const char* tag;
    };
    static const Row kRows[] = {
        {"StreamsFileAvi", {"avi"}, "AVI File", 0x0F, "", "AVI "},
        {"StreamsFileBmp", {"bmp"}, "BMP File", 0x83, "", "BMP "},
        {"StreamsFileCin", {"cin"}, "CIN File", 0x83, "", "CIN "},
        {"StreamsFileDpx", {"dpx"}, "DPX File", 0x83, "", "DPX "},
        {"StreamsFileMov", {"mov"}, "MOV File", 0x2F, "QOV MOV File Parser", "MOV "},
        {"StreamsFileTga", {"tga", "targa"}, "Targa File", 0x83, "", "TGA "},
        {"StreamsFileWav", {"wav"}, "WAV File", 0x0B, "", "WAV "},
        {"StreamsFileScc", {"scc"}, "Closed Caption File", 0x23, "QOV Closed Caption File Parser", "SCC "},
        {"StreamsFileRawA", {"qova"}, "Raw Audio File", 0x0B, "", "QOVA"},
        {"StreamsFileRawV", {"qovv"}, "Raw Video File", 0x17, "", "QOVV"},
        {"StreamsFileLibTiff", {"tif", "tiff"}, "TIFF File", 0x83, "Libtiff File Parser", "TIFF"},
        {"StreamsFileRed", {"r3d"}, "RED File", 0x0E, "RED File Parser", "R3D "},
    };
    FakeFileSpec spec;
    spec.className = className;
    for (const Row& row : kRows) {
        if (className != row.className) continue;
        for (const char* extension : row.extensions) {
            spec.types.push_back({extension, row.description, row.flags, ""});
        }
        spec.toolkit = row.toolkit;
        spec.tag = row.tag;
        // Bit 0 of the flags decides writing: 0x0F can be written, 0x0E cannot.
        spec.canWrite = (row.flags & 0x01) != 0;
    }
    return spec;
}

void RegisterStandardFakeFileNodes() {
    for (const char* name : kStreamsFileClasses) {
        const FakeFileSpec spec = StandardFakeFileSpec(name);
        if (!spec.types.empty()) RegisterFakeFileNode(spec);
    }
}

// Writes just a header with zero counts and no chunks. A node with the same 4-character tag that
// can read opens it, as zero counts agree with an empty chunk list.
bool WriteEmptyFakeFile(const std::string& path, const std::string& tag) {
    uint8_t header[FakeFileNode::kHeaderBytes] = {};
    std::memcpy(header, tag.c_str(), std::min<size_t>(4, tag.size()));
    StoreLe32(header + 4, 1);
    StoreLe32(header + 8, uint32_t(FakeFileNode::kHeaderBytes));
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = fwrite(header, 1, sizeof header, f) == sizeof header;
    // fclose comes first in the test so that the file is closed even after a short write; its
    // result matters too, since buffered bytes may fail only then.
    return fclose(f) == 0 && written;
}

int RegisterFakeFileNode(const FakeFileSpec& spec) {
    // The lambda holds its own copy of spec, as the factory calls it after the caller's object may
    // be gone.
    return AddStreamsFileClass(spec.className.c_str(), [spec]() -> StreamsFile* { return new FakeFileNode(spec); });
}

std::vector<std::string> FakeFileEvents() {
    std::lock_guard<std::mutex> lock(EventsMutex());
    // The copy is made while the lock is held, so the caller can go through it while nodes keep
    // logging.
    return Events();
}

void ClearFakeFileEvents() {
    std::lock_guard<std::mutex> lock(EventsMutex());
    Events().clear();
}

namespace {

// Clears the events as well, so a test must read them before its FakeFileFactoryScope ends.
void ResetFactory() {
    ClearStreamsFileClassesForTesting();
    ResetMediaRegistryForTesting();
    ClearFakeFileEvents();
}

}  // namespace

FakeFileFactoryScope::FakeFileFactoryScope() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/merrow-no-plugins-XXXXXX";
    if (mkdtemp(pattern)) m_emptyFolder = pattern;
    ResetFactory();
    // Never the program's own plug-ins: a test sees only what it put there.
    SetPluginFolderForTesting(m_emptyFolder.empty() ? "/nonexistent" : m_emptyFolder.c_str());
}

FakeFileFactoryScope::~FakeFileFactoryScope() {
    ResetFactory();
    SetPluginFolderForTesting(nullptr);
    // rmdir removes only an empty folder; if a test has put files there, it stays.
    if (!m_emptyFolder.empty()) rmdir(m_emptyFolder.c_str());
}

// Replaces the empty folder until the scope ends or the next call; the destructor still removes
// the empty one.
void FakeFileFactoryScope::SetPluginFolder(const std::string& folder) {
    SetPluginFolderForTesting(folder.c_str());
}
