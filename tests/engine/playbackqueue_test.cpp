// The bounded frame queue between the playback engine's stages.
#include "engine/playbackqueue.h"

#include <gtest/gtest.h>

namespace {

// Fills every frame in turn as a producer whose consumers own the ready
// bits: sequence values from first up, released ready for them.
void Produce(EngineFrameQueue* q, int count, int64_t first, uint32_t ready) {
    for (int i = 0; i < count; ++i) {
        StreamsDataFrame* f = q->Acquire(ready, false);
        ASSERT_NE(f, nullptr);
        f->SetSequence(first + i);
        q->ReleaseFrame(f, ready, ready, true);
    }
}

TEST(EngineFrameQueue, FramesOwnOneImageAndOneAudioBlock) {
    EngineFrameQueue q(3);
    ASSERT_EQ(q.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(q.Frame(i)->FindData("StreamsDataVideoImage", 0), nullptr);
        ASSERT_NE(q.Frame(i)->FindData("StreamsDataBlip", 0), nullptr);
    }
    EXPECT_EQ(q.Frame(3), nullptr);
}

TEST(EngineFrameQueue, ConsumerTakesOldestReadyAndProducerWaitsWhenFull) {
    EngineFrameQueue q(3);
    // Sequence values out of slot order.
    Produce(&q, 3, 10, 1);
    q.Frame(0)->SetSequence(12);
    q.Frame(2)->SetSequence(10);
    EXPECT_EQ(q.Acquire(1, false), nullptr) << "every frame is ready: no room";

    StreamsDataFrame* oldest = q.AcquireReady(1);
    EXPECT_EQ(oldest, q.Frame(2));
    EXPECT_EQ(q.AcquireReady(1), q.Frame(1)) << "a frame in use is not taken twice";
    q.ReleaseFrame(oldest, 1, 1, false);
    EXPECT_EQ(q.Acquire(1, false), q.Frame(2)) << "released unready: free again";
}

TEST(EngineFrameQueue, TakeOldestOverwritesOnlyAFrameNobodyHolds) {
    EngineFrameQueue q(2);
    Produce(&q, 2, 5, 1 | 2);
    StreamsDataFrame* held = q.AcquireReady(2);  // another stage holds sequence 5
    ASSERT_EQ(held, q.Frame(0));
    StreamsDataFrame* taken = q.Acquire(1, true);
    EXPECT_EQ(taken, q.Frame(1));
    EXPECT_EQ(q.ReadyMask(1), 2u) << "it is no longer ready for the producer's bit";
    EXPECT_EQ(q.Acquire(1, true), nullptr);
}

TEST(EngineFrameQueue, AcquireReadyNthSkipsFramesTheScreenWouldShowLate) {
    EngineFrameQueue q(5);
    Produce(&q, 5, 100, 2);
    StreamsDataFrame* f = q.AcquireReadyNth(2, 2);
    EXPECT_EQ(f->GetSequence(), 102);
    EXPECT_EQ(q.ReadyMask(0), 0u);
    EXPECT_EQ(q.ReadyMask(1), 0u);
    EXPECT_EQ(q.ReadyMask(3), 2u);
    // Never beyond the last ready frame.
    f = q.AcquireReadyNth(2, 10);
    EXPECT_EQ(f->GetSequence(), 104);
    EXPECT_EQ(q.ReadyMask(3), 0u);
}

TEST(EngineFrameQueue, FlushDiscardsWhatAStageStillHolds) {
    EngineFrameQueue q(3);
    Produce(&q, 3, 1, 1);
    StreamsDataFrame* held = q.AcquireReady(1);
    q.Flush();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.ReadyMask(i), 0u) << i;
    EXPECT_TRUE(q.IsDiscardMarked(0));
    // Released "still ready" after the flush: stays unready.
    q.ReleaseFrame(held, 1, 1, true);
    EXPECT_EQ(q.ReadyMask(0), 0u);
    EXPECT_FALSE(q.IsDiscardMarked(0));
    EXPECT_EQ(q.InUseMask(0), 0u);
    // A frame acquired after the flush is released as asked.
    StreamsDataFrame* fresh = q.Acquire(1, false);
    q.ReleaseFrame(fresh, 1, 1, true);
    EXPECT_EQ(q.ReadyMask(0), 1u);
}

TEST(EngineFrameQueue, ReleaseByAStageThatDoesNotHoldTheFrameChangesNothing) {
    EngineFrameQueue q(1);
    Produce(&q, 1, 1, 1);
    q.ReleaseFrame(q.Frame(0), 2, 1, false);
    EXPECT_EQ(q.ReadyMask(0), 1u);
}

TEST(EngineFrameQueue, ClearReadyExceptKeepsTheStillAndFramesInUse) {
    EngineFrameQueue q(3);
    Produce(&q, 3, 1, 1);
    StreamsDataFrame* used = q.AcquireReady(1);  // sequence 1
    StreamsDataFrame* still = q.Frame(2);
    q.ClearReadyExcept(1, still);
    EXPECT_EQ(q.ReadyMask(0), 1u) << "in use by the mask";
    EXPECT_EQ(q.ReadyMask(1), 0u);
    EXPECT_EQ(q.ReadyMask(2), 1u);
    q.ReleaseFrame(used, 1, 1, false);
}

TEST(EngineFrameQueue, StampedPickFollowsTheCard) {
    struct Case {
        uint32_t stamp;
        int64_t want;  // sequence, -1 none
        int64_t lag;
    };
    // Ready frames 10, 11 and 13; the card reports the low 32 bits.
    const Case cases[] = {
        {11, 11, 0},
        {12, 11, 1},  // 12 never reached the screen queue: the one below
        {15, 13, 2},
        {9, -1, 0},  // nothing shown yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        EngineFrameQueue q(3);
        const int64_t sequences[] = {13, 10, 11};
        for (int i = 0; i < 3; ++i) {
            StreamsDataFrame* f = q.Acquire(1, false);
            f->SetSequence(sequences[i]);
            q.ReleaseFrame(f, 1, 1, true);
        }
        int64_t lag = -1;
        StreamsDataFrame* f = q.AcquireStamped(1, c.stamp, &lag);
        if (c.want < 0) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetSequence(), c.want);
        EXPECT_EQ(lag, c.lag);
        // It and everything older leave; newer frames stay ready.
        q.ReleaseThrough(f, 1);
        for (int i = 0; i < 3; ++i) {
            const bool newer = q.Frame(i)->GetSequence() > c.want;
            EXPECT_EQ(q.ReadyMask(i), newer ? 1u : 0u) << i;
            EXPECT_EQ(q.InUseMask(i), 0u) << i;
        }
    }
    // Across the 32-bit wrap of the stamp.
    EngineFrameQueue q(1);
    StreamsDataFrame* f = q.Acquire(1, false);
    f->SetSequence((int64_t(1) << 32) - 1);
    q.ReleaseFrame(f, 1, 1, true);
    int64_t lag = 0;
    EXPECT_EQ(q.AcquireStamped(1, 1, &lag), f);
    EXPECT_EQ(lag, 2);
}

}  // namespace
