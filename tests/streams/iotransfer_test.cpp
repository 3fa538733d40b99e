// Transfer scripts through the file I/O nodes, each judged by the same
// script run through plain POSIX calls on a file of its own: every answer,
// every byte read and the finished file must be the same.
//
// Run on the build tree's file system (O_DIRECT taken), on /dev/shm, and
// with O_DIRECT refused, which sends the unbuffered node's block transfers
// through the system's cache instead.
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/io/iofile.h"
#include "streams/io/iofileunbuffered.h"
#include "system/qovfile.h"
#include "tests/streams/support/scratchdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The units are 64-bit, so positions such as 5 * M + 500 * K are computed in the type the records
// take.
constexpr int64_t K = 1024;
constexpr int64_t M = 1024 * 1024;
constexpr int64_t kWindow = M;  // 256 blocks of 4096

enum class Op { kSeek, kWrite, kRead };

struct Step {
    Op op;
    int64_t value;  // position for kSeek, length for kWrite and kRead
    int align;      // the buffer's distance from a 4096-byte boundary
};

// These three keep the script tables short. A seek carries alignment 0, and the runners never look
// at it because a seek needs no buffer.
Step SeekTo(int64_t position) { return {Op::kSeek, position, 0}; }
Step Put(int64_t length, int align) { return {Op::kWrite, length, align}; }
Step Get(int64_t length, int align) { return {Op::kRead, length, align}; }

// A script opened for writing only must hold no read steps, since the node's request then lacks
// the Read flag. The plain run opens its file for both directions either way.
struct Script {
    const char* name;
    bool readWrite;  // else opened for writing only
    // Steps run in order from position 0, and each write or read moves the position on. Seeking to
    // 4096 and putting 8192 bytes, for example, must give a file of 12288 bytes whose first 4096
    // are zeros.
    std::vector<Step> steps;
};

// Offsets, lengths and alignments that take each road through the
// unbuffered node: straight to the disk, through one window, across two,
// evicting, and mixtures of those on the same bytes.
const std::vector<Script> kScripts = {
    {"unaligned 5000 bytes at 0", false, {Put(5000, 1)}},
    {"aligned 8192 bytes at 4096 after a hole", false, {SeekTo(4096), Put(8192, 0)}},
    {"aligned buffer, length not whole blocks", false, {SeekTo(8192), Put(10000, 0)}},
    {"header, image data, header rewritten in place", false,
     {Put(2048, 3), SeekTo(4096), Put(3 * M + 4096, 0), SeekTo(0), Put(2048, 3)}},
    {"image data first, header last", false, {SeekTo(8192), Put(2 * M, 0), SeekTo(0), Put(300, 7)}},
    {"aligned write over a window holding changes", false, {Put(1000, 1), SeekTo(0), Put(4096, 0)}},
    {"aligned write ending inside a window holding changes", false,
     {SeekTo(M - 200), Put(5000, 9), SeekTo(M - 8192), Put(8192 + 4096, 0)}},
    {"unaligned write across a window boundary", false, {SeekTo(kWindow - 100), Put(300, 5)}},
    {"reused window past the end holds zeros", false,
     {Put(2 * M, 1), SeekTo(5 * M), Put(10, 1), SeekTo(5 * M + 500 * K), Put(10, 1)}},
    {"a reused window's old bytes stay out of gaps and block tails", true,
     {Put(M, 1), SeekTo(3 * M), Put(10, 1), SeekTo(5 * M + 100), Put(10, 2), SeekTo(5 * M + 3000), Put(10, 3),
      SeekTo(5 * M), Get(4000, 1)}},
    {"three windows in turn", false,
     {Put(100, 1), SeekTo(M + 10), Put(100, 2), SeekTo(2 * M + 20), Put(100, 3), SeekTo(50), Put(100, 4),
      SeekTo(M + 60), Put(100, 5), SeekTo(3 * M), Put(4096, 0), SeekTo(2 * M), Put(64, 6)}},
    {"overwrite inside a short file", false, {Put(5000, 1), SeekTo(1000), Put(100, 2)}},
    {"aligned read after unaligned writes", true, {Put(10000, 1), SeekTo(0), Get(8192, 0), Get(4000, 0)}},
    {"reads across windows and blocks", true,
     {Put(3 * M, 1), SeekTo(4096), Get(2 * M, 0), SeekTo(100), Get(5000, 7), SeekTo(3 * M - 10), Get(100, 3)}},
    {"read at and past the end", true, {Put(4096, 0), Get(10, 1), SeekTo(5000), Get(10, 1)}},
    {"read what a direct write put under a window", true,
     {Put(500, 2), SeekTo(0), Put(8192, 0), SeekTo(100), Get(200, 1), SeekTo(0), Get(8192, 0)}},
    {"read the hole before data still in a window", true,
     {SeekTo(2 * M + 5), Put(100, 1), SeekTo(0), Get(8192, 0), SeekTo(M), Get(1000, 3)}},
    {"a read evicts a window holding changes", true,
     {Put(100, 1), SeekTo(3 * M), Put(100, 2), SeekTo(M), Get(100, 3), SeekTo(0), Get(100, 4)}},
    {"a picture a window long behind a short header", true,
     {Put(18, 1), Put(2 * M + 100, 1), SeekTo(18), Get(2 * M + 100, 0), SeekTo(5), Get(M + 3, 3)}},
    {"a long unaligned read over changes still in windows", true,
     {Put(3 * M, 0), SeekTo(M + 7), Put(300, 2), SeekTo(9), Get(3 * M, 5)}},
    {"a long unaligned read over a hole and changes past the disk's end", true,
     {SeekTo(M + 7), Put(300, 2), SeekTo(3 * M + 1), Put(50, 4), SeekTo(9), Get(4 * M, 5)}},
    {"header rewritten, then read back whole", true,
     {Put(2048, 3), SeekTo(4096), Put(M, 0), SeekTo(0), Put(2048, 3), SeekTo(0), Get(M + 4096, 0)}},
};

// The enumerator values of Node and Place index the name tables in TransferName, so the order here
// and the order there must stay the same.
enum class Node { kBuffered, kUnbuffered };
enum class Place { kBuildTree, kShm, kDirectRefused };

// There is one answer for each step, seeks included, but one entry in reads only for each read
// step. A read that moved nothing still adds an empty entry, so entry i means the same read in
// both runs.
struct Result {
    std::vector<int> answers;
    std::vector<std::vector<uint8_t>> reads;
};

// Memory from posix_memalign has to go back through free; the default deleter of unique_ptr would
// use delete.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// length bytes of a pattern unique to the step, at align bytes past a
// 4096-byte boundary.
class StepBuffer {
public:
    // The block starts on a 4096-byte boundary and the data align bytes after it, so align 0 gives
    // a buffer fit for direct transfers and align 3 an address that is 3 modulo 4096. The
    // allocation is larger than the data by align plus a whole block.
    StepBuffer(int64_t length, int align) {
        void* p = nullptr;
        if (posix_memalign(&p, 4096, size_t(length + 4096 + align)) == 0) m_block.reset(static_cast<uint8_t*>(p));
        m_data = m_block.get() + align;
    }
    uint8_t* data() const { return m_data; }

private:
    std::unique_ptr<uint8_t, FreeDeleter> m_block;
    // Points into m_block and is not owned, so it may be used only while this object lives.
    uint8_t* m_data = nullptr;
};

// The bytes depend only on the step number, so both runs write the same data without sharing a
// buffer, and data from the wrong step shows up as a difference. The + 1 gives step 0 a start
// other than zero, because shifting and xoring zero yields zero for good. The last copy is cut to
// what remains: for 300 bytes it moves 4 at offset 296.
void Pattern(uint8_t* p, int64_t length, size_t step) {
    uint64_t x = uint64_t(step) * 0x9E3779B97F4A7C15ull + 1;
    for (int64_t i = 0; i < length; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(p + i, &x, size_t(std::min<int64_t>(8, length - i)));
    }
}

// This run defines the expected result, with its return values translated into the node's codes so
// the answer lists can be compared directly. If the file cannot be opened the result stays empty,
// and the comparison with the node's answers fails.
Result RunPlain(const Script& script, const std::string& path) {
    Result r;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return r;
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& s = script.steps[i];
        if (s.op == Op::kSeek) {
            r.answers.push_back(lseek(fd, s.value, SEEK_SET) < 0 ? STREAMS_FILE_ERROR : STREAMS_OK);
            continue;
        }
        StepBuffer buffer(s.value, s.align);
        int64_t done = 0;
        if (s.op == Op::kWrite) {
            Pattern(buffer.data(), s.value, i);
            // One write call may take fewer bytes than asked, so the loop goes on until all are
            // written or the call fails.
            while (done < s.value) {
                const ssize_t n = write(fd, buffer.data() + done, size_t(s.value - done));
                if (n <= 0) break;
                done += n;
            }
        } else {
            // The loop also ends at the end of the file, where read returns 0. What was gathered
            // until then is the result of the step.
            while (done < s.value) {
                const ssize_t n = read(fd, buffer.data() + done, size_t(s.value - done));
                if (n <= 0) break;
                done += n;
            }
            r.reads.emplace_back(buffer.data(), buffer.data() + done);
        }
        // This is the nodes' rule: some bytes are success, none is a file error. In the script
        // that puts 4096 bytes and then reads 10 at the end, done stays 0 and a file error is
        // expected.
        r.answers.push_back(done > 0 ? STREAMS_OK : STREAMS_FILE_ERROR);
    }
    close(fd);
    return r;
}

// The answer of Close is handed out separately because the plain run has nothing to match it. It
// still has to be checked, as a node may write its last changes to disk only there.
Result RunNode(const Script& script, const std::string& path, Node kind, int* closeAnswer) {
    Result r;
    std::unique_ptr<StreamsIoFile> node;
    if (kind == Node::kBuffered) {
        node.reset(new StreamsIoFile);
    } else {
        node.reset(new StreamsIoFileUnbuffered);
    }
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    if (script.readWrite) request.SetType64(StreamsDataFile::Read, 1);
    EXPECT_EQ(STREAMS_OK, node->Set(&request));
    EXPECT_EQ(STREAMS_OK, node->Open());
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& s = script.steps[i];
        if (s.op == Op::kSeek) {
            StreamsDataControl seek(1, kCommandGoTo, 2, s.value);
            r.answers.push_back(node->Set(&seek));
            continue;
        }
        StepBuffer buffer(s.value, s.align);
        StreamsDataBuffer record(buffer.data(), s.value);
        if (s.op == Op::kWrite) {
            Pattern(buffer.data(), s.value, i);
            r.answers.push_back(node->Write(&record));
            // Plain answers call any progress a success, so comparing answers would not notice a
            // short write. The count is therefore checked against the full length here.
            EXPECT_EQ(s.value, record.GetTransferred()) << "step " << i;
        } else {
            r.answers.push_back(node->Read(&record));
            // Only the bytes the record reports as transferred are kept. A wrong count thus shows
            // as a difference in size, before any byte is compared.
            r.reads.emplace_back(buffer.data(), buffer.data() + record.GetTransferred());
        }
    }
    *closeAnswer = node->Close();
    return r;
}

// The first byte where two blocks differ, for a message that stays short.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // The first argument is the node's data and the second the plain run's, which is how the
    // message words it. Sizes are compared first, so the later steps can use one length for both.
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    // The quick comparison covers the normal case of equal blocks of several MiB. Empty blocks are
    // answered before it, because their data pointer may be null.
    if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return "";
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return "byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " where plain I/O has " +
                   std::to_string(b[i]);
        }
    }
    return "";
}

// The tuple picks the node class and the place. Only the place matters to the set-up; the test
// bodies read the node from the parameter themselves.
class TransferScripts : public testing::TestWithParam<std::tuple<Node, Place>> {
protected:
    void SetUp() override {
        const Place place = std::get<1>(GetParam());
        if (place == Place::kShm) {
            if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
            m_dir.reset(new ScratchDir("/dev/shm"));
        } else {
            m_dir.reset(new ScratchDir());
        }
        ASSERT_TRUE(m_dir->ok());
        // This is a static switch, so it outlives the test that sets it. It is given an explicit
        // true or false for each place that reaches this line.
        QOVFile::SimulateDirectIoRefusalForTesting(place == Place::kDirectRefused);
    }
    // The test framework calls TearDown after a failed or skipped test too, so a simulated refusal
    // cannot reach the tests that follow.
    void TearDown() override { QOVFile::SimulateDirectIoRefusalForTesting(false); }

    // Held by pointer because the folder depends on the parameter and can be chosen only in SetUp.
    std::unique_ptr<ScratchDir> m_dir;
};

TEST_P(TransferScripts, MatchPlainFileCallsByteForByte) {
    const Node kind = std::get<0>(GetParam());
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.name);
        const std::string plainPath = m_dir->File("plain.bin");
        const std::string nodePath = m_dir->File("node.bin");
        const Result expected = RunPlain(script, plainPath);
        int closeAnswer = -1;
        const Result got = RunNode(script, nodePath, kind, &closeAnswer);
        EXPECT_EQ(STREAMS_OK, closeAnswer);
        EXPECT_EQ(expected.answers, got.answers);
        // This check ends the test at once when the counts differ, since the loop below indexes
        // both lists with the same i.
        ASSERT_EQ(expected.reads.size(), got.reads.size());
        for (size_t i = 0; i < expected.reads.size(); ++i) {
            EXPECT_EQ("", FirstDifference(got.reads[i], expected.reads[i])) << "read " << i;
        }
        EXPECT_EQ("", FirstDifference(ReadWholeFile(nodePath), ReadWholeFile(plainPath))) << "the finished file";
        // Both files go before the next script, so a longer file from one script cannot lend its
        // bytes to the holes or the end of the next.
        unlink(plainPath.c_str());
        unlink(nodePath.c_str());
    }
}

// A node opened only for reading, on a file plain calls wrote: headers,
// tables at the end and pictures behind short headers, asked for as the
// frame readers ask for them, judged by plain reads of the same file.
struct ReadScript {
    const char* name;
    // The length the test gives the file before the steps run. A step may ask for more than there
    // is: the first script requests 16384 bytes from 0 in a file of 13312, and exactly 13312 must
    // come back.
    int64_t fileBytes;
    std::vector<Step> steps;  // seeks and reads only
};

const std::vector<ReadScript> kReadScripts = {
    {"a small file: its header, then all of it", 13312, {Get(4096, 0), SeekTo(0), Get(16384, 0)}},
    {"short header, footer, extension area, then the picture", 3 * M + 539,
     {Get(18, 1), SeekTo(3 * M + 513), Get(26, 2), SeekTo(3 * M + 18), Get(495, 3), SeekTo(18), Get(3 * M, 0)}},
    {"small reads walking past a part load", 2 * M,
     {SeekTo(10 * K), Get(30000, 1), Get(30000, 2), Get(30000, 3), Get(30000, 4), SeekTo(5), Get(70 * K, 5)}},
    {"a read reaching past what the first load holds", 3 * M, {Get(8, 0), SeekTo(100), Get(200 * K, 5)}},
    {"the last bytes of a file longer than a window", 2 * M + 54,
     {SeekTo(2 * M), Get(54, 0), SeekTo(2 * M - 10), Get(100, 1), SeekTo(0), Get(2 * M + 54, 0)}},
    {"at and past the end", 5000, {SeekTo(4990), Get(100, 1), Get(10, 1)}},
};

std::vector<std::vector<uint8_t>> ReadPlain(const ReadScript& script, const std::string& path) {
    std::vector<std::vector<uint8_t>> reads;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return reads;
    for (const Step& s : script.steps) {
        if (s.op == Op::kSeek) {
            lseek(fd, s.value, SEEK_SET);
            continue;
        }
        StepBuffer buffer(s.value, s.align);
        const ssize_t n = read(fd, buffer.data(), size_t(s.value));
        // A failed read returns -1, which becomes an empty entry. The list keeps one entry for
        // each read step and can be compared by index.
        reads.emplace_back(buffer.data(), buffer.data() + std::max<ssize_t>(n, 0));
    }
    close(fd);
    return reads;
}

std::vector<std::vector<uint8_t>> ReadNode(const ReadScript& script, const std::string& path, Node kind) {
    std::vector<std::vector<uint8_t>> reads;
    std::unique_ptr<StreamsIoFile> node(kind == Node::kBuffered ? new StreamsIoFile : new StreamsIoFileUnbuffered);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    // Only the Read flag is set, unlike in RunNode, where the file is always opened for writing.
    // The node works here on a file it did not write.
    request.SetType64(StreamsDataFile::Read, 1);
    EXPECT_EQ(STREAMS_OK, node->Set(&request));
    EXPECT_EQ(STREAMS_OK, node->Open());
    for (const Step& s : script.steps) {
        if (s.op == Op::kSeek) {
            StreamsDataControl seek(1, kCommandGoTo, 2, s.value);
            EXPECT_EQ(STREAMS_OK, node->Set(&seek));
            continue;
        }
        StepBuffer buffer(s.value, s.align);
        StreamsDataBuffer record(buffer.data(), s.value);
        node->Read(&record);
        // These reads are judged by their bytes and count. A read past the end adds an empty
        // entry, just as in ReadPlain.
        reads.emplace_back(buffer.data(), buffer.data() + record.GetTransferred());
    }
    EXPECT_EQ(STREAMS_OK, node->Close());
    return reads;
}

TEST_P(TransferScripts, ReadOnlyNodesMatchPlainReadsByteForByte) {
    for (const ReadScript& script : kReadScripts) {
        SCOPED_TRACE(script.name);
        const std::string path = m_dir->File("file.bin");
        {
            // The inner block frees the buffer and closes the writing descriptor before the file
            // is read. The whole file goes out in one write call, and the check on its return
            // value makes sure no shorter file is used.
            StepBuffer bytes(script.fileBytes, 0);
            Pattern(bytes.data(), script.fileBytes, 1);
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(script.fileBytes, write(fd, bytes.data(), size_t(script.fileBytes)));
            close(fd);
        }
        const auto expected = ReadPlain(script, path);
        const auto got = ReadNode(script, path, std::get<0>(GetParam()));
        ASSERT_EQ(expected.size(), got.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ("", FirstDifference(got[i], expected[i])) << "read " << i;
        }
        unlink(path.c_str());
    }
}

using TransferParam = testing::TestParamInfo<std::tuple<Node, Place>>;

// Joins both parts into one word such as UnbufferedShm. A new enumerator needs a name at the same
// place in its table, or the index runs past the end.
std::string TransferName(const TransferParam& info) {
    static const char* const kNodes[] = {"Buffered", "Unbuffered"};
    static const char* const kPlaces[] = {"BuildTree", "Shm", "DirectRefused"};
    return std::string(kNodes[int(std::get<0>(info.param))]) + kPlaces[int(std::get<1>(info.param))];
}

// Two nodes in three places make six runs of each test.
INSTANTIATE_TEST_SUITE_P(IoFile, TransferScripts,
                         testing::Combine(testing::Values(Node::kBuffered, Node::kUnbuffered),
                                          testing::Values(Place::kBuildTree, Place::kShm, Place::kDirectRefused)),
                         TransferName);

}  // namespace
