// The engine selection record: what the bridge node keeps and copies.
#include "engine/enginedatamerrow.h"
#include "streams/records/datacontrol.h"

#include <gtest/gtest.h>

namespace {

// Returns "?" when the path does not fit or cannot be read, so a failure is not mistaken for an
// empty path.
std::string Text(EngineDataMerrow& record) {
    StreamsPath path;
    EXPECT_EQ(record.QueryTypePath(EngineDataMerrow::ClipPath, path), STREAMS_OK);
    char text[256];
    return path.Get(text, sizeof text) ? text : "?";
}

// Zero stands for no engine and no deck drive, and the path is empty but can still be queried.
TEST(EngineDataMerrow, FreshRecordSelectsNothing) {
    EngineDataMerrow record;
    EXPECT_EQ(record.GetTypeInt(EngineDataMerrow::Engine), 0);
    EXPECT_EQ(record.GetTypeInt(EngineDataMerrow::DeckDriven), 0);
    EXPECT_EQ(Text(record), "");
    char name[64];
    ASSERT_TRUE(record.GetName(name, sizeof name));
    EXPECT_STREQ(name, "EngineDataMerrow");
}

// Integers go in unchecked, even -2 for DeckDriven, so a reader of the record has to check the
// range itself. The two kinds of setter do not mix: the path refuses an integer and Engine refuses
// a path.
TEST(EngineDataMerrow, PropertiesAreStoredUncheckedAndThePathOnlyByPath) {
    EngineDataMerrow record;
    EXPECT_EQ(record.SetType64(EngineDataMerrow::Engine, 7), STREAMS_OK) << "the record refuses no kind";
    EXPECT_EQ(record.GetType64(EngineDataMerrow::Engine), 7);
    EXPECT_EQ(record.SetType64(EngineDataMerrow::DeckDriven, -2), STREAMS_OK);
    EXPECT_EQ(record.GetType64(EngineDataMerrow::DeckDriven), -2);
    EXPECT_EQ(record.SetType64(EngineDataMerrow::ClipPath, 5), STREAMS_NOT_SUPPORTED) << "not a path setter";
    // Property 4 does not exist in this record; an unknown number is refused and not ignored.
    EXPECT_EQ(record.SetType64(4, 5), STREAMS_NOT_SUPPORTED);
    int64_t value = 0;
    EXPECT_EQ(record.QueryType64(EngineDataMerrow::ClipPath, value), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(record.SetTypePath(EngineDataMerrow::ClipPath, StreamsPath("/clips/take 1.mov")), STREAMS_OK);
    EXPECT_EQ(Text(record), "/clips/take 1.mov");
    EXPECT_EQ(record.SetTypePath(EngineDataMerrow::Engine, StreamsPath("x")), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(record.SetType64(0, 1234), STREAMS_OK) << "the time stamp";
    EXPECT_EQ(record.GetType64(0), 1234);
}

// Set takes over all the properties, the time stamp at index 0 included.
TEST(EngineDataMerrow, SetCopiesAnotherSelectionAndNothingElse) {
    EngineDataMerrow source;
    source.SetType64(EngineDataMerrow::Engine, kEngineKindCapture);
    source.SetType64(EngineDataMerrow::DeckDriven, 1);
    source.SetTypePath(EngineDataMerrow::ClipPath, StreamsPath("/capture/a.mov"));
    source.SetType64(0, 99);

    EngineDataMerrow record;
    ASSERT_EQ(record.Set(&source), STREAMS_OK);
    EXPECT_EQ(record.GetType64(EngineDataMerrow::Engine), kEngineKindCapture);
    EXPECT_EQ(record.GetType64(EngineDataMerrow::DeckDriven), 1);
    EXPECT_EQ(Text(record), "/capture/a.mov");
    EXPECT_EQ(record.GetType64(0), 99);

    // Copied, not shared.
    source.SetType64(EngineDataMerrow::Engine, kEngineKindPlayback);
    // The path is changed as well as the number, because a path held by reference would show up
    // only here.
    source.SetTypePath(EngineDataMerrow::ClipPath, StreamsPath("/other.mov"));
    EXPECT_EQ(record.GetType64(EngineDataMerrow::Engine), kEngineKindCapture);
    EXPECT_EQ(Text(record), "/capture/a.mov");

    // A record of another type and a null pointer are both refused, and the checks below show that
    // a refused Set leaves the earlier selection whole.
    StreamsDataControl control(StreamsDataControl::Command, kCommandRecord);
    EXPECT_EQ(record.Set(&control), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(record.Set(nullptr), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(record.GetType64(EngineDataMerrow::Engine), kEngineKindCapture);
    EXPECT_EQ(Text(record), "/capture/a.mov");

    // Query hands a copy out the same way.
    EngineDataMerrow out;
    ASSERT_EQ(record.Query(&out), STREAMS_OK);
    EXPECT_EQ(out.GetType64(EngineDataMerrow::Engine), kEngineKindCapture);
    EXPECT_EQ(Text(out), "/capture/a.mov");
    // Copy applies the same type check as Set.
    EXPECT_EQ(record.Copy(&control), STREAMS_NOT_SUPPORTED);
}

}  // namespace
