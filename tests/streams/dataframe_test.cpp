// Frame bundles: up to 16 records, owned or borrowed.
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/dataframe.h"
#include "streams/records/datavideoimage.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts its own destruction.
class TrackedRecord : public StreamsData {
public:
    // The counter is held by pointer and written in the destructor, so it has to outlive the
    // record; the tests declare it ahead of whatever holds the records. The name set here is what
    // IsName compares later.
    explicit TrackedRecord(int* deaths) : m_deaths(deaths) { SetName("TrackedRecord"); }
    ~TrackedRecord() override { ++*m_deaths; }

private:
    int* m_deaths;
};

// Odd slots are borrowed and even ones owned, eight of each, so the number of deaths tells whether
// the frame deleted exactly its own.
TEST(DataFrameTest, HoldsSixteenOwnedAndBorrowedRecords) {
    int deaths = 0;
    // Lives outside the inner scope, so the borrowed records are still there when the frame is
    // destroyed.
    std::vector<std::unique_ptr<TrackedRecord>> borrowed;
    {
        StreamsDataFrame frame;
        for (int i = 0; i < StreamsDataFrame::kMaxRecords; ++i) {
            if (i % 2) {
                borrowed.emplace_back(new TrackedRecord(&deaths));
                ASSERT_EQ(STREAMS_OK, frame.AddData(borrowed.back().get(), true));
            } else {
                // With false the frame takes over the record and deletes it, so no other owner may
                // remain.
                ASSERT_EQ(STREAMS_OK, frame.AddData(new TrackedRecord(&deaths), false));
            }
        }
        EXPECT_EQ(16, frame.GetCount());
        EXPECT_TRUE(frame.IsBorrowed(1));
        EXPECT_FALSE(frame.IsBorrowed(0));

        // The 17th is refused and stays with the caller.
        auto extra = std::make_unique<TrackedRecord>(&deaths);
        // The unique_ptr still owns the record. Had the frame kept it despite the refusal, it
        // would be deleted twice.
        EXPECT_EQ(STREAMS_NO_ROOM, frame.AddData(extra.get(), false));
        EXPECT_EQ(16, frame.GetCount());
        EXPECT_EQ(nullptr, frame.GetData(16));
        EXPECT_EQ(nullptr, frame.GetData(-1));
    }
    // The owned eight and the refused one are gone; the borrowed stay alive.
    EXPECT_EQ(9, deaths);
    for (auto& b : borrowed) EXPECT_TRUE(b->IsName("TrackedRecord"));
}

TEST(DataFrameTest, RefusesRecordsItCannotSafelyHold) {
    StreamsDataFrame frame;
    StreamsDataBlip blip;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, frame.AddData(nullptr, false));
    // A frame is a record too, so it could be offered to itself; this is refused even as a
    // borrowed entry.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, frame.AddData(&frame, true));
    ASSERT_EQ(STREAMS_OK, frame.AddData(&blip, true));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, frame.AddData(&blip, false));  // would be deleted while borrowed
    EXPECT_EQ(1, frame.GetCount());
}

TEST(DataFrameTest, FindDataCountsByClassName) {
    StreamsDataFrame frame;
    auto* image = new StreamsDataVideoImage;
    auto* blip1 = new StreamsDataBlip;
    auto* blip2 = new StreamsDataBlip;
    frame.AddData(image, false);
    frame.AddData(blip1, false);
    frame.AddData(new StreamsDataAncillary, false);
    frame.AddData(blip2, false);

    // The second argument counts matches of the name from zero and is not a slot number: blip2
    // sits in slot 3 but is found as number 1.
    EXPECT_EQ(image, frame.FindData("StreamsDataVideoImage", 0));
    EXPECT_EQ(nullptr, frame.FindData("StreamsDataVideoImage", 1));
    EXPECT_EQ(blip1, frame.FindData("StreamsDataBlip", 0));
    EXPECT_EQ(blip2, frame.FindData("StreamsDataBlip", 1));
    EXPECT_EQ(nullptr, frame.FindData("StreamsDataBlip", 2));
    EXPECT_EQ(nullptr, frame.FindData("StreamsData", 0));  // exact names only
    EXPECT_EQ(nullptr, frame.FindData(nullptr, 0));
    EXPECT_EQ(nullptr, frame.FindData("StreamsDataBlip", -1));
}

TEST(DataFrameTest, SwapExchangesEntriesFlagsAndValues) {
    int deaths = 0;
    // Declared outside the scope because its own death also raises the counter; the check at the
    // end runs while it is still alive.
    TrackedRecord kept(&deaths);
    {
        StreamsDataFrame a, b;
        a.AddData(new TrackedRecord(&deaths), false);
        a.AddData(&kept, true);
        a.SetSequence(1);
        a.SetPoolState(2);
        a.SetFrameTime(3);
        a.SetDeviceFrame(4);
        a.SetMark(5);
        b.AddData(new StreamsDataBlip, false);
        b.SetSequence(10);

        // Ownership has to travel with the entries. If the borrowed flags stayed behind, b would
        // delete kept, which lives on the stack.
        a.Swap(&b);
        EXPECT_EQ(1, a.GetCount());
        EXPECT_TRUE(a.GetData(0)->IsName("StreamsDataBlip"));
        EXPECT_EQ(2, b.GetCount());
        EXPECT_TRUE(b.IsBorrowed(1));
        EXPECT_EQ(&kept, b.GetData(1));
        EXPECT_EQ(10, a.GetSequence());
        EXPECT_EQ(1, b.GetSequence());
        EXPECT_EQ(2, b.GetPoolState());
        EXPECT_EQ(3, b.GetFrameTime());
        EXPECT_EQ(4, b.GetDeviceFrame());
        EXPECT_EQ(5, b.GetMark());
        // b never had a mark, so its default of 0 must replace the 5 that a held.
        EXPECT_EQ(0, a.GetMark());
    }
    EXPECT_EQ(1, deaths);  // the owned record went with the frame that held it last
}

// Index 0 is the time stamp. The records are not copied, so no entry ends up with two owning
// frames, and the sequence number stays behind as well.
TEST(DataFrameTest, QueryBetweenFramesCopiesOnlyTheTimeStamp) {
    StreamsDataFrame a, b;
    a.AddData(new StreamsDataBlip, false);
    a.SetSequence(9);
    a.SetType64(0, 1234);
    ASSERT_EQ(STREAMS_OK, a.Query(&b));
    EXPECT_EQ(1234, b.GetType64(0));
    EXPECT_EQ(0, b.GetCount());
    EXPECT_EQ(0, b.GetSequence());
}

}  // namespace
