/*
 * Gives media file nodes their shared ground: answering record queries, running the open and close
 * sequence, registering capabilities, and moving bytes through the node connected at Io.
 * OpenSequence runs the base open first and then one direction hook, chosen from the file request;
 * CloseSequence reads the same request again to pick the matching hook. The registration helpers
 * all write into one capability record, which Query fills on first demand. Byte transfers, seeks
 * and size commands fetch the Io connection anew on each call and fail when it is absent, so
 * nothing here holds a pointer to it between calls.
 */
#include "streams/io/streamsfile.h"

#include "streams/io/iofile.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/values/fourcc.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// The scratch buffer through which swapped bytes go out when the caller's
// block must stay intact.
constexpr int64_t kScratchBytes = 8192;

StreamsPath PathOf(const char* text) { return StreamsPath(text); }

// count is in words, not bytes. Each word goes through a local copy with memcpy, so p may have any
// alignment, as fields inside a file block often do.
template <class Word>
void SwapWords(uint8_t* p, int64_t count) {
    for (int64_t i = 0; i < count; ++i, p += sizeof(Word)) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        if constexpr (sizeof(Word) == 2) {
            w = __builtin_bswap16(w);
        } else if constexpr (sizeof(Word) == 4) {
            w = __builtin_bswap32(w);
        } else {
            w = __builtin_bswap64(w);
        }
        std::memcpy(p, &w, sizeof w);
    }
}

}  // namespace

StreamsFile::StreamsFile() = default;

StreamsFile::~StreamsFile() = default;

int StreamsFile::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Query(record);
    if (IsRecord(record, "StreamsDataFile")) return m_file.Query(record);
    if (IsRecord(record, "StreamsDataMediaFeatures")) {
        if (!m_capabilitiesAdded) {
            // Set before the call, so a capability query made from within AddCapabilities finds
            // the flag up and does not register everything a second time.
            m_capabilitiesAdded = true;
            AddCapabilities();
        }
        return m_features.Query(record);
    }
    return StreamsLib::Query(record);
}

void StreamsFile::AddCapabilities() {}

int StreamsFile::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Set(record);
    if (IsRecord(record, "StreamsDataFile")) return m_file.Set(record);
    return StreamsLib::Set(record);
}

// The stamps change only after the base open succeeded; a refused open keeps the earlier ones.
// Both come from one clock reading, so they always differ by exactly kSeconds1904To1970:
// 1000000000 since 1970 gives 3082844800 since 1904.
int StreamsFile::Open() {
    const int rc = StreamsLib::Open();
    if (rc != STREAMS_OK) return rc;
    m_creationTime = int64_t(std::time(nullptr));
    m_creationTime1904 = m_creationTime + kSeconds1904To1970;
    m_media.SetType64(StreamsDataMedia::CreationTime, m_creationTime);
    return STREAMS_OK;
}

int StreamsFile::Close() { return StreamsLib::Close(); }

int StreamsFile::Read(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int StreamsFile::Write(StreamsData* record) { return StreamsLib::Write(record); }

int StreamsFile::Do(StreamsData*, StreamsData*) { return STREAMS_NOT_SUPPORTED; }

// The open hooks refuse by default while the close hooks succeed. A node that overrides only one
// direction therefore fails OpenSequence for the other, and one with nothing to finish still
// closes with STREAMS_OK.
int StreamsFile::OpenRead() { return STREAMS_NOT_SUPPORTED; }

int StreamsFile::OpenWrite() { return STREAMS_NOT_SUPPORTED; }

int StreamsFile::CloseRead() { return STREAMS_OK; }

int StreamsFile::CloseWrite() { return STREAMS_OK; }

int StreamsFile::OpenSequence(bool setReady) {
    // Checked first, so a second Open leaves the open file's stamps alone.
    if (m_isOpen) return STREAMS_ALREADY;
    // Qualified on purpose: a derived Open calls this sequence, so a virtual call here would come
    // straight back to it and recurse.
    int result = StreamsFile::Open();
    if (result != STREAMS_OK) return result;
    // Writing is tested first, so a request with both Write and Read set runs only OpenWrite. A
    // request with neither ends in STREAMS_FILE_ERROR.
    if (WantsWriting()) {
        result = OpenWrite();
    } else if (WantsReading()) {
        result = OpenRead();
    } else {
        result = STREAMS_FILE_ERROR;
    }
    // The flags go up only after the hook succeeded, so code running inside OpenWrite or OpenRead
    // still sees the node as not open.
    if (result == STREAMS_OK) {
        m_isOpen = true;
        if (setReady) m_isReady = true;
    }
    return result;
}

int StreamsFile::CloseSequence() {
    if (!m_isOpen) return STREAMS_WAS_NOT_OPEN;
    int result = STREAMS_OK;
    // The direction is taken from the request as it stands now, not remembered from the open.
    // Write and Read must stay unchanged while the node is open, or the wrong hook runs.
    if (WantsWriting()) {
        result = CloseWrite();
    } else if (WantsReading()) {
        result = CloseRead();
    }
    // Runs even when the hook failed, and its answer counts only if the hook had none to report.
    // The open flag drops in either case, so a failed close cannot be repeated: the next call gets
    // STREAMS_WAS_NOT_OPEN.
    const int closed = StreamsLib::Close();
    if (result == STREAMS_OK) result = closed;
    m_isOpen = false;
    return result;
}

int StreamsFile::AppendFileType(const char* extension, const char* description, int32_t flags,
                                const char* companion) {
    // The count before the entry is added is the new entry's index. It is read once, so all the
    // fields below land in the same entry.
    const int i = int(m_features.GetType64(StreamsDataMediaFeatures::FileTypeCount));
    if (extension) m_features.SetTypePathN(StreamsDataMediaFeatures::FileTypeExtension, PathOf(extension), i);
    if (description) m_features.SetTypePathN(StreamsDataMediaFeatures::FileTypeDescription, PathOf(description), i);
    m_features.SetType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, i);
    if (companion) m_features.SetTypePathN(StreamsDataMediaFeatures::FileTypeAudioExtension, PathOf(companion), i);
    return m_features.SetTypePathN(StreamsDataMediaFeatures::FileTypeNode, PathOf(ClassName()), i);
}

int StreamsFile::AppendToolkit(const char* text) {
    if (!text) return STREAMS_NOT_SUPPORTED;
    const int i = int(m_features.GetType64(StreamsDataMediaFeatures::ToolkitCount));
    const int rc = m_features.SetTypePathN(StreamsDataMediaFeatures::ToolkitNode, PathOf(ClassName()), i);
    if (rc != STREAMS_OK) return rc;
    return m_features.SetTypePathN(StreamsDataMediaFeatures::ToolkitDescription, PathOf(text), i);
}

namespace {

// The properties of one format list of the capability record.
struct FormatList {
    // Property numbers of the capability record, which let one function fill either list.
    int node, extension, fourcc, description, count;
};

// The initialisers are matched by position and are all plain ints, so a swapped pair would compile
// and quietly write to the wrong property.
constexpr FormatList kVideoList{StreamsDataMediaFeatures::VideoNode, StreamsDataMediaFeatures::VideoExtension,
                                StreamsDataMediaFeatures::VideoFourcc, StreamsDataMediaFeatures::VideoDescription,
                                StreamsDataMediaFeatures::VideoCount};
constexpr FormatList kAudioList{StreamsDataMediaFeatures::AudioNode, StreamsDataMediaFeatures::AudioExtension,
                                StreamsDataMediaFeatures::AudioFourcc, StreamsDataMediaFeatures::AudioDescription,
                                StreamsDataMediaFeatures::AudioCount};

}  // namespace

// The class name goes in first and its failure stops the entry before anything else is written; of
// the later setters only the description's answer is returned.
int StreamsFile::SetFormatEntry(bool video, int n, const char* extension, uint32_t fourcc) {
    const FormatList& list = video ? kVideoList : kAudioList;
    char description[64] = "";
    StreamsFourcc(fourcc).GetDescription(description, sizeof description);
    int rc = m_features.SetTypePathN(list.node, PathOf(ClassName()), n);
    if (rc != STREAMS_OK) return rc;
    if (extension) m_features.SetTypePathN(list.extension, PathOf(extension), n);
    m_features.SetType64N(list.fourcc, int64_t(fourcc), n);
    return m_features.SetTypePathN(list.description, PathOf(description), n);
}

int StreamsFile::AppendFormat(bool video, const char* extension, uint32_t fourcc) {
    const FormatList& list = video ? kVideoList : kAudioList;
    return SetFormatEntry(video, int(m_features.GetType64(list.count)), extension, fourcc);
}

int StreamsFile::AppendFormats(bool video, const char* extension, const uint32_t* fourccs, int count) {
    int rc = STREAMS_OK;
    // A failed entry does not stop the loop, and its answer is replaced by that of the next code.
    for (int i = 0; fourccs && i < count; ++i) rc = AppendFormat(video, extension, fourccs[i]);
    return rc;
}

void StreamsFile::SetFileTypeAndToolkit(const char* extension, const char* description, int32_t flags,
                                        const char* toolkit) {
    SetFileType(extension, description, flags, 0);
    SetToolkit(toolkit);
}

void StreamsFile::AppendAudioFormats(const char* extension, bool allowBigEndian, bool allowLittleEndian,
                                     bool allowFloat) {
    // n counts accepted rows apart from row, so skipped formats leave no gaps: if rows 0 and 2
    // pass, they become entries 0 and 1. Starting at 0 also means a second call writes over the
    // first one's entries.
    int n = 0;
    const int rows = FourccCountOfKind(kFourccKindAudio);
    for (int row = 0; row < rows; ++row) {
        const StreamsFourcc format(FourccGetOfKind(row, kFourccKindAudio));
        if (format.IsFloat() && !allowFloat) continue;
        // A format that does not report big-endian counts as little-endian here, whatever its word
        // size.
        if (format.IsBigEndian() ? !allowBigEndian : !allowLittleEndian) continue;
        SetFormatEntry(false, n++, extension, format.GetFourcc());
    }
}

void StreamsFile::AppendVideoFormats(const char* extension, const uint32_t* fourccs, int count) {
    AppendFormats(true, extension, fourccs, count);
}

void StreamsFile::SetFileType(const char* extension, const char* description, int32_t flags, int index) {
    if (extension) m_features.SetTypePathN(StreamsDataMediaFeatures::FileTypeExtension, PathOf(extension), index);
    m_features.SetTypePathN(StreamsDataMediaFeatures::FileTypeNode, PathOf(ClassName()), index);
    if (description) m_features.SetTypePathN(StreamsDataMediaFeatures::FileTypeDescription, PathOf(description), index);
    m_features.SetType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, index);
}

void StreamsFile::SetToolkit(const char* text) {
    m_features.SetTypePathN(StreamsDataMediaFeatures::ToolkitNode, PathOf(ClassName()), 0);
    if (text) m_features.SetTypePathN(StreamsDataMediaFeatures::ToolkitDescription, PathOf(text), 0);
}

int StreamsFile::FileControl(int32_t command, int64_t* value) {
    if (value) *value = 0;
    StreamsLib* io = GetConnection(Connection::Io);
    if (!io) return STREAMS_WAS_NOT_OPEN;
    // Only the command is sent; what the caller had in value is not. Commands that carry an
    // argument are built in Seek and SetFinalFileSize.
    StreamsDataControl control(StreamsDataControl::Command, command);
    const int rc = io->Set(&control);
    if (rc == STREAMS_OK && value) *value = control.GetType64(StreamsDataControl::Argument);
    return rc;
}

// An empty file and a failed query both give 0; a caller that must tell them apart uses
// FileControl and its return code.
int64_t StreamsFile::GetFileSize() {
    int64_t size = 0;
    return FileControl(kCommandQuerySize, &size) == STREAMS_OK ? size : 0;
}

int64_t StreamsFile::GetFilePosition() {
    int64_t position = 0;
    return FileControl(kCommandQueryPosition, &position) == STREAMS_OK ? position : 0;
}

int64_t StreamsFile::Seek(bool fromStart, int64_t offset) {
    StreamsLib* io = GetConnection(Connection::Io);
    if (!io) return kSeekFailed;
    StreamsDataControl control(StreamsDataControl::Command, fromStart ? kCommandGoTo : kCommandGoToRelative,
                               StreamsDataControl::Argument, offset);
    return io->Set(&control) == STREAMS_OK ? kSeekOk : kSeekFailed;
}

int StreamsFile::SetFinalFileSize(int64_t size) {
    StreamsLib* io = GetConnection(Connection::Io);
    if (!io) return STREAMS_NOT_SUPPORTED;
    StreamsDataControl control(StreamsDataControl::Command, kCommandSetFinalSize, StreamsDataControl::Argument, size);
    return io->Set(&control);
}

int StreamsFile::CutFileAt(int64_t end) {
    // The final-size command is tried first; only when the node refuses it is the file truncated
    // directly. The cast yields null for a connected node that is no StreamsIoFile, which ends in
    // STREAMS_FILE_ERROR.
    if (SetFinalFileSize(end) == STREAMS_OK) return STREAMS_OK;
    auto* file = dynamic_cast<StreamsIoFile*>(GetConnection(Connection::Io));
    return file && file->Truncate(end) == STREAMS_OK ? STREAMS_OK : STREAMS_FILE_ERROR;
}

// The division drops a partial word: 10 bytes with kSwap32 swap as two words and the last 2 bytes
// stay as they are.
void StreamsFile::SwapBytes(void* buffer, int64_t length, int swapKind) {
    if (!buffer || length <= 0) return;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    switch (swapKind) {
    case kSwap16: SwapWords<uint16_t>(p, length / 2); break;
    case kSwap32: SwapWords<uint32_t>(p, length / 4); break;
    case kSwap64: SwapWords<uint64_t>(p, length / 8); break;
    default: break;
    }
}

bool StreamsFile::ReadBuffer(void* destination, int64_t length, int swapKind, int64_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    StreamsLib* io = GetConnection(Connection::Io);
    if (!io || length < 0 || (!destination && length > 0)) return false;
    if (length == 0) return true;
    StreamsDataBuffer buffer(destination, length);
    const int rc = io->Read(&buffer);
    // A failed read counts as 0 bytes whatever the record says, and the clamp keeps the swap below
    // inside the caller's block. If 10 of 12 bytes arrive with kSwap32, 8 are swapped, bytesRead
    // is 10 and the answer is false.
    const int64_t got = rc == STREAMS_OK ? std::clamp<int64_t>(buffer.GetTransferred(), 0, length) : 0;
    if (bytesRead) *bytesRead = got;
    SwapBytes(destination, got, swapKind);
    return got == length;
}

bool StreamsFile::WriteBuffer(const void* source, int64_t length, int swapKind, bool inPlace) {
    StreamsLib* io = GetConnection(Connection::Io);
    if (!io || length < 0 || (!source && length > 0)) return false;
    if (length == 0) return true;
    if (inPlace || swapKind == kSwapNone) {
        // The caller allowed its bytes to be changed (or nothing changes).
        SwapBytes(const_cast<void*>(source), length, swapKind);
        // The caller's block stays swapped after the call, even when the write fails, so passing
        // it again with the same swap kind would turn the bytes back.
        StreamsDataBuffer buffer(const_cast<void*>(source), length);
        return io->Write(&buffer) == STREAMS_OK && buffer.GetTransferred() == length;
    }
    alignas(8) uint8_t scratch[kScratchBytes];
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (int64_t done = 0; done < length;) {
        // kScratchBytes is a multiple of 8, so no word of any swap kind is split between two
        // pieces: 10000 bytes go out as 8192 and 1808. Changing it to a size that is not such a
        // multiple would corrupt words at the seams.
        const int64_t piece = std::min(length - done, kScratchBytes);
        std::memcpy(scratch, from + done, size_t(piece));
        SwapBytes(scratch, piece, swapKind);
        StreamsDataBuffer buffer(scratch, piece);
        // Pieces written before a failure stay in the file and the position has moved past them;
        // CutFileAt is the way to drop them.
        if (io->Write(&buffer) != STREAMS_OK || buffer.GetTransferred() != piece) return false;
        done += piece;
    }
    return true;
}
