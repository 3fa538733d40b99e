/*
 * Carries out file transfers and position commands on one handle, m_file, as directed by the
 * request in m_request. The request has to be Set before Open, which derives the access flags from
 * it and, for a file that is also read, writes the file's times and size back into it. Read and
 * Write check the record and leave the looping to ReadAll and WriteAll, which continue from the
 * handle's current position. Close consults the request once more to decide whether the file is
 * deleted.
 */
#include "streams/io/iofile.h"

#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "system/qovresult.h"
#include "system/widetext.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace {

// The largest piece handed to the handle at once: below its 32-bit count
// and a multiple of every block size, so aligned transfers stay aligned.
constexpr int64_t kPiece = int64_t(1) << 30;

// Paths this long are not given a folder (the platform's limit).
constexpr size_t kMaxFolderPath = 4096;

std::string Utf8(const StreamsPath& path) { return QOVUtf8FromWide(path.GetWide()); }

// Makes the folder that holds path, one level; failures are left to the
// open that follows.
void MakeFolderOf(const std::string& path) {
    if (path.size() >= kMaxFolderPath) return;
    // For "a/b/c" the folder is "a/b"; a bare "c" or "/c" names no folder to make.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    mkdir(path.substr(0, slash).c_str(), 0777);
}

}  // namespace

StreamsIoFile::StreamsIoFile() { SetName("StreamsIoFile"); }

StreamsIoFile::~StreamsIoFile() {
    // A derived part is already gone here, so a subclass with work of its own at close must do it
    // in its own destructor.
    if (m_file.IsOpen()) StreamsIoFile::Close();
}

bool StreamsIoFile::WantsWriting() { return m_request.GetType64(StreamsDataFile::Write) != 0; }
bool StreamsIoFile::WantsReading() { return m_request.GetType64(StreamsDataFile::Read) != 0; }

int StreamsIoFile::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataFile")) return m_request.Query(record);
    return StreamsIo::Query(record);
}

int StreamsIoFile::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataFile")) return m_request.Set(record);
    if (IsRecord(record, "StreamsDataControl")) {
        if (!m_file.IsOpen()) return STREAMS_FILE_ERROR;
        return Command(static_cast<StreamsDataControl*>(record));
    }
    return STREAMS_FILE_ERROR;
}

int StreamsIoFile::Command(StreamsDataControl* control) {
    const int64_t command = control->GetType64(StreamsDataControl::Command);
    const int64_t v = control->GetType64(StreamsDataControl::Argument);
    switch (command) {
    case kCommandGoTo:
    case kCommandGoToRelative:
    case kCommandGoToFromEnd:
        // The seek origin is the distance from kCommandGoTo, giving 0 for the start, 1 for the
        // position and 2 for the end. The three command values must therefore stay consecutive and
        // in this order.
        return m_file.Seek(v, int(command - kCommandGoTo)) == QOV_SUCCESS ? STREAMS_OK : STREAMS_FILE_ERROR;
    case kCommandQueryPosition: {
        const int64_t position = m_file.Tell();
        if (position < 0) return STREAMS_FILE_ERROR;
        return control->SetType64(StreamsDataControl::Argument, position);
    }
    case kCommandQuerySize:
        // The size is not measured again, so bytes written since the open do not show in it. After
        // an open for writing only, it is whatever the request already held.
        return control->SetType64(StreamsDataControl::Argument, m_request.GetType64(StreamsDataFile::Size));
    default:
        return STREAMS_FILE_ERROR;
    }
}

int StreamsIoFile::Open() {
    StreamsLib::Open();
    if (m_file.IsOpen()) return STREAMS_FILE_ERROR;
    const bool write = WantsWriting();
    const bool read = WantsReading();
    if (!write && !read) return STREAMS_FILE_ERROR;
    const bool unbuffered = m_request.GetType64(StreamsDataFile::Unbuffered) != 0;

    const std::string path = Utf8(m_request.GetTypePath(StreamsDataFile::Path));

    // Writing alone gives kCreateAlways with kWrite, and adding Read or Unbuffered brings in
    // kReadWrite. Reading alone gives kRead without the create flag, so a missing file fails to
    // open.
    uint32_t flags;
    if (write) {
        // Without the system's cache a writer fills partial blocks by
        // reading them first, so it needs read access as well.
        flags = QOVFile::kCreateAlways | (read || unbuffered ? QOVFile::kReadWrite | QOVFile::kWrite : QOVFile::kWrite);
    } else {
        flags = QOVFile::kRead;
    }
    const uint32_t properties = unbuffered ? QOVFile::kNoBuffering : 0;
    // The folder is made only when the open needs it: a capture writing a
    // file per frame would otherwise ask for it once per frame.
    bool opened = m_file.Open(path.c_str(), flags, properties) == QOV_SUCCESS;
    // Any failed open for writing comes here, not just one for want of a folder. The second
    // attempt alone then decides the answer.
    if (!opened && write) {
        MakeFolderOf(path);
        opened = m_file.Open(path.c_str(), flags, properties) == QOV_SUCCESS;
    }
    if (!opened) return STREAMS_FILE_ERROR;
    if (!read) return STREAMS_OK;

    int64_t created = 0, modified = 0, size = 0;
    // On failure the handle is closed again, because an open one would make the next Open refuse.
    if (m_file.GetFileInfo(&created, &modified, &size) != QOV_SUCCESS) {
        m_file.Close();
        return STREAMS_FILE_ERROR;
    }
    m_request.SetType64(StreamsDataFile::Created, created);
    m_request.SetType64(StreamsDataFile::Modified, modified);
    m_request.SetType64(StreamsDataFile::Size, size);
    return STREAMS_OK;
}

// On a file that is not open this skips both the handle and the deletion, and answers STREAMS_OK.
int StreamsIoFile::Close() {
    int result = STREAMS_OK;
    if (m_file.IsOpen()) {
        if (m_file.Close() != QOV_SUCCESS) result = STREAMS_FILE_ERROR;
        // Only a file this node had open is deleted: the path may name
        // somebody else's file by now.
        if (m_request.GetType64(StreamsDataFile::DeleteOnClose) != 0) {
            // The answer speaks only for closing the handle; a deletion that fails does not change
            // it.
            QOVFile::Delete(Utf8(m_request.GetTypePath(StreamsDataFile::Path)).c_str());
        }
    }
    StreamsLib::Close();
    return result;
}

int64_t StreamsIoFile::ReadAll(void* buffer, int64_t count) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // A count of 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB. If the second piece brings
        // only 100 bytes, the loop stops with 1 GiB + 100. A count of 0 or less never reaches the
        // handle.
        const uint32_t piece = uint32_t(std::min(count - done, kPiece));
        const uint32_t got = m_file.Read(p + done, piece);
        done += got;
        if (got < piece) break;
    }
    return done;
}

int64_t StreamsIoFile::WriteAll(const void* buffer, int64_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const uint32_t piece = uint32_t(std::min(count - done, kPiece));
        const uint32_t put = m_file.Write(p + done, piece);
        done += put;
        if (put < piece) break;
    }
    return done;
}

int StreamsIoFile::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsIo::Read(record);
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    // Cleared before the checks, so a refused call cannot leave the count of an earlier transfer
    // in the record.
    buffer->SetTransferred(0);
    if (!m_file.IsOpen() || !buffer->GetPointer() || buffer->GetLength() <= 0) return STREAMS_FILE_ERROR;
    const int64_t done = ReadAll(buffer->GetPointer(), buffer->GetLength());
    buffer->SetTransferred(done);
    // A partial read counts as success: 10 bytes of 4096 answer STREAMS_OK with 10 transferred.
    // Callers that need the full length must compare the count themselves.
    return done > 0 ? STREAMS_OK : STREAMS_FILE_ERROR;
}

int StreamsIoFile::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsIo::Write(record);
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    buffer->SetTransferred(0);
    if (!m_file.IsOpen() || !buffer->GetPointer() || buffer->GetLength() <= 0) return STREAMS_FILE_ERROR;
    const int64_t done = WriteAll(buffer->GetPointer(), buffer->GetLength());
    buffer->SetTransferred(done);
    // As in Read, a short write still answers STREAMS_OK, and only the transferred count tells
    // that bytes are missing.
    return done > 0 ? STREAMS_OK : STREAMS_FILE_ERROR;
}

int StreamsIoFile::Truncate(int64_t size) {
    // The right to write is judged by the request's Write flag, not by the handle. A size of 0 is
    // allowed and empties the file.
    if (!m_file.IsOpen() || !WantsWriting() || size < 0) return STREAMS_FILE_ERROR;
    return m_file.SetFileSize(size) == QOV_SUCCESS ? STREAMS_OK : STREAMS_FILE_ERROR;
}
