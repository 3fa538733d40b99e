// The file I/O nodes' own rules: open modes and their failures, what an
// open for reading records, the position commands, deleting at close, the
// unbuffered node's final size, and failures that must not pass for
// success. The byte-for-byte behaviour of transfers is judged in
// iotransfer_test.cpp.
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/values/deinterleave.h"
#include "streams/io/iofile.h"
#include "streams/io/iofileunbuffered.h"
#include "tests/streams/support/scratchdir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Only the path and the two mode flags are set. A test adds Size or DeleteOnClose itself, before
// handing the request to the node. Both flags may be false; Open is expected to refuse that
// request.
void FillRequest(StreamsDataFile& request, const std::string& path, bool write, bool read) {
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, write);
    request.SetType64(StreamsDataFile::Read, read);
}

// A command travels as a control record through Set, and a query writes its answer back into the
// record's Argument. The record is therefore read after the call, whatever the return code was.
// Commands that only move the position leave answer null.
int Command(StreamsLib& node, int command, int64_t value, int64_t* answer = nullptr) {
    StreamsDataControl control(StreamsDataControl::Command, command, StreamsDataControl::Argument, value);
    const int rc = node.Set(&control);
    if (answer) *answer = control.GetType64(StreamsDataControl::Argument);
    return rc;
}

// Wraps the caller's memory in a buffer record for one call. The count is taken from the record
// even when the call fails, so a test can check both the code and that a refused transfer reports
// 0 bytes.
int Transfer(StreamsLib& node, bool write, void* data, int64_t length, int64_t* count) {
    StreamsDataBuffer buffer(data, length);
    const int rc = write ? node.Write(&buffer) : node.Read(&buffer);
    *count = buffer.GetTransferred();
    return rc;
}

// Both classes come back through the base pointer, so one test body can drive either. The
// unbuffered node is also deleted through that pointer, so the base class needs a virtual
// destructor.
std::unique_ptr<StreamsIoFile> MakeNode(bool unbuffered) {
    if (unbuffered) return std::unique_ptr<StreamsIoFile>(new StreamsIoFileUnbuffered);
    return std::unique_ptr<StreamsIoFile>(new StreamsIoFile);
}

// The bool parameter is what MakeNode takes: true gives the unbuffered node. Each test gets its
// own fixture object and so its own scratch folder. A fatal failure in SetUp keeps the test body
// from running without a folder.
class BothNodes : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }
    ScratchDir m_dir;
};

TEST_P(BothNodes, RefusalsAnswerFileError) {
    const std::string missing = m_dir.File("missing.bin");
    struct Case {
        const char* what;
        std::string path;
        bool write, read;
    };
    // The third case marks how far folder creation goes. The next test writes to new/clip.bin,
    // where one missing folder is made, while a/b/c.bin needs two and has to fail.
    const Case cases[] = {
        {"reading a missing file", missing, false, true},
        {"neither reading nor writing", m_dir.File("x.bin"), false, false},
        {"writing two folder levels down", m_dir.File("a/b/c.bin"), true, false},
        {"an empty path", "", true, false},
    };
    for (const Case& c : cases) {
        auto node = MakeNode(GetParam());
        StreamsDataFile request;
        FillRequest(request, c.path, c.write, c.read);
        // Set accepts each of these requests, even the empty path. The refusal comes from Open, so
        // the two answers are checked apart.
        ASSERT_EQ(STREAMS_OK, node->Set(&request));
        EXPECT_EQ(STREAMS_FILE_ERROR, node->Open()) << c.what;
        EXPECT_FALSE(node->IsOpen()) << c.what;
    }
    // The path is looked up again after the loop, because an open that creates the file and then
    // fails would still have answered the file error expected above.
    EXPECT_NE(0, access(missing.c_str(), F_OK)) << "a failed open for reading created the file";

    // A node that is not open moves nothing and takes no command.
    auto closed = MakeNode(GetParam());
    char byte = 0;
    // Each transfer overwrites the count, so the check for 0 below sees the count of the read. The
    // starting -1 cannot be mistaken for it.
    int64_t count = -1;
    EXPECT_EQ(STREAMS_FILE_ERROR, Transfer(*closed, true, &byte, 1, &count));
    EXPECT_EQ(STREAMS_FILE_ERROR, Transfer(*closed, false, &byte, 1, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(STREAMS_FILE_ERROR, Command(*closed, kCommandQueryPosition, 0));
    // Other records: Set answers a file error, Query does not know them.
    StreamsDataBuffer other;
    EXPECT_EQ(STREAMS_FILE_ERROR, closed->Set(&other));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, closed->Query(&other));
}

TEST_P(BothNodes, WritingMakesTheFolderAndReadingRecordsTheFile) {
    const std::string path = m_dir.File("new/clip.bin");
    auto writer = MakeNode(GetParam());
    StreamsDataFile request;
    FillRequest(request, path, true, false);
    // Chosen to differ from the 10000 bytes written below, so the size query can tell a value
    // carried over from the request from a measured length.
    request.SetType64(StreamsDataFile::Size, 777);  // left by the caller
    ASSERT_EQ(STREAMS_OK, writer->Set(&request));
    ASSERT_EQ(STREAMS_OK, writer->Open());
    // The refused second open must not disturb the first one: the write below still goes through
    // the same node and has to move all 10000 bytes.
    EXPECT_EQ(STREAMS_FILE_ERROR, writer->Open()) << "a second open";
    std::vector<uint8_t> bytes(10000, 0x5A);
    int64_t count = 0;
    EXPECT_EQ(STREAMS_OK, Transfer(*writer, true, bytes.data(), int64_t(bytes.size()), &count));
    EXPECT_EQ(10000, count);
    int64_t size = -1;
    EXPECT_EQ(STREAMS_OK, Command(*writer, kCommandQuerySize, 0, &size));
    EXPECT_EQ(777, size) << "opened for writing, the size is what the caller left";
    EXPECT_EQ(STREAMS_OK, writer->Close());

    // The writer is closed before this node opens the path. The unbuffered node may hold written
    // bytes in its windows until Close, so an earlier open could record a size that is too small.
    auto reader = MakeNode(GetParam());
    StreamsDataFile readRequest;
    FillRequest(readRequest, path, false, true);
    ASSERT_EQ(STREAMS_OK, reader->Set(&readRequest));
    ASSERT_EQ(STREAMS_OK, reader->Open());
    // Query copies the node's own request into this empty record. The request passed to Set named
    // only the path and the mode, so the size and times found here were filled in by Open.
    StreamsDataFile recorded;
    ASSERT_EQ(STREAMS_OK, reader->Query(&recorded));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(10000, recorded.GetType64(StreamsDataFile::Size));
    // The time is kept in whole seconds, so it is compared with tv_sec alone. The creation time is
    // only required to be above 0, as stat gives nothing to compare it with.
    EXPECT_EQ(int64_t(st.st_mtim.tv_sec), recorded.GetType64(StreamsDataFile::Modified));
    EXPECT_GT(recorded.GetType64(StreamsDataFile::Created), 0);
    EXPECT_EQ(STREAMS_OK, Command(*reader, kCommandQuerySize, 0, &size));
    EXPECT_EQ(10000, size);

    // The end: part of a read answers 0 with its count, nothing answers 5.
    std::vector<uint8_t> back(20000);
    // From 9000 there are 1000 of the 10000 bytes left. The first request for 5000 is cut to 1000
    // and still answers success; the second starts at 10000 and has nothing to move.
    EXPECT_EQ(STREAMS_OK, Command(*reader, kCommandGoTo, 9000));
    EXPECT_EQ(STREAMS_OK, Transfer(*reader, false, back.data(), 5000, &count));
    EXPECT_EQ(1000, count);
    EXPECT_EQ(STREAMS_FILE_ERROR, Transfer(*reader, false, back.data(), 5000, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(STREAMS_FILE_ERROR, Transfer(*reader, false, back.data(), 0, &count)) << "zero bytes";
}

TEST_P(BothNodes, DeleteAtCloseRemovesOnlyAFileItHadOpen) {
    const std::string path = m_dir.File("scratch.bin");
    auto node = MakeNode(GetParam());
    StreamsDataFile request;
    FillRequest(request, path, true, false);
    // The flag is part of the request and must be set before Set passes the record to the node.
    // The file has to exist between Open and Close and be gone after Close.
    request.SetType64(StreamsDataFile::DeleteOnClose, 1);
    ASSERT_EQ(STREAMS_OK, node->Set(&request));
    ASSERT_EQ(STREAMS_OK, node->Open());
    EXPECT_EQ(0, access(path.c_str(), F_OK));
    EXPECT_EQ(STREAMS_OK, node->Close());
    EXPECT_NE(0, access(path.c_str(), F_OK));

    // Somebody else's file of that name, made after the close, stays.
    ASSERT_TRUE(WriteWholeFile(path, {1, 2, 3}));
    // Closing a node that is already closed answers success and does nothing. Were the deletion
    // tied to the stored path and flag alone, this call would remove the new three-byte file.
    EXPECT_EQ(STREAMS_OK, node->Close());
    EXPECT_EQ(0, access(path.c_str(), F_OK));
}

TEST_P(BothNodes, TruncateTakesBackWhatWasWritten) {
    // What the file factory does after a writer failed half-way: the next
    // writer's file must hold nothing of the first one's.
    const std::string path = m_dir.File("again.bin");
    auto node = MakeNode(GetParam());
    StreamsDataFile request;
    FillRequest(request, path, true, false);
    ASSERT_EQ(STREAMS_OK, node->Set(&request));
    ASSERT_EQ(STREAMS_OK, node->Open());
    // Writing from one byte into the vector gives an odd address and a length of 3145744 bytes,
    // which is not a whole number of 4096-byte blocks. The write is also longer than three 1 MiB
    // windows, so part of it may be on disk and part still in memory when Truncate comes.
    std::vector<uint8_t> junk(3 * 1024 * 1024 + 17, 0xEE);
    int64_t count = 0;
    ASSERT_EQ(STREAMS_OK, Transfer(*node, true, junk.data() + 1, int64_t(junk.size()) - 1, &count));
    ASSERT_EQ(STREAMS_OK, node->Truncate(0));
    // The test names the position itself and does not count on Truncate to move it. A header
    // written at the old position would lie behind more than 3 MiB of zeros.
    ASSERT_EQ(STREAMS_OK, Command(*node, kCommandGoTo, 0));
    std::vector<uint8_t> header(100, 0x11);
    ASSERT_EQ(STREAMS_OK, Transfer(*node, true, header.data(), 100, &count));
    EXPECT_EQ(STREAMS_OK, node->Close());
    // The comparison covers the length as well as the bytes. One 0xEE byte written back late from
    // a window would make the file longer than the 100 bytes of the header.
    EXPECT_EQ(header, ReadWholeFile(path));
}

TEST_P(BothNodes, AFailedWriteIsNotSuccess) {
    // /dev/full takes the open and refuses every byte.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    auto node = MakeNode(GetParam());
    StreamsDataFile request;
    FillRequest(request, "/dev/full", true, false);
    ASSERT_EQ(STREAMS_OK, node->Set(&request));
    ASSERT_EQ(STREAMS_OK, node->Open());
    std::vector<uint8_t> bytes(5000, 1);
    int64_t count = 0;
    // Both answers are collected before either is judged, because the two nodes report the failure
    // at different calls. For the unbuffered node only the answer of Close is tested.
    const int written = Transfer(*node, true, bytes.data(), int64_t(bytes.size()), &count);
    const int closed = node->Close();
    if (GetParam()) {
        // The bytes waited in a window: the failure shows when it is written
        // back.
        EXPECT_EQ(STREAMS_FILE_ERROR, closed);
    } else {
        EXPECT_EQ(STREAMS_FILE_ERROR, written);
        EXPECT_EQ(0, count);
    }
}

TEST_P(BothNodes, AFileOpenedForReadingTakesNoWrite) {
    const std::string path = m_dir.File("read.bin");
    ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(5000, 7)));
    auto node = MakeNode(GetParam());
    StreamsDataFile request;
    FillRequest(request, path, false, true);
    ASSERT_EQ(STREAMS_OK, node->Set(&request));
    ASSERT_EQ(STREAMS_OK, node->Open());
    std::vector<uint8_t> bytes(100, 1);
    int64_t count = -1;
    // The buffer holds 1s and the file 7s. The count starts at -1, so the 0 expected next has to
    // come from the refused write's record.
    EXPECT_EQ(STREAMS_FILE_ERROR, Transfer(*node, true, bytes.data(), int64_t(bytes.size()), &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(STREAMS_OK, Command(*node, kCommandGoTo, 0));
    // The same buffer is reused for the read, so the 1s must be replaced by 7s from the file. If
    // the refused write had left its bytes in a window, the read would hand the 1s back.
    EXPECT_EQ(STREAMS_OK, Transfer(*node, false, bytes.data(), int64_t(bytes.size()), &count));
    EXPECT_EQ(std::vector<uint8_t>(100, 7), bytes) << "the refused bytes reached no window";
    EXPECT_EQ(STREAMS_OK, node->Close());
    // Read after Close, since a changed window would be written back at that point at the latest.
    EXPECT_EQ(std::vector<uint8_t>(5000, 7), ReadWholeFile(path));
}

// Bool() supplies false and true, so every TEST_P above runs once for each node.
INSTANTIATE_TEST_SUITE_P(IoFile, BothNodes, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // The returned text ends the test name, as in
                             // IoFile/BothNodes.TruncateTakesBackWhatWasWritten/Unbuffered. Such
                             // names must be unique and may hold only letters, digits and
                             // underscores.
                             return std::string(info.param ? "Unbuffered" : "Buffered");
                         });

TEST(IoFile, PositionCommandsOfEachNode) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("ten-thousand.bin");
    ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(10000, 7)));
    struct Case {
        bool unbuffered;
        int command;
        int64_t value;
        int answer;
        int64_t position;
    };
    // Command 3 differs by design: the ordinary node moves to the end plus
    // v, the unbuffered one to v bytes before the size recorded at open.
    const Case cases[] = {
        {false, kCommandGoTo, 1234, STREAMS_OK, 1234},
        {false, kCommandGoToRelative, -34, STREAMS_OK, 66},
        {false, kCommandGoToFromEnd, 100, STREAMS_OK, 10100},
        {false, kCommandGoToFromEnd, -100, STREAMS_OK, 9900},
        {false, kCommandGoTo, -1, STREAMS_FILE_ERROR, 100},
        {false, kCommandSetFinalSize, 5, STREAMS_FILE_ERROR, 100},
        {true, kCommandGoTo, 1234, STREAMS_OK, 1234},
        {true, kCommandGoToRelative, -34, STREAMS_OK, 66},
        {true, kCommandGoToFromEnd, 100, STREAMS_OK, 9900},
        {true, kCommandGoTo, -1, STREAMS_FILE_ERROR, 100},
        {true, kCommandGoToFromEnd, 20000, STREAMS_FILE_ERROR, 100},
        {true, kCommandEject, 0, STREAMS_FILE_ERROR, 100},
    };
    // Each case gets a fresh node standing at 100 in a file of 10000 bytes. Relative -34 gives 66.
    // From the end, the ordinary node reaches 10000 + 100 = 10100 and the unbuffered one 10000 -
    // 100 = 9900. The unbuffered 20000 would land at -10000 and is refused, and after a refusal
    // the position must still be 100.
    for (const Case& c : cases) {
        auto node = MakeNode(c.unbuffered);
        StreamsDataFile request;
        FillRequest(request, path, false, true);
        ASSERT_EQ(STREAMS_OK, node->Set(&request));
        ASSERT_EQ(STREAMS_OK, node->Open());
        ASSERT_EQ(STREAMS_OK, Command(*node, kCommandGoTo, 100));
        EXPECT_EQ(c.answer, Command(*node, c.command, c.value))
            << (c.unbuffered ? "unbuffered" : "buffered") << " command " << c.command << " v " << c.value;
        int64_t position = -1;
        // The query sends 0 as its argument, and no case expects 0. A query that left the record
        // unchanged would therefore fail the comparison.
        EXPECT_EQ(STREAMS_OK, Command(*node, kCommandQueryPosition, 0, &position));
        EXPECT_EQ(c.position, position) << (c.unbuffered ? "unbuffered" : "buffered") << " command " << c.command;
    }
}

// The flags of our own descriptor for path, as /proc shows them.
int OpenFlagsOf(const std::string& path) {
    char wanted[PATH_MAX];
    // The links under /proc/self/fd show resolved paths, so the path is resolved the same way
    // before comparing. The file must already exist, otherwise realpath fails and the answer is
    // -1.
    if (!realpath(path.c_str(), wanted)) return -1;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int flags = -1;
    while (dirent* entry = readdir(dir)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink writes no terminator, so one byte is kept free for the zero added below.
        // Entries that are not links, such as the two dot folders, fail here and are skipped.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // If several descriptors show the same file, the last one listed decides. With no match
        // flags stays -1, which the caller tests before looking at single bits.
        if (std::strcmp(target, wanted) == 0) flags = fcntl(atoi(entry->d_name), F_GETFL);
    }
    closedir(dir);
    return flags;
}

TEST(IoFileUnbuffered, BypassesTheSystemCache) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("frame.dpx");
    // Only where the file system takes O_DIRECT at all.
    const int probe = open(path.c_str(), O_CREAT | O_WRONLY | O_DIRECT, 0644);
    if (probe < 0) GTEST_SKIP() << "no O_DIRECT here";
    // The probe also creates the file, so the node below opens one that exists. It is closed first
    // so that OpenFlagsOf can find only the node's descriptor for this path.
    close(probe);

    StreamsIoFileUnbuffered node;
    StreamsDataFile request;
    FillRequest(request, path, true, false);
    ASSERT_EQ(STREAMS_OK, node.Set(&request));
    ASSERT_EQ(STREAMS_OK, node.Open());
    StreamsDataFile asked;
    node.Query(&asked);
    EXPECT_EQ(1, asked.GetType64(StreamsDataFile::Unbuffered)) << "the request says: no system buffering";
    const int flags = OpenFlagsOf(path);
    ASSERT_GE(flags, 0);
    EXPECT_TRUE(flags & O_DIRECT);
    // The request asked for writing only, yet the descriptor must be open for both directions.
    EXPECT_EQ(O_RDWR, flags & O_ACCMODE) << "partial blocks are read before they are written";
}

TEST(IoFileUnbuffered, FinalSizeCutsThePaddingOfTheLastBlock) {
    // A writer that sends whole aligned blocks straight to the disk pads the
    // last one and then names the real end.
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("padded.dpx");
    StreamsIoFileUnbuffered node;
    StreamsDataFile request;
    FillRequest(request, path, true, false);
    ASSERT_EQ(STREAMS_OK, node.Set(&request));
    ASSERT_EQ(STREAMS_OK, node.Open());
    void* block = nullptr;
    ASSERT_EQ(0, posix_memalign(&block, 4096, 3 * 4096));
    // Takes ownership right after the allocation, so the block is freed on every way out,
    // including the early returns of the ASSERT lines.
    std::unique_ptr<void, decltype(&std::free)> owned(block, &std::free);
    std::memset(block, 0x42, 3 * 4096);
    int64_t count = 0;
    ASSERT_EQ(STREAMS_OK, Transfer(node, true, block, 3 * 4096, &count));
    // With no size named yet, the final size follows the write: 3 * 4096 = 12288. Naming 10000
    // replaces it, the refused -1 must leave it there, and Close then cuts the last 2288 bytes of
    // the file.
    EXPECT_EQ(3 * 4096, node.GetFinalSize());
    EXPECT_EQ(STREAMS_OK, Command(node, kCommandSetFinalSize, 10000));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, Command(node, kCommandSetFinalSize, -1));
    EXPECT_EQ(STREAMS_OK, node.Close());
    EXPECT_EQ(std::vector<uint8_t>(10000, 0x42), ReadWholeFile(path));
}

TEST(Deinterleave, SplitsSamplesIntoChannelBuffers) {
    const uint8_t data[] = {0x00, 0x01, 0x10, 0x11, 0x02, 0x03, 0x12, 0x13, 0x04, 0x05, 0x14, 0x15};
    uint8_t left[6] = {}, right[6] = {};
    void* const channels[] = {left, right};
    // The arguments after the data are the channel count, the output buffers, the samples per
    // channel and the bytes per sample. Here 2 * 3 * 2 makes the 12 input bytes: 00 01 goes left,
    // 10 11 goes right, then 02 03 goes left again.
    StreamsDeinterleave(data, 2, channels, 3, 2);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}), std::vector<uint8_t>(left, left + 6));
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15}), std::vector<uint8_t>(right, right + 6));

    // Three 24-bit channels, the middle one not wanted.
    const uint8_t three[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    uint8_t a[6] = {}, c[6] = {};
    void* const some[] = {a, nullptr, c};
    // A null buffer drops its channel, but the input must still step over its bytes. Of the first
    // nine bytes, 1 2 3 go to the first buffer, 4 5 6 are skipped and 7 8 9 go to the last.
    StreamsDeinterleave(three, 3, some, 2, 3);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 11, 12, 13}), std::vector<uint8_t>(a, a + 6));
    EXPECT_EQ((std::vector<uint8_t>{7, 8, 9, 17, 18, 19}), std::vector<uint8_t>(c, c + 6));
}

}  // namespace
