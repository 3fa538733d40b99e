// The record base: accessor fall-through, the helpers and their last
// result, whole-record copies between classes.
#include "streams/records/datablip.h"
#include "streams/records/datacontrol.h"
#include "streams/core/streamsdata.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Index 0 is the time stamp, and the 64-bit setter and getter are the way the plain base reaches
// it. A derived record handles its own indexes and passes the rest down to these methods, so the
// STREAMS_NOT_SUPPORTED answers below are what a caller gets for a property no class in the chain
// knows.
TEST(StreamsDataTest, BaseHandlesOnlyTheTimeStamp) {
    StreamsData record;
    int64_t v = 0;
    EXPECT_EQ(STREAMS_OK, record.SetType64(0, 1234));
    EXPECT_EQ(STREAMS_OK, record.QueryType64(0, v));
    EXPECT_EQ(1234, v);

    StreamsPath path;
    StreamsRect rect;
    QOVTimeBase timeBase;
    QOVAudioBase audio;
    StreamsColor color;
    StreamsMetadata metadata;
    float f = 0;
    double d = 0;
    struct Case {
        const char* what;
        int answer;
    };
    // The calls run in order while this array is initialised, so the loop below merely compares
    // stored answers. Most cases use index 0 on purpose: it is valid as a 64-bit value, yet the
    // calls for the other kinds must still refuse it.
    const Case cases[] = {
        {"SetType64 1", record.SetType64(1, 1)},
        {"QueryType64 1", record.QueryType64(1, v)},
        {"SetType64N", record.SetType64N(0, 1, 0)},
        {"QueryType64N", record.QueryType64N(0, v, 0)},
        {"SetTypePath", record.SetTypePath(0, path)},
        {"QueryTypePath", record.QueryTypePath(0, path)},
        {"SetTypePathN", record.SetTypePathN(0, path, 0)},
        {"QueryTypePathN", record.QueryTypePathN(0, path, 0)},
        {"SetTypeRect", record.SetTypeRect(0, rect)},
        {"QueryTypeRect", record.QueryTypeRect(0, rect)},
        {"SetTypeTimeBase", record.SetTypeTimeBase(0, timeBase)},
        {"QueryTypeTimeBase", record.QueryTypeTimeBase(0, timeBase)},
        {"SetTypeAudioBase", record.SetTypeAudioBase(0, audio)},
        {"QueryTypeAudioBase", record.QueryTypeAudioBase(0, audio)},
        {"SetTypeColor", record.SetTypeColor(0, color)},
        {"QueryTypeColor", record.QueryTypeColor(0, color)},
        {"SetTypeMetadata", record.SetTypeMetadata(0, metadata)},
        {"QueryTypeMetadata", record.QueryTypeMetadata(0, metadata)},
        {"SetTypeFloatN", record.SetTypeFloatN(0, 1.0f, 0)},
        {"QueryTypeFloatN", record.QueryTypeFloatN(0, f, 0)},
        {"SetTypeDouble", record.SetTypeDouble(0, 1.0)},
        {"QueryTypeDouble", record.QueryTypeDouble(0, d)},
        {"AddData", record.AddData(&record, false)},
        {"ReservedRecord null", record.ReservedRecord(nullptr, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.answer) << c.what;
    EXPECT_EQ(1234, record.GetType64(0));  // nothing above changed it
    EXPECT_EQ(nullptr, record.GetData(0));
    EXPECT_EQ(0, record.GetCount());
    EXPECT_EQ(0, record.GetSequence());
}

TEST(StreamsDataTest, HelpersAnswerDefaultsAndKeepTheCode) {
    StreamsDataControl control;
    // The value needs 33 bits, so the helpers can be told apart: GetTypeInt drops the leading 1,
    // while the 64-bit and pointer helpers must keep it.
    control.SetType64(StreamsDataControl::Argument10, 0x123456789);
    EXPECT_EQ(0x123456789, control.GetType64(StreamsDataControl::Argument10));
    EXPECT_EQ(STREAMS_OK, control.GetLastResult());
    EXPECT_EQ(0x23456789, control.GetTypeInt(StreamsDataControl::Argument10));                 // the low 32 bits
    EXPECT_EQ(intptr_t(0x123456789), control.GetTypePointer(StreamsDataControl::Argument10));  // not cut to 32 bits

    // A helper returns the value itself, so a refused index looks just like a stored 0. A caller
    // that must tell them apart has to ask GetLastResult straight after the call, before another
    // helper replaces the code.
    EXPECT_EQ(0, control.GetTypeInt(99));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, control.GetLastResult());
    EXPECT_EQ(0, control.GetType64(99));
    EXPECT_EQ(0, control.GetTypePointer(99));
    EXPECT_FALSE(control.GetTypeBool(99));

    // Typed helpers on an index without that kind: the type's default.
    control.SetTypeTimeBase(StreamsDataControl::TimeBase, QOVTimeBase(25, 1));
    EXPECT_TRUE(control.GetTypeTimeBase(99) == QOVTimeBase());
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, control.GetLastResult());
    EXPECT_TRUE(control.GetTypeTimeBase(StreamsDataControl::TimeBase) == QOVTimeBase(25, 1));
    EXPECT_EQ(STREAMS_OK, control.GetLastResult());

    // Speed holds no audio base, so the three values checked here are those of the default: 48000
    // Hz, 2 bytes per sample and 0 channels.
    const QOVAudioBase audio = control.GetTypeAudioBase(StreamsDataControl::Speed);
    EXPECT_EQ(48000u, audio.GetSampleRate());
    EXPECT_EQ(2, audio.GetBytesPerSample());
    EXPECT_EQ(0, audio.GetChannels());
    EXPECT_TRUE(control.GetTypePath(StreamsDataControl::Argument).IsEmpty());
    EXPECT_EQ(0, control.GetTypeRect(StreamsDataControl::Argument).GetWidth());
    EXPECT_FALSE(control.GetTypeMetadata(StreamsDataControl::Argument).HasText(1));

    // Leaves a failure behind on purpose. Without it the STREAMS_OK after Stamp could be a
    // leftover from an earlier call and would not show that Stamp stores its own result.
    control.GetTypeInt(99);
    ASSERT_EQ(STREAMS_NOT_SUPPORTED, control.GetLastResult());
    EXPECT_EQ(STREAMS_OK, control.Stamp());
    EXPECT_EQ(STREAMS_OK, control.GetLastResult());
}

// A record a node keeps is read by two threads at once (a device's settings
// by the DMA and GUI threads, a frame by the playback engine's loops): the
// getters write the last result even when they only read, which
// ThreadSanitizer reports unless that write is atomic.
TEST(StreamsDataTest, GettersOnOneRecordFromTwoThreads) {
    // Both properties are set before the threads start. From then on the record's values are just
    // read, so the last result is what the two threads both write.
    StreamsDataControl shared;
    shared.SetType64(StreamsDataControl::Argument, 7);
    shared.SetTypeTimeBase(StreamsDataControl::TimeBase, QOVTimeBase(30000, 1001));
    std::vector<std::thread> readers;
    // One counter per thread: each thread touches its own element, so the counting adds no data
    // race of its own to the one being looked for.
    std::vector<int> wrong(2, 0);
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&shared, &wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                if (shared.GetTypeInt(StreamsDataControl::Argument) != 7) ++wrong[size_t(t)];
                if (!(shared.GetTypeTimeBase(StreamsDataControl::TimeBase) == QOVTimeBase(30000, 1001)))
                    ++wrong[size_t(t)];
                // This read fails while the ones above succeed, so the threads keep storing
                // different codes in the same last result. Its final value depends on timing and
                // is therefore not checked.
                shared.GetTypeInt(99);
            }
        });
    }
    // The join comes before the counters are read, which makes the threads' writes visible here.
    // Destroying a std::thread that is still joinable would also end the program.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<int>(2, 0));
}

TEST(StreamsDataTest, StampTakesTheMonotonicCounter) {
    StreamsData record;
    record.SetType64(0, 5);
    // The counter is read before and after Stamp, and the stamp must lie between the two readings.
    // The 5 stored first would fall below the lower bound once the counter has passed it.
    const int64_t before = QOVTime::GetCounter();
    record.Stamp();
    const int64_t stamp = record.GetType64(0);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QOVTime::GetCounter());
}

// Counts the setter calls that AddToType64 makes.
class CountingRecord : public StreamsData {
public:
    CountingRecord() { SetName("CountingRecord"); }
    int SetType64(int index, int64_t value) override {
        // Counted before the index is looked at, so a refused set counts as well. That is why an
        // unchanged count proves the setter was not called at all.
        ++sets;
        if (index == 1) {
            value1 = value;
            return STREAMS_OK;
        }
        return StreamsData::SetType64(index, value);
    }
    int QueryType64(int index, int64_t& value) override {
        if (index == 1) {
            value = value1;
            return STREAMS_OK;
        }
        return StreamsData::QueryType64(index, value);
    }
    int sets = 0;
    int64_t value1 = 40;
};

TEST(StreamsDataTest, AddToType64) {
    CountingRecord record;
    // AddToType64 goes through the virtual getter and setter, one read and then one write: 40 + 2
    // is stored as 42 with a single setter call.
    EXPECT_EQ(STREAMS_OK, record.AddToType64(1, 2));
    EXPECT_EQ(42, record.value1);
    EXPECT_EQ(1, record.sets);

    EXPECT_EQ(STREAMS_NOT_SUPPORTED, record.AddToType64(7, 1));
    EXPECT_EQ(1, record.sets);  // the failed read stopped it

    // A plain signed addition would be undefined behaviour here. Any change to AddToType64 has to
    // keep the wrapping sum, which takes INT64_MAX + 1 to INT64_MIN.
    record.value1 = INT64_MAX;
    EXPECT_EQ(STREAMS_OK, record.AddToType64(1, 1));  // wraps, no trap
    EXPECT_EQ(INT64_MIN, record.value1);

    // Through a class with a range rule the sum meets the rule.
    StreamsDataControl control(1, 41);
    // 41 + 1 gives 42, which the command accepts. The next sum, 43, is refused, and the command
    // then reads 0 rather than 42, so a caller cannot count on the old value surviving a refused
    // set.
    EXPECT_EQ(STREAMS_OK, control.AddToType64(StreamsDataControl::Command, 1));
    EXPECT_EQ(42, control.GetType64(StreamsDataControl::Command));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, control.AddToType64(StreamsDataControl::Command, 1));
    EXPECT_EQ(0, control.GetType64(StreamsDataControl::Command));
}

TEST(StreamsDataTest, QueryAndSetExchangeOnlyRecordsOfTheSameClass) {
    // The constructor takes pairs of index and value: index 1, the command, gets kCommandStop and
    // index 2, the argument, gets 99.
    StreamsDataControl control(1, kCommandStop, 2, 99);
    control.SetType64(0, 111);
    StreamsDataBlip blip;
    blip.SetType64(0, 222);
    blip.SetType64(StreamsDataBlip::Position, 5);

    EXPECT_EQ(STREAMS_NOT_SUPPORTED, control.Query(&blip));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, control.Set(&blip));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, control.Query(nullptr));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, control.Copy(&control, &blip));
    // Both classes have a time stamp at index 0, yet even that shared property must not cross
    // over. A refused copy leaves both records as they were, with no partial result.
    EXPECT_EQ(111, control.GetType64(0));
    EXPECT_EQ(kCommandStop, control.GetType64(StreamsDataControl::Command));
    EXPECT_EQ(222, blip.GetType64(0));
    EXPECT_EQ(5, blip.GetType64(StreamsDataBlip::Position));

    StreamsData a, b;
    a.SetType64(0, 7);
    // Query copies this record's properties into the argument, and Set takes them from the
    // argument. So the 7 travels from a to b, and the 8 travels back from b to a.
    EXPECT_EQ(STREAMS_OK, a.Query(&b));
    EXPECT_EQ(7, b.GetType64(0));
    b.SetType64(0, 8);
    EXPECT_EQ(STREAMS_OK, a.Set(&b));
    EXPECT_EQ(8, a.GetType64(0));
}

TEST(StreamsDataTest, CopyPropertyCopiesTheTimeStampOnlyInTheBase) {
    StreamsData a, b;
    a.SetType64(0, 99);
    EXPECT_EQ(STREAMS_OK, b.CopyPropertyFrom(&a, 0));
    EXPECT_EQ(99, b.GetType64(0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, b.CopyPropertyFrom(&a, 1));
    a.SetType64(0, 100);
    // CopyProperties goes from its first argument to its second, whichever record it is called on;
    // here b is both the object and the target.
    EXPECT_EQ(STREAMS_OK, b.CopyProperties(&a, &b));
    EXPECT_EQ(100, b.GetType64(0));
    EXPECT_EQ(STREAMS_OK, b.CopyRequest(&a, &b));
}

// A record that only carries another class's name, as a stand-in for a
// record inside a plug-in does: whole-record copies must go property by
// property instead of reaching into storage it does not have.
class ControlStandIn : public StreamsData {
public:
    // The name is what the class check goes by, so this record is accepted as a StreamsDataControl
    // although its C++ type is a different one. A cast to the real class would be invalid.
    ControlStandIn() { SetName("StreamsDataControl"); }
    int SetType64(int index, int64_t value) override {
        // Indexes 1 to 13 are kept here, while 0 falls through to the time stamp in the base. The
        // array has 14 slots so that an index can be used directly, which leaves slot 0 unused.
        if (index >= 1 && index <= 13) {
            values[index] = value;
            return STREAMS_OK;
        }
        return StreamsData::SetType64(index, value);
    }
    int QueryType64(int index, int64_t& value) override {
        if (index >= 1 && index <= 13) {
            value = values[index];
            return STREAMS_OK;
        }
        return StreamsData::QueryType64(index, value);
    }
    int64_t values[14] = {};
};

TEST(StreamsDataTest, StandInWithTheSameNameIsCopiedPropertyByProperty) {
    StreamsDataControl control(1, kCommandRecord, 2, 250);
    control.SetType64(StreamsDataControl::PreviewRate, 4);
    ControlStandIn standIn;
    EXPECT_EQ(STREAMS_OK, control.Query(&standIn));
    EXPECT_EQ(kCommandRecord, standIn.values[1]);
    EXPECT_EQ(250, standIn.values[2]);
    EXPECT_EQ(100, standIn.values[4]);
    EXPECT_EQ(4, standIn.values[13]);

    standIn.values[2] = 7;
    EXPECT_EQ(STREAMS_OK, control.Set(&standIn));
    EXPECT_EQ(7, control.GetType64(StreamsDataControl::Argument));
}

}  // namespace
