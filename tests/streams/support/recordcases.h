// Tables of SetType64 cases for the property records: each case runs on a
// fresh record that first holds a non-default value, so a setter that kept
// the old value instead of storing the default is caught.
#pragma once

#include "streams/core/streamsdata.h"

#include <gtest/gtest.h>

#include <initializer_list>

struct RecordCase {
    int index;
    int64_t value;
    int answer;
    int64_t readBack;
};

// Sentinel readBack: the reader must answer STREAMS_NOT_SUPPORTED.
constexpr int64_t kNoProperty = INT64_MIN + 12345;

template <class Record>
void ExpectRecordCases(const char* what, std::initializer_list<RecordCase> cases, int64_t prior = 1) {
    for (const RecordCase& c : cases) {
        Record r;
        r.SetType64(c.index, prior);
        EXPECT_EQ(c.answer, r.SetType64(c.index, c.value)) << what << " property " << c.index << " := " << c.value;
        int64_t v = -99;
        const int read = r.QueryType64(c.index, v);
        if (c.readBack == kNoProperty) {
            EXPECT_EQ(STREAMS_NOT_SUPPORTED, read) << what << " property " << c.index;
            EXPECT_EQ(-99, v) << what << " property " << c.index;
        } else {
            EXPECT_EQ(STREAMS_OK, read) << what << " property " << c.index;
            EXPECT_EQ(c.readBack, v) << what << " property " << c.index << " := " << c.value;
        }
    }
}

// The value every listed property of a fresh record reads.
struct DefaultCase {
    int index;
    int64_t value;
};

template <class Record>
void ExpectDefaults(const char* what, std::initializer_list<DefaultCase> cases) {
    Record r;
    for (const DefaultCase& c : cases) {
        int64_t v = -99;
        EXPECT_EQ(STREAMS_OK, r.QueryType64(c.index, v)) << what << " property " << c.index;
        EXPECT_EQ(c.value, v) << what << " property " << c.index;
    }
}
