#include "streams/io/iofileunbuffered.h"

#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "system/qovresult.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Far beyond any file system's limit, and far enough below the 64-bit
// limit that a position plus a window never overflows.
constexpr int64_t kMaxPosition = INT64_MAX / 2;

}  // namespace

StreamsIoFileUnbuffered::StreamsIoFileUnbuffered() { SetName("StreamsIoFileUnbuffered"); }

StreamsIoFileUnbuffered::~StreamsIoFileUnbuffered() {
    if (m_file.IsOpen()) StreamsIoFileUnbuffered::Close();
}

int StreamsIoFileUnbuffered::Open() {
    m_blockSize = kBlockSize;
    m_request.SetType64(StreamsDataFile::Unbuffered, 1);
    const int rc = StreamsIoFile::Open();
    if (rc != STREAMS_OK) return rc;
    m_position = 0;
    m_finalSize = 0;
    m_useCounter = 0;
    // A file opened for writing was created empty; one opened for reading
    // holds what it held.
    m_dataEnd = WantsWriting() ? 0 : m_request.GetType64(StreamsDataFile::Size);
    m_writtenEnd = 0;
    return STREAMS_OK;
}

int StreamsIoFileUnbuffered::Close() {
    bool finished = true;
    if (m_file.IsOpen() && WantsWriting()) {
        // Both windows, even when the first fails: as much as possible of the
        // data reaches the file.
        const bool first = FlushCache(0);
        const bool second = FlushCache(1);
        // Whole-window write-backs leave padding past the data.
        const bool cut = m_file.SetFileSize(m_finalSize) == QOV_SUCCESS;
        finished = first && second && cut;
    }
    for (int i = 0; i < kWindows; ++i) {
        m_windows[i].reset();
        m_stamps[i] = -1;
        m_dirty[i] = false;
    }
    const int rc = StreamsIoFile::Close();
    return finished ? rc : STREAMS_FILE_ERROR;
}

int StreamsIoFileUnbuffered::SetPosition(int64_t position) {
    if (position < 0 || position > kMaxPosition) return STREAMS_FILE_ERROR;
    if (WantsReading() || WantsWriting()) m_position = position;
    return STREAMS_OK;
}

int StreamsIoFileUnbuffered::Set(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsIoFile::Set(record);
    if (!m_file.IsOpen()) return STREAMS_FILE_ERROR;
    auto* control = static_cast<StreamsDataControl*>(record);
    const int64_t v = control->GetType64(StreamsDataControl::Argument);
    switch (control->GetType64(StreamsDataControl::Command)) {
    case kCommandGoTo: return SetPosition(v);
    case kCommandGoToRelative: {
        int64_t target = 0;
        if (__builtin_add_overflow(m_position, v, &target)) return STREAMS_FILE_ERROR;
        return SetPosition(target);
    }
    case kCommandGoToFromEnd: {
        int64_t target = 0;
        if (__builtin_sub_overflow(m_request.GetType64(StreamsDataFile::Size), v, &target)) {
            return STREAMS_FILE_ERROR;
        }
        return SetPosition(target);
    }
    case kCommandQueryPosition: return control->SetType64(StreamsDataControl::Argument, m_position);
    case kCommandSetFinalSize:
        if (v < 0) return STREAMS_OUT_OF_RANGE;
        m_finalSize = v;
        return STREAMS_OK;
    default: return StreamsIoFile::Set(record);
    }
}

bool StreamsIoFileUnbuffered::EnsureWindow(int window) {
    if (m_windows[window]) return true;
    auto created = std::unique_ptr<StreamsBufferIo>(new (std::nothrow) StreamsBufferIo);
    if (!created || !created->SetBlockSize(m_blockSize)) return false;
    m_windows[window] = std::move(created);
    m_stamps[window] = -1;
    m_dirty[window] = false;
    return true;
}

int StreamsIoFileUnbuffered::WindowCovering(int64_t position) const {
    for (int i = 0; i < kWindows; ++i) {
        const StreamsBufferIo* w = m_windows[i].get();
        if (!w || w->GetWindowPosition() < 0) continue;
        const int64_t offset = position - w->GetWindowPosition();
        if (offset >= 0 && offset < w->GetWindowLength()) return i;
    }
    return -1;
}

int StreamsIoFileUnbuffered::WindowHolding(int64_t position) const {
    for (int i = 0; i < kWindows; ++i) {
        if (m_windows[i] && m_windows[i]->Contains(position)) return i;
    }
    return -1;
}

int StreamsIoFileUnbuffered::Victim() const {
    for (int i = 0; i < kWindows; ++i) {
        if (!m_windows[i] || m_windows[i]->GetWindowPosition() < 0) return i;
    }
    return m_stamps[1] < m_stamps[0] ? 1 : 0;
}

void StreamsIoFileUnbuffered::Touch(int window) { m_stamps[window] = ++m_useCounter; }

void StreamsIoFileUnbuffered::Extend(int window, int64_t to) {
    StreamsBufferIo* w = m_windows[window].get();
    const int64_t valid = std::min(to - w->GetWindowPosition(), w->GetWindowLength());
    const int64_t had = w->GetValidLength();
    if (valid <= had) return;
    // Bytes past the valid ones are left over from an earlier use of the
    // window; zeroing them only when they become valid keeps a small file
    // from paying for a whole window of memory writes.
    std::memset(w->GetWindow() + had, 0, size_t(valid - had));
    w->SetValidLength(valid);
}

bool StreamsIoFileUnbuffered::FlushCache(int window) {
    if (window < 0 || window >= kWindows) return true;
    StreamsBufferIo* w = m_windows[window].get();
    if (!w || !m_dirty[window]) return true;
    m_dirty[window] = false;
    if (w->GetWindowPosition() < 0) return true;
    // Only the blocks that hold data: a small file must not cost a whole
    // window of disk writes. The rest of the last block is zeros, which the
    // cut at close removes again.
    const int64_t valid = w->GetValidLength();
    const int64_t length = std::min(w->GetWindowLength(), (valid + m_blockSize - 1) / m_blockSize * m_blockSize);
    if (length == 0) return true;
    std::memset(w->GetWindow() + valid, 0, size_t(length - valid));
    if (m_file.Seek(w->GetWindowPosition(), 0) != QOV_SUCCESS) return false;
    return WriteAll(w->GetWindow(), length) == length;
}

bool StreamsIoFileUnbuffered::FillCache(int64_t position, int window, bool whole) {
    if (window < 0 || window >= kWindows || position < 0) return false;
    StreamsBufferIo* w = m_windows[window].get();
    if (!w) return false;
    const int64_t length = w->GetWindowLength();
    const int64_t offset = position - position % length;
    if (!LoadWindow(window, offset, length)) return false;
    // Past what the disk returned, up to what this node wrote, lies a
    // stretch that another window's changes will reach: a hole.
    Extend(window, whole ? offset + length : m_writtenEnd);
    return true;
}

bool StreamsIoFileUnbuffered::LoadWindow(int window, int64_t offset, int64_t count) {
    StreamsBufferIo* w = m_windows[window].get();
    w->SetWindowPosition(-1);
    w->SetValidLength(0);
    m_dirty[window] = false;
    if (m_file.Seek(offset, 0) != QOV_SUCCESS) return false;
    const int64_t got = ReadAll(w->GetWindow(), count);
    w->SetWindowPosition(offset);
    w->SetValidLength(got);
    return true;
}

bool StreamsIoFileUnbuffered::LoadForReading(int64_t position, int64_t wanted, int window) {
    const int64_t length = m_windows[window]->GetWindowLength();
    const int64_t start = position - position % m_blockSize;
    // The rest of a file that fits the window comes in one read, so a small
    // file is read once whatever its reader asks for next. Of a larger file
    // a header or a table costs only its own blocks, not a window's worth.
    int64_t count = length;
    if (m_dataEnd - start > length) {
        const int64_t needed = (position + wanted - start + m_blockSize - 1) / m_blockSize * m_blockSize;
        count = std::clamp(needed, kPartLoadBlocks * m_blockSize, length);
    }
    return LoadWindow(window, start, count);
}

bool StreamsIoFileUnbuffered::FlushOverlapping(int64_t from, int64_t to) {
    bool ok = true;
    for (int i = 0; i < kWindows; ++i) {
        const StreamsBufferIo* w = m_windows[i].get();
        if (!w || !m_dirty[i] || w->GetWindowPosition() < 0) continue;
        const int64_t start = w->GetWindowPosition();
        if (start < to && from < start + w->GetWindowLength()) ok = FlushCache(i) && ok;
    }
    return ok;
}

void StreamsIoFileUnbuffered::PatchWindows(const uint8_t* bytes, int64_t position, int64_t count) {
    for (int i = 0; i < kWindows; ++i) {
        StreamsBufferIo* w = m_windows[i].get();
        if (!w || w->GetWindowPosition() < 0) continue;
        const int64_t start = std::max(position, w->GetWindowPosition());
        const int64_t end = std::min(position + count, w->GetWindowPosition() + w->GetWindowLength());
        if (start >= end) continue;
        // Extended first: a gap between the valid bytes and start reads as
        // zeros, as the disk's hole there does.
        Extend(i, end);
        std::memcpy(w->GetWindow() + (start - w->GetWindowPosition()), bytes + (start - position), size_t(end - start));
    }
}

void StreamsIoFileUnbuffered::NoteEnd(int64_t position) {
    m_finalSize = std::max(m_finalSize, position);
}

namespace {

bool IsAligned(int64_t value, int64_t block) { return value % block == 0; }

}  // namespace

int StreamsIoFileUnbuffered::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsIo::Read(record);
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    buffer->SetTransferred(0);
    uint8_t* d = static_cast<uint8_t*>(buffer->GetPointer());
    int64_t n = buffer->GetLength();
    if (!m_file.IsOpen() || !d || n <= 0 || m_position >= m_dataEnd) return STREAMS_FILE_ERROR;
    n = std::min(n, m_dataEnd - m_position);
    int64_t done = 0;

    // Where the rest of the file's data lies inside the window that holds
    // the position, one window load brings all of it with one system call
    // and every later read there is a copy: a small file is read once, not
    // once for its header and again for its picture.
    const int64_t windowLength = StreamsBufferIo::kBlockCount * m_blockSize;
    // A node that only reads never holds changes, so its windows need not
    // keep to the window grid: each starts at the block of the position.
    const bool readOnly = !WantsWriting();
    const bool lastWindow = readOnly ? m_dataEnd - (m_position - m_position % m_blockSize) <= windowLength
                                     : m_position / windowLength == (m_dataEnd - 1) / windowLength;
    const bool aligned = IsAligned(int64_t(reinterpret_cast<uintptr_t>(d)), m_blockSize) &&
                         IsAligned(m_position, m_blockSize);
    // A picture behind a header of a few bytes lies off the block grid: read
    // window by window it would be copied twice. A window's worth or more
    // goes straight into the caller's memory through the system's cache,
    // which the handle empties behind the read.
    if (!lastWindow && (aligned || n >= windowLength)) {
        const int64_t direct = aligned ? n - n % m_blockSize : n;
        if (direct > 0) {
            // Changes still in a window are newer than the disk.
            if (!FlushOverlapping(m_position, m_position + direct)) return STREAMS_FILE_ERROR;
            if (m_file.Seek(m_position, 0) != QOV_SUCCESS) return STREAMS_FILE_ERROR;
            const int64_t got = ReadAll(d, direct);
            d += got;
            n -= got;
            m_position += got;
            done += got;
        }
    }

    while (n > 0) {
        int window = readOnly ? WindowHolding(m_position) : WindowCovering(m_position);
        if (window < 0) {
            window = Victim();
            if (!EnsureWindow(window)) break;
            if (readOnly ? !LoadForReading(m_position, n, window)
                         : !FlushCache(window) || !FillCache(m_position, window, false)) {
                break;
            }
        }
        Extend(window, m_writtenEnd);
        const int64_t got = m_windows[window]->Transfer(d, m_position, n, false);
        if (got <= 0) break;
        Touch(window);
        d += got;
        n -= got;
        m_position += got;
        done += got;
    }

    buffer->SetTransferred(done);
    NoteEnd(m_position);
    return done > 0 ? STREAMS_OK : STREAMS_FILE_ERROR;
}

int StreamsIoFileUnbuffered::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsIo::Write(record);
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    buffer->SetTransferred(0);
    const uint8_t* s = static_cast<const uint8_t*>(buffer->GetPointer());
    int64_t n = buffer->GetLength();
    // A transfer must end at a position the file can have. A file opened
    // only for reading would take the bytes into a window that is never
    // written back: a write that is lost, answered as done.
    if (!m_file.IsOpen() || !WantsWriting() || !s || n <= 0 || n > kMaxPosition - m_position) {
        return STREAMS_FILE_ERROR;
    }
    int64_t done = 0;
    bool failed = false;
    const int64_t dataEndBefore = std::max(m_dataEnd, m_writtenEnd);

    if (IsAligned(int64_t(reinterpret_cast<uintptr_t>(s)), m_blockSize) && IsAligned(m_position, m_blockSize)) {
        const int64_t direct = n - n % m_blockSize;
        if (direct > 0) {
            if (m_file.Seek(m_position, 0) != QOV_SUCCESS) {
                failed = true;
            } else {
                const int64_t put = WriteAll(s, direct);
                // The windows must show what the disk now holds, or a later
                // write-back would put their old bytes over it.
                PatchWindows(s, m_position, put);
                s += put;
                n -= put;
                m_position += put;
                done += put;
                failed = put < direct;
                if (!failed && n > 0 && WriteTailBlock(s, n, dataEndBefore)) {
                    s += n;
                    m_position += n;
                    done += n;
                    n = 0;
                }
            }
        }
    }

    while (!failed && n > 0) {
        int window = WindowCovering(m_position);
        if (window < 0) {
            window = Victim();
            if (!EnsureWindow(window) || !FlushCache(window) || !FillCache(m_position, window, false)) {
                failed = true;
                break;
            }
        }
        // A write past the window's valid bytes: the gap up to it reads as
        // zeros.
        Extend(window, m_position + 1);
        const int64_t put = m_windows[window]->Transfer(const_cast<uint8_t*>(s), m_position, n, true);
        if (put <= 0) {
            failed = true;
            break;
        }
        m_dirty[window] = true;
        Touch(window);
        s += put;
        n -= put;
        m_position += put;
        done += put;
    }

    buffer->SetTransferred(done);
    m_dataEnd = std::max(m_dataEnd, m_position);
    m_writtenEnd = std::max(m_writtenEnd, m_position);
    NoteEnd(m_position);
    return !failed && done > 0 ? STREAMS_OK : STREAMS_FILE_ERROR;
}

bool StreamsIoFileUnbuffered::WriteTailBlock(const uint8_t* bytes, int64_t count, int64_t dataEnd) {
    // Only a block the file has nothing in yet: its other bytes need not be
    // read first. A window holding it keeps it, so the two never disagree.
    if (count <= 0 || count >= m_blockSize || m_position < dataEnd || WindowCovering(m_position) >= 0) return false;
    if (!m_tail.GetAligned() && !m_tail.SetSize(m_blockSize, m_blockSize)) return false;
    uint8_t* block = m_tail.GetAligned();
    std::memcpy(block, bytes, size_t(count));
    std::memset(block + count, 0, size_t(m_blockSize - count));
    // The zeros past count are padding like a window's: reads stop at the
    // data's end and the cut at close removes them.
    return m_file.Seek(m_position, 0) == QOV_SUCCESS && WriteAll(block, m_blockSize) == m_blockSize;
}

int StreamsIoFileUnbuffered::Truncate(int64_t size) {
    if (!m_file.IsOpen() || !WantsWriting() || size < 0) return STREAMS_FILE_ERROR;
    for (int i = 0; i < kWindows; ++i) {
        StreamsBufferIo* w = m_windows[i].get();
        if (!w || w->GetWindowPosition() < 0) continue;
        const int64_t keep = size - w->GetWindowPosition();
        if (keep <= 0) {
            w->SetWindowPosition(-1);
            w->SetValidLength(0);
            m_dirty[i] = false;
            m_stamps[i] = -1;
        } else if (w->GetValidLength() > keep) {
            w->SetValidLength(keep);
        }
    }
    m_dataEnd = size;
    m_writtenEnd = std::min(m_writtenEnd, size);
    m_finalSize = size;
    return m_file.SetFileSize(size) == QOV_SUCCESS ? STREAMS_OK : STREAMS_FILE_ERROR;
}
