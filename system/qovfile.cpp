#include "system/qovfile.h"

#include "system/qovresult.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_refuseDirect{false};

// Creation dispositions in the platform's numbering.
constexpr uint32_t kDispositionOfFlag[4] = {2, 1, 5, 3};  // flags 0x01, 0x02, 0x04, 0x08
constexpr uint32_t kCreateNewDisposition = 1;
constexpr uint32_t kCreateAlwaysDisposition = 2;
constexpr uint32_t kOpenExistingDisposition = 3;
constexpr uint32_t kTruncateExistingDisposition = 5;

// One system call moves at most this much; larger counts loop.
constexpr uint32_t kMaxChunk = 1u << 30;

bool IsAligned(uint64_t value) { return value % QOVFile::kDirectAlignment == 0; }

// Why a file of this kind is not read; null for a regular file.
const char* NotRegularFile(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return nullptr;
    case S_IFIFO: return "not a regular file: a named pipe";
    case S_IFSOCK: return "not a regular file: a socket";
    case S_IFDIR: return "not a regular file: a folder";
    case S_IFCHR:
    case S_IFBLK: return "not a regular file: a device";
    default: return "not a regular file";
    }
}

}  // namespace

// The kernel drops only pages wholly inside the range it is given, so the
// range is widened to the pages the transfer touched.
void QOVFile::DropFromCache(int64_t position, int64_t length) {
    const int64_t page = kDirectAlignment;
    const int64_t start = position / page * page;
    const int64_t end = (position + length + page - 1) / page * page;
    posix_fadvise(m_fd, start, end - start, POSIX_FADV_DONTNEED);
}

namespace {

// File time in 100-ns units since 1601 back to Unix seconds, truncating
// toward zero as the callers' file stamps always have.
int64_t UnixSeconds(int64_t sec, uint32_t nsec) {
    int64_t units = 0;
    if (__builtin_mul_overflow(sec, int64_t(10000000), &units) ||
        __builtin_add_overflow(units, int64_t(nsec / 100), &units)) {
        return sec;
    }
    return units / 10000000;
}

}  // namespace

QOVFile::QOVFile() : m_fd(-1), m_unbuffered(false), m_direct(false), m_position(0) {}

QOVFile::~QOVFile() {
    if (m_fd >= 0) Close();
}

void QOVFile::SimulateDirectIoRefusalForTesting(bool refuse) { g_refuseDirect.store(refuse); }

int QOVFile::Open(const char* name, uint32_t flags, uint32_t properties) {
    if (m_fd >= 0 || !name || !name[0]) return QOV_FAILURE;

    uint32_t disposition = 0;
    for (int bit = 0; bit < 4; ++bit) {
        if (flags & (1u << bit)) disposition |= kDispositionOfFlag[bit];
    }
    const bool read = flags & (kRead | kReadWrite);
    const bool write = flags & (kWrite | kReadWrite);

    int oflags = O_CLOEXEC;
    switch (disposition) {
    case kCreateNewDisposition: oflags |= O_CREAT | O_EXCL; break;
    case kCreateAlwaysDisposition: oflags |= O_CREAT | O_TRUNC; break;
    case kOpenExistingDisposition: break;
    case kTruncateExistingDisposition: oflags |= O_TRUNC; break;
    default: return QOV_FAILURE;
    }
    // Emptying a file is writing to it.
    if ((oflags & O_TRUNC) && !write) return QOV_FAILURE;
    oflags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;

    // A reader is opened without waiting (a named pipe with no writer, a
    // terminal without carrier) and then judged by what it opened: only a
    // regular file ends its reads, so nothing else is read at all. A
    // writer keeps what it opens; a device that refuses its bytes is a
    // failed write, and so the writer's own business.
    const bool reader = read && !write;
    if (reader) oflags |= O_NONBLOCK;
    int fd;
    do {
        fd = open(name, oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0) {
        // The system refuses a socket with a text that does not say why.
        const int error = errno;
        const char* kind = reader && stat(name, &st) == 0 ? NotRegularFile(st.st_mode) : nullptr;
        m_error = kind ? kind : std::strerror(error);
        return QOV_FAILURE;
    }
    if (reader) {
        const char* refused = fstat(fd, &st) != 0 ? std::strerror(errno) : NotRegularFile(st.st_mode);
        if (refused || fcntl(fd, F_SETFL, 0) != 0) {
            m_error = refused ? refused : std::strerror(errno);
            close(fd);
            return QOV_FAILURE;
        }
    }
    m_error.clear();
    m_fd = fd;
    m_unbuffered = properties & kNoBuffering;
    m_direct = false;
    m_position = 0;
    // O_DIRECT is switched on after the open: a file system that refuses it
    // would otherwise fail the open after O_CREAT had already made the file.
    if (m_unbuffered) {
        if (!g_refuseDirect.load()) m_direct = SetDirectFlag(true);
        // What does go through the cache is only what was asked for: no
        // read-ahead filling it behind our back.
        posix_fadvise(m_fd, 0, 0, POSIX_FADV_RANDOM);
    }
    return QOV_SUCCESS;
}

// Of the flags F_SETFL can change, this handle only ever sets O_DIRECT, so
// the whole set is written without asking for it first: one system call
// per switch, which small files pay for on every unaligned transfer.
bool QOVFile::SetDirectFlag(bool on) { return fcntl(m_fd, F_SETFL, on ? O_DIRECT : 0) == 0; }

int QOVFile::Close() {
    if (m_fd < 0) return QOV_FAILURE;
    // With O_DIRECT every transfer through the cache dropped its pages right
    // after (and read-ahead is off): nothing of this file is left there.
    if (m_unbuffered && !m_direct) posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
    const int rc = close(m_fd);  // the descriptor is gone even when this fails
    m_fd = -1;
    m_unbuffered = false;
    m_direct = false;
    return rc == 0 ? QOV_SUCCESS : QOV_FAILURE;
}

template <bool kIsWrite>
uint32_t QOVFile::Transfer(uint8_t* buffer, uint32_t count) {
    if (m_fd < 0 || !buffer) return 0;
    // The handle keeps its own position (Seek sets it, transfers move it):
    // asking the system for it would cost a call per transfer.
    int64_t position = m_position;
    uint32_t done = 0;
    bool directRefused = false;
    while (done < count) {
        uint8_t* p = buffer + done;
        uint32_t chunk = std::min(count - done, kMaxChunk);
        // An aligned start goes straight to the disk for its whole blocks;
        // the rest goes through the cache with O_DIRECT off for the call.
        bool direct = false;
        if (m_direct && !directRefused && IsAligned(uintptr_t(p)) && IsAligned(uint64_t(position)) &&
            chunk >= kDirectAlignment) {
            chunk -= chunk % kDirectAlignment;
            direct = true;
        }
        const bool toggle = m_direct && !direct;
        if (toggle && !SetDirectFlag(false)) break;
        ssize_t n;
        if constexpr (kIsWrite) {
            n = write(m_fd, p, chunk);
        } else {
            n = read(m_fd, p, chunk);
        }
        const int err = errno;
        if (toggle) SetDirectFlag(true);
        if (n < 0) {
            if (err == EINTR) continue;
            // Stricter alignment than ours: do this part through the cache.
            if (err == EINVAL && direct) {
                directRefused = true;
                continue;
            }
            break;
        }
        if (n == 0) break;
        if (m_unbuffered && !direct) DropFromCache(position, n);
        done += uint32_t(n);
        position += n;
        m_position = position;
        // A regular file answers a read short only at its end: asking again
        // would find nothing, at the price of switching O_DIRECT off and on.
        if (!kIsWrite && uint32_t(n) < chunk) break;
    }
    return done;
}

uint32_t QOVFile::Read(void* buffer, uint32_t count) {
    return Transfer<false>(static_cast<uint8_t*>(buffer), count);
}

uint32_t QOVFile::Write(const void* buffer, uint32_t count) {
    return Transfer<true>(static_cast<uint8_t*>(const_cast<void*>(buffer)), count);
}

int64_t QOVFile::Tell() {
    if (m_fd < 0) return 0;
    return m_position;
}

int QOVFile::Seek(int64_t offset, int origin) {
    static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return QOV_BAD_SEEK_ORIGIN;
    if (m_fd < 0) return QOV_FAILURE;
    // Writers seek before every transfer, mostly to where they already are.
    if (origin == 0 && offset == m_position) return QOV_SUCCESS;
    const off_t position = lseek(m_fd, off_t(offset), kWhence[origin]);
    if (position < 0) return QOV_FAILURE;
    m_position = int64_t(position);
    return QOV_SUCCESS;
}

int QOVFile::GetFileInfo(int64_t* creationTime, int64_t* modificationTime, int64_t* size) {
    if (creationTime) *creationTime = 0;
    if (modificationTime) *modificationTime = 0;
    if (size) *size = 0;
    if (m_fd < 0) return QOV_FAILURE;
    struct statx stx {};
    if (statx(m_fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME | STATX_SIZE, &stx) != 0) return QOV_FAILURE;
    if (!(stx.stx_mask & STATX_MTIME) || !(stx.stx_mask & STATX_SIZE)) return QOV_FAILURE;
    const statx_timestamp& born = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
    if (creationTime) *creationTime = UnixSeconds(born.tv_sec, born.tv_nsec);
    if (modificationTime) *modificationTime = UnixSeconds(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    if (size) *size = int64_t(stx.stx_size);
    return QOV_SUCCESS;
}

int QOVFile::SetFileSize(int64_t size) {
    if (m_fd < 0 || size < 0) return QOV_FAILURE;
    int rc;
    do {
        rc = ftruncate(m_fd, off_t(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? QOV_SUCCESS : QOV_FAILURE;
}

int QOVFile::Delete(const char* name) {
    if (!name || !name[0]) return QOV_FAILURE;
    return unlink(name) == 0 ? QOV_SUCCESS : QOV_FAILURE;
}
