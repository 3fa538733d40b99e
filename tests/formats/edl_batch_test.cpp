// The edit-list node: the readers' file types in reader order, the reader
// chosen by extension, and lists that cannot be read leaving the caller's
// record alone.
#include "streams/factory/streamsbatch.h"
#include "system/widetext.h"
#include "tests/formats/support/edllists.h"
#include "tests/formats/support/filenodes.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Reads entry n of a path property and converts its wide text to UTF-8, so tests can compare it
// with plain string literals.
std::string Text(StreamsData& record, int property, int n) {
    StreamsPath value;
    record.QueryTypePathN(property, value, n);
    return QOVUtf8FromWide(value.GetWide());
}

// Registers the file nodes and then opens the batch node, closing it when the test ends. The
// checks are EXPECT because gtest's ASSERT returns from the function, which a constructor does not
// allow.
struct Batch {
    StreamsBatch node;
    Batch() {
        EXPECT_EQ(RegisterFileNodesForTest(), STREAMS_OK);
        EXPECT_EQ(node.Open(), STREAMS_OK);
    }
    ~Batch() { node.Close(); }
    // Hands the path and the read flag to the node through Set, then returns the result of Read
    // for the caller to judge. Set must succeed even for a request that cannot be served, so a
    // refusal has to show in Read.
    int Read(const std::string& path, StreamsDataEdl* list, bool read = true) {
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
        request.SetType64(StreamsDataFile::Read, read ? 1 : 0);
        EXPECT_EQ(node.Set(&request), STREAMS_OK);
        return node.Read(list);
    }
};

TEST(EdlBatch, FeaturesListTheReadersInIndexOrder) {
    Batch batch;
    StreamsDataEdlFeatures features;
    ASSERT_EQ(batch.node.Query(&features), STREAMS_OK);
    std::vector<std::string> entries;
    const int count = int(features.GetType64(StreamsDataEdlFeatures::EntryCount));
    for (int n = 0; n < count; ++n) {
        // Starting at -1, which no expected entry holds, makes a value the query leaves unwritten
        // show up in the comparison.
        int64_t kind = -1;
        int64_t reader = -1;
        features.QueryType64N(StreamsDataEdlFeatures::FileType, kind, n);
        features.QueryType64N(StreamsDataEdlFeatures::Reader, reader, n);
        entries.push_back(Text(features, StreamsDataEdlFeatures::Extension, n) + "|" +
                          Text(features, StreamsDataEdlFeatures::Description, n) + "|" + std::to_string(kind) + "|" +
                          std::to_string(reader));
    }
    // The file type counts from 0 within each reader, so reader 1 has two rows, "GVG EDL" as 0 and
    // "CMX3600 EDL" as 1.
    const std::vector<std::string> expected = {
        "ale|Avid Log Exchange|0|0", "edl|GVG EDL|0|1", "edl|CMX3600 EDL|1|1", "flx|Film Log EDL Exchange|0|2",
        "fcp|FCP Batch Capture|0|3",
    };
    EXPECT_EQ(entries, expected);
}

TEST(EdlBatch, TheReaderIsChosenByExtensionInEitherCase) {
    const std::string folder = TestOutputFolder("edl_batch_case");
    const std::string path = folder + "/LOG.ALE";
    std::ofstream(path) << "Column\nScene\tTake\nData\n4\t2\n";
    Batch batch;
    StreamsDataEdl list;
    ASSERT_EQ(batch.Read(path, &list), STREAMS_OK);
    ASSERT_EQ(list.GetType64(StreamsDataEdl::EventCount), 1);
    // The clip name joins scene 4 and take 2 with an underscore.
    EXPECT_EQ(Text(list, StreamsDataEdl::ClipName, 0), "4_2");
}

TEST(EdlBatch, ListsThatCannotBeReadLeaveTheCallersRecordAlone) {
    const std::string folder = TestOutputFolder("edl_batch_refused");
    const std::string unknown = folder + "/list.txt";
    // The same text reads well as .ALE in the test above, so only the extension can cause the
    // refusal.
    std::ofstream(unknown) << "Column\nScene\tTake\nData\n4\t2\n";
    const std::string binary = folder + "/binary.edl";
    // The explicit length of 6 keeps the zero byte and the "AX" after it; without it the string
    // would end at "001".
    std::ofstream(binary, std::ios::binary) << std::string("001\0AX", 6);
    // No list.ale is ever written, so its STREAMS_NOT_SUPPORTED shows the missing flag is reported
    // ahead of the missing file.
    const struct {
        const char* label;
        std::string path;
        bool read;
        int result;
    } cases[] = {
        {"extension no reader takes", unknown, true, STREAMS_NOT_SUPPORTED},
        {"request without the read flag", folder + "/list.ale", false, STREAMS_NOT_SUPPORTED},
        {"empty path", "", true, STREAMS_NOT_SUPPORTED},
        {"missing file", folder + "/missing.flx", true, STREAMS_FILE_ERROR},
        {"not text", binary, true, STREAMS_BAD_DATA},
    };
    Batch batch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StreamsDataEdl list;
        // Seeds one event, so a failed read that clears, adds to or renames the list is caught
        // below.
        list.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath("kept"), 0);
        EXPECT_EQ(batch.Read(c.path, &list, c.read), c.result);
        ASSERT_EQ(list.GetType64(StreamsDataEdl::EventCount), 1);
        EXPECT_EQ(Text(list, StreamsDataEdl::ClipName, 0), "kept");
    }
    StreamsDataEdl list;
    EXPECT_EQ(batch.node.Write(&list), STREAMS_NOT_SUPPORTED);
}

}  // namespace
