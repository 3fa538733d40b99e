/*
 * Runs QOVFile on real file systems and judges it largely from outside: open flags through /proc,
 * sizes through stat, cached pages through mincore. One parameterised test writes and reads back
 * the same data on disk and on /dev/shm, buffered and unbuffered; the other tests cover open
 * flags, position and size rules, time stamps and special files. The simulated refusal of direct
 * I/O is a static switch, not a property of one QOVFile, so the fixture and the cache test turn it
 * off when they are done.
 */
#include "system/qovfile.h"
#include "system/qovresult.h"
#include "tests/system/support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kReadExisting = QOVFile::kRead;                                     // 0x08
constexpr uint32_t kWriteReplace = QOVFile::kWrite | QOVFile::kCreateAlways;           // 0x11
// Differs from kWriteReplace by 0x20, the bit that adds read access; the round trip and the handle
// test need both directions on one descriptor.
constexpr uint32_t kReadWriteReplace = QOVFile::kReadWrite | QOVFile::kWrite | QOVFile::kCreateAlways;  // 0x31

// Memory from posix_memalign must go back through free; the default deleter for an array would
// call delete[] on it.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t[], FreeDeleter>;

// The 4096-byte alignment suits direct I/O, which commonly demands an aligned buffer address. A
// size of 0 becomes 1, because posix_memalign may hand back null for 0 and null means failure
// here. The contents are uninitialised.
AlignedBuffer Aligned(size_t size) {
    void* p = nullptr;
    if (posix_memalign(&p, 4096, size ? size : 1) != 0) return nullptr;
    return AlignedBuffer(static_cast<uint8_t*>(p));
}

// The shifted index changes the pattern from one 256-byte stretch to the next, so swapped blocks
// are noticed. With seed 1, byte 0 is 1, but byte 256 is 1 ^ 1 = 0. The pattern repeats only after
// 65536 bytes, the largest size written with it.
void Fill(uint8_t* p, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t((i * 131 + seed) ^ (i >> 8));
}

// The open flags of our own descriptor for path, found through /proc as
// any outside tool would see them; -1 when no descriptor names it.
std::string RealPath(const std::string& path);

int OpenFlagsOf(const std::string& name) {
    // The links under /proc/self/fd hold resolved paths, so a name that passes through a symbolic
    // link has to be resolved before the comparison.
    const std::string path = RealPath(name);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int flags = -1;
    while (dirent* entry = readdir(dir)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        // readlink adds no terminator, so one byte is kept back for it.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // Also passes over "." and "..", which are directories and not links, so readlink fails on
        // them.
        if (n <= 0) continue;
        target[n] = '\0';
        // The first match wins. With two descriptors open on one file the answer could come from
        // either, so callers should hold just one.
        if (path == target) {
            flags = fcntl(std::atoi(entry->d_name), F_GETFL);
            break;
        }
    }
    closedir(dir);
    return flags;
}

// Whether the file system under dir takes O_DIRECT, asked directly.
bool AcceptsDirectIo(const std::string& dir) {
    const std::string probe = dir + "/direct-probe";
    const int made = open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
    if (made < 0) return false;
    close(made);
    const int fd = open(probe.c_str(), O_RDONLY | O_DIRECT);
    if (fd >= 0) close(fd);
    unlink(probe.c_str());
    // The variable keeps its number after the close, so it still tells whether the direct open
    // succeeded.
    return fd >= 0;
}

// The -1 for a failed stat cannot be mistaken for a real size, which lets the tests use it to mean
// that no file exists.
off_t SizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Falls back to the path as given when it cannot be resolved, for instance because the file does
// not exist.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// The values index the name array in Describe, so a new place needs its name added there at the
// same position.
enum class Where { Disk, Shm, ShmForcedFallback };

struct RoundTrip {
    Where where;
    bool unbuffered;
};

// Builds the suffix of the test name, which googletest requires to be unique and made of letters,
// digits and underscores: {Shm, true} gives "ShmUnbuffered".
std::string Describe(const testing::TestParamInfo<RoundTrip>& info) {
    const char* where[] = {"Disk", "Shm", "ShmForcedFallback"};
    return std::string(where[int(info.param.where)]) + (info.param.unbuffered ? "Unbuffered" : "Buffered");
}

class QOVFileRoundTrip : public testing::TestWithParam<RoundTrip> {
protected:
    void SetUp() override {
        const bool shm = GetParam().where != Where::Disk;
        m_dir = std::make_unique<TempDir>(shm ? "/dev/shm" : nullptr);
        ASSERT_TRUE(m_dir->ok());
        m_fallback = GetParam().where == Where::ShmForcedFallback;
        // Where the kernel refuses O_DIRECT on tmpfs the fallback is real;
        // where it accepts it, it is forced to show the same road.
        if (m_fallback) QOVFile::SimulateDirectIoRefusalForTesting(true);
    }
    // googletest calls this even after a failed ASSERT in SetUp or in the test body, so the forced
    // refusal does not carry over into the next test.
    void TearDown() override { QOVFile::SimulateDirectIoRefusalForTesting(false); }

    // What O_DIRECT state an unbuffered file must show here.
    bool ExpectDirect() const {
        // A forced fallback expects no O_DIRECT even where the file system would accept it, so it
        // is ruled out before the probe.
        return GetParam().unbuffered && !m_fallback && AcceptsDirectIo(m_dir->path());
    }
    uint32_t Properties() const { return GetParam().unbuffered ? QOVFile::kNoBuffering : 0; }

    std::unique_ptr<TempDir> m_dir;
    bool m_fallback = false;
};

}  // namespace

TEST_P(QOVFileRoundTrip, AlignedAndMisalignedSizes) {
    // Sizes as media writers produce them: whole blocks, whole blocks and a
    // tail, less than a block, and pieces of an odd size in a row.
    const std::vector<std::vector<uint32_t>> writes = {
        {65536}, {8192, 1000}, {1}, {5000}, {4096, 4096, 12288}, {333, 4096, 77, 8192},
    };
    int index = 0;
    for (const auto& pieces : writes) {
        const std::string path = m_dir->path() + "/file" + std::to_string(index++);
        uint32_t total = 0;
        for (uint32_t n : pieces) total += n;
        // Rounds up to whole blocks and adds one more, so a read of this size always asks for more
        // than the file holds: 5000 gives 13191 / 4096 = 3 blocks, or 12288 bytes, and 65536 gives
        // 69632.
        const uint32_t room = (total + 8191) / 4096 * 4096;
        AlignedBuffer data = Aligned(room);
        Fill(data.get(), total, uint32_t(index));

        QOVFile out;
        ASSERT_EQ(out.Open(path.c_str(), kReadWriteReplace, Properties()), QOV_SUCCESS) << path;
        ASSERT_GE(OpenFlagsOf(path), 0);
        EXPECT_EQ((OpenFlagsOf(path) & O_DIRECT) != 0, ExpectDirect()) << "after open";
        uint32_t at = 0;
        for (uint32_t n : pieces) {
            // A piece can be a whole block in size and still be misaligned: in {333, 4096, 77,
            // 8192} the 4096 bytes start at 333, both in the file and in the buffer.
            ASSERT_EQ(out.Write(data.get() + at, n), n) << "piece at " << at;
            at += n;
            EXPECT_EQ(out.Tell(), int64_t(at));
        }
        // The flag can only be seen while the file is open, so this comes before Close. Pieces of
        // odd sizes must not leave the descriptor in another mode than the one it was opened in.
        EXPECT_EQ((OpenFlagsOf(path) & O_DIRECT) != 0, ExpectDirect()) << "after misaligned writes";
        EXPECT_EQ(out.Close(), QOV_SUCCESS);
        // The exact size matters: 5000 bytes must not stay padded to 8192 on disk.
        EXPECT_EQ(SizeOf(path), off_t(total));

        // Back in one read asking for more than there is, and in a small
        // misaligned read followed by the rest.
        AlignedBuffer back = Aligned(room);
        QOVFile in;
        ASSERT_EQ(in.Open(path.c_str(), kReadExisting, Properties()), QOV_SUCCESS);
        EXPECT_EQ(in.Read(back.get(), room), total);
        EXPECT_EQ(std::memcmp(back.get(), data.get(), total), 0);
        EXPECT_EQ(in.Read(back.get(), room), 0u) << "at the end";
        ASSERT_EQ(in.Seek(0, 0), QOV_SUCCESS);
        // Clears what the first read left, so the second comparison cannot pass on old data.
        std::memset(back.get(), 0, room);
        // For the 1-byte file the head is the whole file and the second read must return 0. For
        // 9192 bytes it is 100, then 9092 from a misaligned position into a misaligned address.
        const uint32_t head = total < 100 ? total : 100;
        EXPECT_EQ(in.Read(back.get(), head), head);
        EXPECT_EQ(in.Read(back.get() + head, room - head), total - head);
        EXPECT_EQ(std::memcmp(back.get(), data.get(), total), 0);
        EXPECT_EQ(in.Close(), QOV_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, QOVFileRoundTrip,
                         testing::Values(RoundTrip{Where::Disk, false}, RoundTrip{Where::Disk, true},
                                         RoundTrip{Where::Shm, false}, RoundTrip{Where::Shm, true},
                                         RoundTrip{Where::ShmForcedFallback, true}),
                         Describe);

TEST(QOVFile, UnbufferedReadLeavesNothingInTheCache) {
    // Judged by the kernel: mincore tells which pages of the file are
    // cached. Both the direct road and the fallback must leave none.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct statfs fs {};
    ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "on tmpfs the cache is the storage";
    const std::string path = dir.File("cached");
    const size_t size = 64 * 4096;
    {
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        std::vector<uint8_t> bytes(size, 0x33);
        ASSERT_EQ(write(fd, bytes.data(), size), ssize_t(size));
        // POSIX_FADV_DONTNEED does not drop dirty pages, so the data must reach the disk before
        // the cache can be emptied.
        fsync(fd);
        close(fd);
    }
    // Mapping the file does not load its pages, and they are not touched here, so the count does
    // not disturb what it measures. The mapping outlives the closed descriptor. Bit 0 of each
    // mincore byte says whether that page is resident.
    auto cachedPages = [&] {
        const int fd = open(path.c_str(), O_RDONLY);
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        std::vector<unsigned char> residency(size / 4096);
        mincore(map, size, residency.data());
        munmap(map, size);
        int pages = 0;
        for (unsigned char r : residency) pages += r & 1;
        return pages;
    };
    for (bool fallback : {false, true}) {
        QOVFile::SimulateDirectIoRefusalForTesting(fallback);
        {
            // The buffered read at the end of the first pass fills the cache, so each pass has to
            // start by emptying it.
            const int fd = open(path.c_str(), O_RDONLY);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
        AlignedBuffer buffer = Aligned(size);
        QOVFile file;
        ASSERT_EQ(file.Open(path.c_str(), kReadExisting, QOVFile::kNoBuffering), QOV_SUCCESS);
        EXPECT_EQ(file.Read(buffer.get(), 8192), 8192u);                 // aligned: straight from the disk
        EXPECT_EQ(file.Read(buffer.get() + 8192, 1000), 1000u);         // misaligned: through the cache
        // Asks for 262144 bytes at position 9192, where 252952 are left; the end of the file cuts
        // the read short, exactly filling the buffer.
        EXPECT_EQ(file.Read(buffer.get() + 9192, uint32_t(size)), uint32_t(size - 9192));
        // Counted before Close, so the pages must be gone once the reads return and not merely
        // after closing.
        EXPECT_EQ(cachedPages(), 0) << (fallback ? "fallback" : "direct");
        file.Close();

        // The buffered mode keeps what it read, as it should.
        QOVFile plain;
        plain.Open(path.c_str(), kReadExisting, 0);
        plain.Read(buffer.get(), uint32_t(size));
        EXPECT_GT(cachedPages(), 0);
    }
    QOVFile::SimulateDirectIoRefusalForTesting(false);
}

TEST(QOVFile, OpenFlagsFormDispositions) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        uint32_t flags;
        bool exists;  // a 10-byte file is there beforehand
        int result;
        // Checked after failed opens too: a refused open must neither create a file nor empty one,
        // so the 0x01 row still finds its 10 bytes.
        off_t sizeAfter;  // -1: no file
    };
    // The low bit acts differently with read access: 0x11 empties the existing file, while 0x09
    // leaves its 10 bytes alone and fails when there is no file.
    const Case cases[] = {
        {0x08, true, QOV_SUCCESS, 10},    // read existing
        {0x08, false, QOV_FAILURE, -1},
        {0x11, true, QOV_SUCCESS, 0},     // write, create always: replaced
        {0x11, false, QOV_SUCCESS, 0},
        {0x31, true, QOV_SUCCESS, 0},
        {0x12, true, QOV_FAILURE, 10},    // create new over an existing file
        {0x12, false, QOV_SUCCESS, 0},
        {0x14, true, QOV_SUCCESS, 0},     // truncate existing
        {0x14, false, QOV_FAILURE, -1},
        {0x10, true, QOV_FAILURE, 10},    // write access but no disposition
        {0x0c, true, QOV_FAILURE, 10},    // 5 | 3 forms no disposition
        {0x09, false, QOV_FAILURE, -1},   // 2 | 3 is "open existing"
        {0x09, true, QOV_SUCCESS, 10},
        {0x01, true, QOV_FAILURE, 10},    // emptying a file needs write access
        {0x00, true, QOV_FAILURE, 10},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each row gets a name of its own, so it cannot see what an earlier row created or
        // emptied.
        const std::string path = dir.File("f" + std::to_string(index++));
        if (c.exists) {
            const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_EQ(write(fd, "0123456789", 10), 10);
            close(fd);
        }
        QOVFile file;
        EXPECT_EQ(file.Open(path.c_str(), c.flags, 0), c.result) << std::hex << c.flags << " exists " << c.exists;
        EXPECT_EQ(file.IsOpen(), c.result == QOV_SUCCESS);
        EXPECT_EQ(SizeOf(path), c.sizeAfter) << std::hex << c.flags;
        if (c.result == QOV_SUCCESS) {
            const int mode = OpenFlagsOf(path) & O_ACCMODE;
            // 0x20 is in both masks and so counts as read and write at once: 0x31 expects O_RDWR,
            // 0x11 only O_WRONLY and 0x09 only O_RDONLY.
            const bool read = c.flags & 0x28, write = c.flags & 0x30;
            EXPECT_EQ(mode, read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY) << std::hex << c.flags;
        }
    }
}

TEST(QOVFile, HandleRules) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("a");
    const std::string other = dir.File("b");
    QOVFile file;
    char byte = 'x';
    EXPECT_EQ(file.Open("", kWriteReplace, 0), QOV_FAILURE);
    EXPECT_EQ(file.Open(nullptr, kWriteReplace, 0), QOV_FAILURE);
    // On an object that holds no file, calls with a result code report failure, while Read, Write
    // and Tell return 0, so a Tell of 0 does not prove that a file is open.
    EXPECT_EQ(file.Close(), QOV_FAILURE);
    EXPECT_EQ(file.Write(&byte, 1), 0u);
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Seek(0, 0), QOV_FAILURE);
    EXPECT_EQ(file.SetFileSize(0), QOV_FAILURE);

    ASSERT_EQ(file.Open(path.c_str(), kReadWriteReplace, 0), QOV_SUCCESS);
    EXPECT_EQ(file.Open(other.c_str(), kWriteReplace, 0), QOV_FAILURE) << "already open";
    EXPECT_EQ(SizeOf(other), -1);
    EXPECT_EQ(file.Write("hello world", 11), 11u) << "the first file stays open";

    // The origins accepted are 0 for the start, 1 for the current position and 2 for the end;
    // others have an error code of their own, distinct from QOV_FAILURE.
    EXPECT_EQ(file.Seek(0, 3), QOV_BAD_SEEK_ORIGIN);
    EXPECT_EQ(file.Seek(0, -1), QOV_BAD_SEEK_ORIGIN);
    EXPECT_EQ(file.Tell(), 11) << "a bad origin leaves the position";
    EXPECT_EQ(file.Seek(0, 2), QOV_SUCCESS);
    EXPECT_EQ(file.Tell(), 11) << "end of file is its size";
    // 11 - 5 = 6, the offset of "world", which the read below picks up.
    EXPECT_EQ(file.Seek(-5, 1), QOV_SUCCESS);
    EXPECT_EQ(file.Tell(), 6);
    // A target before the start of the file is refused and the position stays at 6.
    EXPECT_EQ(file.Seek(-1, 0), QOV_FAILURE);
    EXPECT_EQ(file.Tell(), 6);
    char word[6] = {};
    EXPECT_EQ(file.Read(word, 5), 5u);
    EXPECT_STREQ(word, "world");

    // Shrinking to 5 leaves the position at 11, beyond the new end; a caller who wants to go on
    // from the end must seek there.
    EXPECT_EQ(file.SetFileSize(5), QOV_SUCCESS);
    EXPECT_EQ(SizeOf(path), 5);
    EXPECT_EQ(file.Tell(), 11) << "setting the size does not move";
    EXPECT_EQ(file.SetFileSize(1 << 20), QOV_SUCCESS);
    EXPECT_EQ(SizeOf(path), 1 << 20);
    EXPECT_EQ(file.SetFileSize(-1), QOV_FAILURE);
    EXPECT_EQ(file.Close(), QOV_SUCCESS);
    EXPECT_FALSE(file.IsOpen());

    EXPECT_EQ(QOVFile::Delete(path.c_str()), QOV_SUCCESS);
    EXPECT_EQ(SizeOf(path), -1);
    EXPECT_EQ(QOVFile::Delete(path.c_str()), QOV_FAILURE);
    EXPECT_EQ(QOVFile::Delete(""), QOV_FAILURE);
}

TEST(QOVFile, FileInfoInUnixSeconds) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("stamped");
    int64_t created = -1, modified = -1, size = -1;
    QOVFile closed;
    // A failed call sets the outputs to 0, so a caller cannot tell failure from a zero time or
    // size without looking at the result.
    EXPECT_EQ(closed.GetFileInfo(&created, &modified, &size), QOV_FAILURE);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(size, 0);

    // Taken before the file is created, as the lower bound for its birth time. The check below
    // allows one second more, in case the file system's stamp lags a little behind this clock.
    const time_t before = time(nullptr);
    QOVFile file;
    ASSERT_EQ(file.Open(path.c_str(), kReadWriteReplace, 0), QOV_SUCCESS);
    ASSERT_EQ(file.Write("12345", 5), 5u);
    struct Case {
        // tv_nsec counts forward even before 1970, so -1.5 s is stored as -2 s plus 500000000 ns.
        // Returning tv_sec alone would give -2 where -1 is expected.
        timespec mtime;
        int64_t seconds;
    };
    const Case cases[] = {
        {{0, 0}, 0},                          // 1970-01-01 00:00:00 UTC
        {{1234567890, 999999999}, 1234567890}, // fractions are cut
        {{-2, 500000000}, -1},                // -1.5 s truncates toward zero
        {{-100, 0}, -100},
    };
    struct statx stx {};
    ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx), 0);
    // Not every file system records a birth time; the mask tells whether statx really filled it
    // in. Without one, the creation time is expected to equal the modification time.
    const bool hasBirthTime = stx.stx_mask & STATX_BTIME;
    for (const Case& c : cases) {
        const timespec times[2] = {c.mtime, c.mtime};
        // Changes the stamp by path while the file is open, so GetFileInfo has to ask again on
        // each call to pass.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        EXPECT_EQ(file.GetFileInfo(&created, &modified, &size), QOV_SUCCESS);
        EXPECT_EQ(modified, c.seconds) << c.mtime.tv_sec << "." << c.mtime.tv_nsec;
        EXPECT_EQ(size, 5);
        if (hasBirthTime) {
            EXPECT_GE(created, int64_t(before) - 1) << "birth time, not the modification time we set";
            EXPECT_LE(created, int64_t(time(nullptr)));
        } else {
            EXPECT_EQ(created, modified);
        }
    }
    // The outputs are optional: with all three null the call still succeeds.
    EXPECT_EQ(file.GetFileInfo(nullptr, nullptr, nullptr), QOV_SUCCESS);
}

// A reader handed whatever a folder holds takes only regular files, and
// answers at once: a named pipe with no writer would otherwise hold its
// thread in the open for ever. Should the open wait all the same, a
// watchdog opens the pipe's writing end after a second, so the test fails
// instead of hanging.
TEST(QOVFile, AReaderTakesOnlyRegularFiles) {
    TempDir dir("/tmp");  // a socket's path must stay short
    ASSERT_TRUE(dir.ok());
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string socketPath = dir.File("socket");
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that the terminating zero written by strcpy fits as well.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    const std::string folder = dir.File("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    struct Case {
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {pipe, "not a regular file: a named pipe"},
        {socketPath, "not a regular file: a socket"},
        {folder, "not a regular file: a folder"},
        {"/dev/null", "not a regular file: a device"},
    };
    for (const Case& c : cases) {
        for (const uint32_t properties : {0u, QOVFile::kNoBuffering}) {
            SCOPED_TRACE(c.path + (properties ? ", unbuffered" : ""));
            std::mutex lock;
            std::condition_variable answered;
            bool done = false;
            std::thread watchdog([&] {
                std::unique_lock<std::mutex> held(lock);
                // The predicate covers an answer that arrives before the wait begins, and a wakeup
                // without cause does not end the wait early.
                if (answered.wait_for(held, std::chrono::seconds(1), [&] { return done; })) return;
                // With O_NONBLOCK this open fails at once when nobody is reading the pipe, so the
                // watchdog cannot get stuck itself. If a reader is waiting in its open, the
                // arrival of a writer releases it.
                const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) close(writer);
            });
            QOVFile file;
            const auto start = std::chrono::steady_clock::now();
            const int opened = file.Open(c.path.c_str(), kReadExisting, properties);
            const auto took = std::chrono::steady_clock::now() - start;
            {
                // The inner block lets go of the mutex before the join. The watchdog needs it to
                // leave its wait, so joining with it held would hang.
                std::lock_guard<std::mutex> held(lock);
                done = true;
                answered.notify_all();
            }
            watchdog.join();
            EXPECT_EQ(opened, QOV_FAILURE);
            EXPECT_FALSE(file.IsOpen());
            EXPECT_EQ(file.OpenError(), c.error);
            // Half the watchdog's delay, so an open that returned only because the watchdog
            // released it fails here even if its result is right.
            EXPECT_LT(took, std::chrono::milliseconds(500));
        }
    }
    close(listening);

    // A regular file still opens, its descriptor blocking as before; a
    // missing one says so.
    const std::string plain = dir.File("plain");
    const int made = open(plain.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(write(made, "0123456789", 10), 10);
    close(made);
    QOVFile file;
    EXPECT_EQ(file.Open(dir.File("missing").c_str(), kReadExisting, 0), QOV_FAILURE);
    EXPECT_EQ(file.OpenError(), std::strerror(ENOENT));
    ASSERT_EQ(file.Open(plain.c_str(), kReadExisting, 0), QOV_SUCCESS);
    // The same object failed to open a moment ago, so success must also clear the earlier error
    // text.
    EXPECT_EQ(file.OpenError(), "");
    EXPECT_EQ(OpenFlagsOf(plain) & O_NONBLOCK, 0);
    // Six bytes more than the file holds, all zero, so the text stays terminated for the
    // comparison.
    char bytes[16] = {};
    EXPECT_EQ(file.Read(bytes, sizeof(bytes)), 10u);
    EXPECT_STREQ(bytes, "0123456789");
}

// A writer may still write to a device: the failure of a write is the
// writer's to see, not the open's.
TEST(QOVFile, AWriterStillOpensADevice) {
    QOVFile file;
    // The read opens above refuse this same path, so the refusal depends on the access asked for
    // and not on the file alone. The device discards what it is given and reports it written,
    // hence the full count of 3.
    ASSERT_EQ(file.Open("/dev/null", kWriteReplace, 0), QOV_SUCCESS) << file.OpenError();
    EXPECT_EQ(file.Write("abc", 3), 3u);
}
