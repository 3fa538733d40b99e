/*
 * Checks the command record's starting values and the sync channel, a reference-counted block of
 * shared fields found by slot number. The slot test acquires and releases the same slots
 * repeatedly to show when a block is kept and when it starts afresh. The field test writes through
 * the setters, then reads back through a raw copy of the block and through a stored command
 * record.
 */
#include "deck/bkos.h"
#include "deck/bqwcommand.h"
#include "deck/syncchannel.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DeckCommandRecord, BuildersStartingState) {
    BQWCommand c;
    // Filled with a nonzero pattern so that a field the initialiser misses shows up.
    std::memset(&c, 0x5A, sizeof c);
    BQWInitCommand(&c);
    EXPECT_EQ(c.Operation, kBQWCue);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.speed, 0x7fffffff);
    EXPECT_EQ(c.Param1, -1);
    EXPECT_EQ(c.Param2, -1);
    EXPECT_EQ(c.Param3, -1);
    EXPECT_EQ(c.Value1, -1);
    EXPECT_EQ(c.Value2, -1);
    EXPECT_EQ(c.Value3, -1);
    EXPECT_EQ(c.ValueCommand, 0);
    EXPECT_EQ(c.tag, 0xfa250200u);
    EXPECT_EQ(c.size, 1116);
    EXPECT_EQ(c.reserved, -1);
    for (int h : c.header) {
        EXPECT_EQ(h, 0);
    }
    for (char t : c.text) {
        ASSERT_EQ(t, 0);
    }
}

TEST(DeckSyncChannels, SlotsAreSharedByReferenceCount) {
    CDSyncChannel* first = AcquireSyncChannel(64);
    ASSERT_NE(first, nullptr);
    CDSyncChannel* second = AcquireSyncChannel(64);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->ReferenceCount(), 2);
    // Written while two references exist: the value must outlive the release of one and be gone
    // once the last is released.
    first->SetLtcTimecode(1234);
    ReleaseSyncChannel(second);
    EXPECT_EQ(first->ReferenceCount(), 1);
    EXPECT_EQ(first->GetLtcTimecode(), 1234);
    ReleaseSyncChannel(first);

    CDSyncChannel* again = AcquireSyncChannel(64);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ReferenceCount(), 1) << "a new object over a zeroed block";
    EXPECT_EQ(again->GetLtcTimecode(), 0);
    ReleaseSyncChannel(again);

    // Slot 256 is the last one accepted; 257 and -1 give null.
    EXPECT_EQ(AcquireSyncChannel(257), nullptr);
    EXPECT_EQ(AcquireSyncChannel(-1), nullptr);
    CDSyncChannel* last = AcquireSyncChannel(256);
    ASSERT_NE(last, nullptr);
    ReleaseSyncChannel(last);
    CDSyncChannel* lastAgain = AcquireSyncChannel(256);
    EXPECT_EQ(lastAgain->ReferenceCount(), 1) << "slot 256 was emptied";
    ReleaseSyncChannel(lastAgain);
    // Releasing null must be harmless.
    ReleaseSyncChannel(nullptr);
}

TEST(DeckSyncChannels, FieldsOfTheBlock) {
    CDSyncChannel* channel = AcquireSyncChannel(70);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->PeekValue1(), 0);
    EXPECT_EQ(channel->GetValue1(), 0);
    channel->SetValue1(17);
    EXPECT_EQ(channel->PeekValue1(), 17);

    channel->SetLtcUserBits(2);
    channel->SetVitcTimecode(3);
    channel->SetVitcUserBits(4);
    int32_t state[8244 / 4];
    channel->CopyState(state);
    // Index 1 is passed over, as the LTC timecode was not set here; the other fields follow in the
    // order of their setters.
    EXPECT_EQ(state[0], 17);
    EXPECT_EQ(state[2], 2);
    EXPECT_EQ(state[3], 3);
    EXPECT_EQ(state[4], 4);
    EXPECT_EQ(state[5], 0);

    // The stamp is the low 32 bits of the 64-bit clock.
    const uint64_t now = (uint64_t(1) << 32) + 5000;
    // The upper half is cut off: 2^32 + 5000 is stored as 5000.
    channel->SetTimeStamp(int32_t(uint32_t(now)));
    EXPECT_EQ(uint32_t(channel->GetTimeStamp()), 5000u);

    BQWCommand status;
    BQWInitCommand(&status);
    // Deliberately wrong values: the copy must come back with its tag and size restored and header
    // words 0 and 2 cleared, while header word 3 keeps its 9.
    status.header[0] = status.header[1] = status.header[2] = status.header[3] = 9;
    status.tag = 1;
    status.size = 5000;
    status.Operation = 2;
    std::strcpy(status.text, "CLIP0001");
    channel->StoreCommand(&status);
    BQWCommand copy;
    std::memset(&copy, 0x77, sizeof copy);
    EXPECT_EQ(channel->CopyCommand(&copy), &copy);
    EXPECT_EQ(copy.header[0], 0);
    EXPECT_EQ(copy.header[2], 0);
    EXPECT_EQ(copy.header[3], 9);
    EXPECT_EQ(copy.tag, 0xfa250200u);
    EXPECT_EQ(copy.size, 1116);
    EXPECT_EQ(copy.Operation, 2);
    EXPECT_STREQ(copy.text, "CLIP0001");
    ReleaseSyncChannel(channel);
}
