// The file node base: registration helpers, byte access through the I/O
// node with byte-order swapping, and the whole-file reader base.
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datamediafeatures.h"
#include "streams/values/fourcc.h"
#include "streams/io/iofile.h"
#include "streams/io/iofileunbuffered.h"
#include "streams/io/streamsfile.h"
#include "streams/io/streamsfileseq.h"
#include "tests/streams/support/scratchdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// An I/O node over a byte vector that records every transfer's length;
// reads stop short when told to.
class MemoryIo : public StreamsLib {
public:
    MemoryIo() { SetName("MemoryIo"); }

    // Positioning and size requests arrive as a control record with a command and an argument. The
    // two queries answer in place by overwriting the argument, so the sender reads its result from
    // the same record it passed in.
    int Set(StreamsData* record) override {
        if (!IsRecord(record, "StreamsDataControl")) return STREAMS_FILE_ERROR;
        const int64_t v = record->GetType64(StreamsDataControl::Argument);
        switch (record->GetType64(StreamsDataControl::Command)) {
        case kCommandGoTo: position = v; return STREAMS_OK;
        case kCommandGoToRelative: position += v; return STREAMS_OK;
        case kCommandQueryPosition: return record->SetType64(StreamsDataControl::Argument, position);
        case kCommandQuerySize: return record->SetType64(StreamsDataControl::Argument, int64_t(bytes.size()));
        case kCommandSetFinalSize: finalSize = v; return STREAMS_OK;
        default: return STREAMS_FILE_ERROR;
        }
    }
    int Read(StreamsData* record) override {
        auto* buffer = static_cast<StreamsDataBuffer*>(record);
        // A read that reaches the end is cut, not refused: with 100 bytes, position 60 and 64
        // asked for, 40 are copied and the answer is STREAMS_OK. The caller learns of the
        // shortfall from the transferred count. At or past the end nothing is left, and the answer
        // is an error.
        int64_t n = std::min<int64_t>(buffer->GetLength(), int64_t(bytes.size()) - position);
        if (readLimit >= 0) n = std::min(n, readLimit);
        if (n <= 0) return STREAMS_FILE_ERROR;
        std::memcpy(buffer->GetPointer(), bytes.data() + position, size_t(n));
        position += n;
        buffer->SetTransferred(n);
        return STREAMS_OK;
    }
    int Write(StreamsData* record) override {
        auto* buffer = static_cast<StreamsDataBuffer*>(record);
        int64_t n = buffer->GetLength();
        if (writeLimit >= 0) n = std::min(n, writeLimit);
        // Logs the length asked for, before the limit is applied to the transfer. The tests use
        // this list to see into how many pieces StreamsFile cuts a block.
        writes.push_back(buffer->GetLength());
        if (n <= 0) return STREAMS_FILE_ERROR;
        // Grows the store when a write passes its end and never shrinks it, so writing again from
        // position 0 replaces bytes in place.
        if (bytes.size() < size_t(position + n)) bytes.resize(size_t(position + n));
        std::memcpy(bytes.data() + position, buffer->GetPointer(), size_t(n));
        position += n;
        buffer->SetTransferred(n);
        return STREAMS_OK;
    }

    std::vector<uint8_t> bytes;
    std::vector<int64_t> writes;
    int64_t position = 0;
    int64_t finalSize = -1;
    // A negative limit means no limit; 0 makes every transfer fail.
    int64_t readLimit = -1;
    int64_t writeLimit = -1;
};

class TestFile : public StreamsFile {
public:
    TestFile() { SetName("StreamsFileTest"); }
};

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    // Multiplying by 7 alone would repeat every 256 bytes. Adding i / 256 shifts each following
    // run by one, so index 0 gives 0 but index 256 gives 1793, stored as 1. Data displaced by a
    // whole run therefore still shows up as a difference.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 256);
    return v;
}

std::vector<uint8_t> Swapped(std::vector<uint8_t> v, size_t word) {
    // A tail shorter than a word stays as it is: 7 bytes in words of 4 have the first four
    // reversed and the last three left alone. The word must not be 0, or the loop would never
    // advance, which is why the swap test checks for 0 before calling.
    for (size_t i = 0; i + word <= v.size(); i += word) std::reverse(v.begin() + long(i), v.begin() + long(i + word));
    return v;
}

TEST(StreamsFile, SwapKindsReverseWholeWordsOnly) {
    struct Case {
        int kind;
        size_t length;
        size_t word;  // 0: nothing changes
    };
    // Lengths 9, 7 and 20 leave tails of 1, 3 and 4 bytes behind the last whole word. Kind 9 is
    // none of the named swap kinds and has to leave the bytes alone.
    const Case cases[] = {{kSwapNone, 16, 0}, {kSwap16, 9, 2}, {kSwap32, 7, 4}, {kSwap64, 20, 8}, {9, 16, 0}};
    TestFile file;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Counting(c.length);
        file.SwapBytes(bytes.data(), int64_t(bytes.size()), c.kind);
        EXPECT_EQ(c.word ? Swapped(Counting(c.length), c.word) : Counting(c.length), bytes) << "kind " << c.kind;
    }
}

TEST(StreamsFile, WriteBufferKeepsTheCallersBytesUnlessAllowed) {
    const std::vector<uint8_t> original = Counting(20000);
    TestFile file;
    MemoryIo io;
    file.SetConnection(&io, StreamsFile::Connection::Io);

    std::vector<uint8_t> source = original;
    // With false as the last argument the caller's bytes must survive, so the swapped copy goes
    // out in pieces: 8192 + 8192 + 3616 = 20000. The piece size is a multiple of 4, so no 32-bit
    // word is split between two pieces.
    ASSERT_TRUE(file.WriteBuffer(source.data(), int64_t(source.size()), kSwap32, false));
    EXPECT_EQ((std::vector<int64_t>{8192, 8192, 3616}), io.writes) << "through the scratch buffer";
    EXPECT_EQ(original, source);
    EXPECT_EQ(Swapped(original, 4), io.bytes);

    io.writes.clear();
    io.position = 0;
    // Now the caller's buffer may be changed, so a single write is enough. The price is that the
    // buffer holds swapped bytes afterwards and can't be sent again as if it were the original.
    ASSERT_TRUE(file.WriteBuffer(source.data(), int64_t(source.size()), kSwap32, true));
    EXPECT_EQ((std::vector<int64_t>{20000}), io.writes);
    EXPECT_EQ(Swapped(original, 4), source) << "swapped in place";
}

TEST(StreamsFile, ShortTransfersFail) {
    TestFile file;
    MemoryIo io;
    io.bytes = Counting(100);
    file.SetConnection(&io, StreamsFile::Connection::Io);

    // A parser asking for a whole block must not go on with bytes that were
    // never read.
    std::vector<uint8_t> block(64, 0xCC);
    int64_t got = -1;
    // 40 of the 100 bytes remain, fewer than the 64 asked for. The -1 above makes sure the count
    // really is stored by the failing call.
    io.position = 60;
    EXPECT_FALSE(file.ReadBuffer(block.data(), 64, kSwap16, &got));
    EXPECT_EQ(40, got);
    std::vector<uint8_t> expected = Swapped(std::vector<uint8_t>(io.bytes.begin() + 60, io.bytes.end()), 2);
    expected.resize(64, 0xCC);
    EXPECT_EQ(expected, block) << "what was read is swapped; the rest untouched";
    EXPECT_FALSE(file.ReadBuffer(block.data(), 4, kSwapNone, &got)) << "at the end";
    EXPECT_EQ(0, got);
    // Asking for nothing succeeds even at the end of the file, where a read of 4 bytes has just
    // failed.
    EXPECT_TRUE(file.ReadBuffer(block.data(), 0, kSwapNone, &got)) << "nothing asked";

    // After going back to the start, the same request succeeds, so the earlier failures left no
    // lasting state behind.
    io.position = 0;
    EXPECT_TRUE(file.ReadBuffer(block.data(), 64, kSwapNone, &got));
    EXPECT_EQ(64, got);

    // A disk that takes only part of a block: the writer is told.
    io.writeLimit = 10;
    std::vector<uint8_t> source = Counting(100);
    // The I/O node answers STREAMS_OK after taking 10 bytes, so WriteBuffer has to compare the
    // transferred count with the length. Both a plain and a swapped write are tried.
    EXPECT_FALSE(file.WriteBuffer(source.data(), 100, kSwapNone, false));
    EXPECT_FALSE(file.WriteBuffer(source.data(), 100, kSwap16, false));
}

TEST(StreamsFile, WithoutAnIoNodeNothingPretendsToWork) {
    TestFile file;
    uint8_t byte = 0;
    // Starts at 99 to show that FileControl clears the value when it fails, so a caller that
    // overlooks the result gets 0 instead of its own old number.
    int64_t value = 99;
    EXPECT_FALSE(file.ReadBuffer(&byte, 1, kSwapNone));
    EXPECT_FALSE(file.WriteBuffer(&byte, 1, kSwapNone, true));
    EXPECT_EQ(StreamsFile::kSeekFailed, file.Seek(true, 0));
    // Size and position have no way to report an error, and their 0 looks like an empty file.
    // FileControl's result is what tells a missing I/O node apart from one.
    EXPECT_EQ(0, file.GetFileSize());
    EXPECT_EQ(0, file.GetFilePosition());
    EXPECT_EQ(STREAMS_WAS_NOT_OPEN, file.FileControl(kCommandQuerySize, &value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, file.SetFinalFileSize(10));
}

TEST(StreamsFile, FileAccessThroughARealIoNode) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("be.bin");
    ASSERT_TRUE(WriteWholeFile(path, {0x00, 0x00, 0x01, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
    StreamsIoFile io;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    ASSERT_EQ(STREAMS_OK, io.Open(&request));
    TestFile file;
    file.SetConnection(&io, StreamsFile::Connection::Io);

    EXPECT_EQ(9, file.GetFileSize());
    uint32_t word = 0;
    // The file starts with 00 00 01 02. A little-endian machine loads these four bytes as
    // 0x02010000, and the swap turns them into 0x00000102.
    ASSERT_TRUE(file.ReadBuffer(&word, 4, kSwap32));
    EXPECT_EQ(0x0102u, word) << "a big-endian field";
    EXPECT_EQ(4, file.GetFilePosition());
    // The first argument of Seek chooses the origin: false moves from the current position, so 4 +
    // 2 gives 6, and true counts from the start of the file.
    EXPECT_EQ(StreamsFile::kSeekOk, file.Seek(false, 2));
    EXPECT_EQ(6, file.GetFilePosition());
    EXPECT_EQ(StreamsFile::kSeekOk, file.Seek(true, 1));
    EXPECT_EQ(1, file.GetFilePosition());
    EXPECT_EQ(StreamsFile::kSeekFailed, file.Seek(true, -5));
    // The I/O node's own answers come through unchanged.
    EXPECT_EQ(STREAMS_FILE_ERROR, file.SetFinalFileSize(4)) << "the ordinary node has no final size";
    int64_t value = 0;
    EXPECT_EQ(STREAMS_FILE_ERROR, file.FileControl(kCommandEject, &value));
}

TEST(StreamsFile, CapabilitiesAreAddedOnceOnTheFirstQuery) {
    class Registering : public StreamsFile {
    public:
        Registering() { SetName("StreamsFileTest"); }
        int added = 0;

    protected:
        // The hook in which a file node registers what it can do. The base calls it when a feature
        // record is first queried, not in the constructor, where a virtual call would not reach
        // this override.
        void AddCapabilities() override {
            ++added;
            AppendFileType("tst", "Test File", 0x83, nullptr);
        }
    };
    Registering file;
    StreamsDataMedia media;
    ASSERT_EQ(STREAMS_OK, file.Query(&media));
    EXPECT_EQ(0, file.added) << "nothing asked for them yet";
    // Two queries, since the second is the one that matters: if the hook ran again, the file type
    // would be appended twice and the count would be 2.
    for (int query = 0; query < 2; ++query) {
        StreamsDataMediaFeatures f;
        ASSERT_EQ(STREAMS_OK, file.Query(&f));
        EXPECT_EQ(1, f.GetType64(StreamsDataMediaFeatures::FileTypeCount)) << "query " << query;
    }
    EXPECT_EQ(1, file.added);
}

TEST(StreamsFile, RegistrationHelpersFillTheCapabilityRecord) {
    TestFile file;
    // Entries are numbered in the order they are appended, so mov is 0 and qt is 1 in the indexed
    // queries below. The description and the companion audio extension may be null here, while a
    // toolkit without a description is refused.
    EXPECT_EQ(STREAMS_OK, file.AppendFileType("mov", "MOV File", 0x2F, nullptr));
    EXPECT_EQ(STREAMS_OK, file.AppendFileType("qt", nullptr, 0x02, "wav"));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, file.AppendToolkit(nullptr));
    EXPECT_EQ(STREAMS_OK, file.AppendToolkit("Test Parser"));
    const uint32_t video[] = {StreamsFourccCode("2vuy"), StreamsFourccCode("zzzz")};
    EXPECT_EQ(STREAMS_OK, file.AppendFormats(true, "mov", video, 2));
    // A list of length 0 is accepted and adds nothing, which the video count of 2 further down
    // confirms.
    EXPECT_EQ(STREAMS_OK, file.AppendFormats(true, "mov", video, 0));

    StreamsDataMediaFeatures f;
    ASSERT_EQ(STREAMS_OK, file.Query(&f));
    EXPECT_EQ(2, f.GetType64(StreamsDataMediaFeatures::FileTypeCount));
    StreamsPath text;
    int64_t value = 0;
    f.QueryTypePathN(StreamsDataMediaFeatures::FileTypeNode, text, 0);
    // No call above passed this name: the helper fills it in from the node's own name, set by
    // SetName.
    EXPECT_EQ(text, "StreamsFileTest");
    f.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, text, 0);
    EXPECT_EQ(text, "mov");
    f.QueryTypePathN(StreamsDataMediaFeatures::FileTypeDescription, text, 0);
    EXPECT_EQ(text, "MOV File");
    f.QueryType64N(StreamsDataMediaFeatures::FileTypeFlags, value, 0);
    EXPECT_EQ(0x2F, value);
    f.QueryTypePathN(StreamsDataMediaFeatures::FileTypeAudioExtension, text, 0);
    EXPECT_TRUE(text.IsEmpty()) << "no companion given";
    f.QueryTypePathN(StreamsDataMediaFeatures::FileTypeAudioExtension, text, 1);
    EXPECT_EQ(text, "wav");
    f.QueryTypePathN(StreamsDataMediaFeatures::ToolkitDescription, text, 0);
    EXPECT_EQ(text, "Test Parser");
    ASSERT_EQ(2, f.GetType64(StreamsDataMediaFeatures::VideoCount));
    f.QueryType64N(StreamsDataMediaFeatures::VideoFourcc, value, 1);
    EXPECT_EQ(int64_t(StreamsFourccCode("zzzz")), value);
    f.QueryTypePathN(StreamsDataMediaFeatures::VideoDescription, text, 1);
    EXPECT_EQ(text, "????") << "a code the format table does not know";
    f.QueryTypePathN(StreamsDataMediaFeatures::VideoDescription, text, 0);
    // The expected text is fetched from the format table itself, so rewording a description there
    // does not break this test.
    char description[64];
    StreamsFourcc(StreamsFourccCode("2vuy")).GetDescription(description, sizeof description);
    EXPECT_EQ(text, description);

    // Capabilities are the node's own: Set cannot change them.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, file.Set(&f));
}

TEST(StreamsFile, AudioFormatsByByteOrderAndFloat) {
    struct Case {
        bool bigEndian, littleEndian, isFloat;
        std::vector<std::string> codes;
    };
    // The order of the codes matters. Where both byte orders are wanted, the little-endian code
    // comes before its big-endian partner, and the float codes follow the integer ones. The float
    // flag adds codes just for the byte orders chosen, so with neither order the list is empty.
    const Case cases[] = {
        {true, false, false, {"twos", "in24", "in32"}},
        {false, true, false, {"sowt", "42ni", "23ni"}},
        {true, true, true, {"sowt", "twos", "42ni", "in24", "23ni", "in32", "23lf", "fl32", "46lf", "fl64"}},
        {false, true, true, {"sowt", "42ni", "23ni", "23lf", "46lf"}},
        {false, false, true, {}},
    };
    for (const Case& c : cases) {
        TestFile file;
        // Entries already there are replaced from the first one on.
        file.AppendFormat(false, "old", StreamsFourccCode("BGRA"));
        file.AppendAudioFormats("wav", c.bigEndian, c.littleEndian, c.isFloat);
        StreamsDataMediaFeatures f;
        file.Query(&f);
        std::vector<std::string> codes;
        for (size_t n = 0; n < c.codes.size(); ++n) {
            int64_t code = 0;
            f.QueryType64N(StreamsDataMediaFeatures::AudioFourcc, code, int(n));
            // Room for the four characters of a code and the terminating zero.
            char text[8];
            FourccToText(uint32_t(code), text, sizeof text);
            codes.push_back(text);
        }
        EXPECT_EQ(c.codes, codes) << c.bigEndian << c.littleEndian << c.isFloat;
    }
}

TEST(StreamsFile, OpenStampsTheCreationTime) {
    TestFile file;
    EXPECT_EQ(0, file.GetCreationTime());
    // Before Open the 1904 form is 0 too, not 0 plus the offset, so an unset time can be
    // recognised in either form.
    EXPECT_EQ(0, file.GetCreationTime1904());
    // The clock is read before and after Open, and the stamp must lie between the two. Comparing
    // with a single reading would fail whenever a second ticks over in between.
    const int64_t before = int64_t(std::time(nullptr));
    ASSERT_EQ(STREAMS_OK, file.Open());
    const int64_t after = int64_t(std::time(nullptr));
    EXPECT_GE(file.GetCreationTime(), before);
    EXPECT_LE(file.GetCreationTime(), after);
    // The offset is the number of seconds from the start of 1904 to the start of 1970: 66 years of
    // 365 days plus 17 leap days make 24107 days of 86400 seconds.
    EXPECT_EQ(file.GetCreationTime() + 2082844800, file.GetCreationTime1904());
    StreamsDataMedia media;
    ASSERT_EQ(STREAMS_OK, file.Query(&media));
    EXPECT_EQ(file.GetCreationTime(), media.GetType64(StreamsDataMedia::CreationTime));
    // The base reads and writes nothing.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, file.OpenRead());
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, file.OpenWrite());
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, file.Read(&media));
}

class WholeFile : public StreamsFileSeq {
public:
    WholeFile() { SetName("StreamsFileWhole"); }
};

TEST(StreamsFileSeq, ReadsTheWholeFileOnceOpen) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("picture.bmp");
    const std::vector<uint8_t> content = Counting(70000);
    ASSERT_TRUE(WriteWholeFile(path, content));
    StreamsIoFile io;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    ASSERT_EQ(STREAMS_OK, io.Open(&request));

    WholeFile file;
    file.SetConnection(&io, StreamsFile::Connection::Io);
    // The order matters: the I/O node is already open and connected, then the file node receives
    // the same request, and its Open can read the content through the connection.
    ASSERT_EQ(STREAMS_OK, file.Set(&request));
    ASSERT_EQ(STREAMS_OK, file.Open());
    EXPECT_TRUE(file.IsOpenFlag());
    EXPECT_TRUE(file.IsReadyFlag());
    // This must stop the test on a mismatch, because the memcmp below reads content.size() bytes
    // and would run past a shorter buffer.
    ASSERT_EQ(int64_t(content.size()), file.GetFileDataSize());
    EXPECT_EQ(0, std::memcmp(content.data(), file.GetFileData(), content.size()));
    // The refused second Open does not disturb the node: the Close that follows still finds it
    // open and succeeds.
    EXPECT_EQ(STREAMS_ALREADY, file.Open());
    EXPECT_EQ(STREAMS_OK, file.Close());
    // The content belongs to the node and is gone after Close, so a pointer taken from GetFileData
    // must not be used beyond that point.
    EXPECT_EQ(nullptr, file.GetFileData());
    EXPECT_EQ(STREAMS_WAS_NOT_OPEN, file.Close());
}

// A writer whose file could not be finished: Close must not answer success,
// and the node is closed all the same.
TEST(StreamsFileSeq, CloseAnswersAWriterThatCouldNotFinish) {
    class UnfinishedFile : public StreamsFileSeq {
    public:
        UnfinishedFile() { SetName("StreamsFileUnfinished"); }
        // Close calls this hook for a file opened for writing and passes its answer on to the
        // caller.
        int CloseWrite() override { return STREAMS_FILE_ERROR; }
    };
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    StreamsIoFile io;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(dir.File("frame.tga").c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    ASSERT_EQ(STREAMS_OK, io.Open(&request));

    UnfinishedFile file;
    file.SetConnection(&io, StreamsFile::Connection::Io);
    ASSERT_EQ(STREAMS_OK, file.Set(&request));
    ASSERT_EQ(STREAMS_OK, file.Open());
    EXPECT_EQ(STREAMS_FILE_ERROR, file.Close());
    // The failure is reported once. The node is already closed by then, so a second Close answers
    // STREAMS_WAS_NOT_OPEN and does not try again to finish the file.
    EXPECT_FALSE(file.IsOpenFlag());
    EXPECT_EQ(STREAMS_WAS_NOT_OPEN, file.Close());
}

TEST(StreamsFileSeq, AFileShorterThanItsRecordedSizeIsNotRead) {
    // The file shrank after its size was recorded: the reader must not take
    // the missing tail from whatever the buffer (or a cache window) held.
    for (bool unbuffered : {false, true}) {
        SCOPED_TRACE(unbuffered ? "unbuffered I/O node" : "ordinary I/O node");
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.File("shrunk.tga");
        ASSERT_TRUE(WriteWholeFile(path, Counting(10000)));
        // Both kinds are held and deleted through the base class pointer, which relies on
        // StreamsIoFile having a virtual destructor.
        std::unique_ptr<StreamsIoFile> io(unbuffered ? new StreamsIoFileUnbuffered : new StreamsIoFile);
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
        request.SetType64(StreamsDataFile::Read, 1);
        ASSERT_EQ(STREAMS_OK, io->Open(&request));
        // The cut has to come after the I/O node's Open. The size is known as 10000 by then, while
        // the file now holds 4000 bytes.
        ASSERT_EQ(0, truncate(path.c_str(), 4000));

        WholeFile file;
        file.SetConnection(io.get(), 1);
        ASSERT_EQ(STREAMS_OK, file.Set(&request));
        // A short file fails as a whole: the node stays closed and reports no data, instead of
        // offering the 4000 bytes that could be read.
        EXPECT_EQ(STREAMS_FILE_ERROR, file.Open());
        EXPECT_FALSE(file.IsOpenFlag());
        EXPECT_EQ(0, file.GetFileDataSize());

        // What the I/O node itself answers: the 4000 bytes there are.
        std::vector<uint8_t> all(10000);
        StreamsDataBuffer buffer(all.data(), 10000);
        // The failed Open may have moved the I/O node's position, so it is sent back to the start
        // before the direct read.
        StreamsDataControl start(StreamsDataControl::Command, kCommandGoTo, StreamsDataControl::Argument, 0);
        io->Set(&start);
        // At this level a short read is a success with a smaller count, 4000 of 10000. Turning
        // that into an error is the file node's task, and both kinds of I/O node must report the
        // count this way.
        EXPECT_EQ(STREAMS_OK, io->Read(&buffer));
        EXPECT_EQ(4000, buffer.GetTransferred());
    }

    WholeFile noIo;
    StreamsDataFile request;
    request.SetType64(StreamsDataFile::Read, 1);
    // Set just takes the request and succeeds without a connection; the missing I/O node comes to
    // light in Open.
    EXPECT_EQ(STREAMS_OK, noIo.Set(&request));
    EXPECT_EQ(STREAMS_FILE_ERROR, noIo.Open()) << "no I/O node: nothing can be read";
    EXPECT_FALSE(noIo.IsOpenFlag());
}

}  // namespace
