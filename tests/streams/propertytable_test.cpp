// A record's table must describe the record's own properties struct in
// index order; a table that does not is refused when the record is first
// made, before any accessor could read or write through a wrong row.
#include "streams/core/streamsdata.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Elsewhere {
    int64_t value = 0;
};

// Rows 2 then 1: CopyProperties would copy them out of order.
class UnorderedRecord : public StreamsData {
public:
    UnorderedRecord() : StreamsData(Table()) {}

private:
    struct Properties {
        int64_t first = 0;
        int64_t second = 0;
    };
    static const StreamsPropertyTable& Table() {
        using Row = StreamsPropertyRow<Properties>;
        static const StreamsProperty kRows[] = {
            Row::Member<&Properties::second>(2),
            Row::Member<&Properties::first>(1),
        };
        static const StreamsPropertyTable kTable =
            StreamsPropertyTable::Of<UnorderedRecord, &UnorderedRecord::m_p>(kRows);
        return kTable;
    }
    Properties m_p;
};

// A row built for another struct would address memory the record does not
// have.
class ForeignRowRecord : public StreamsData {
public:
    ForeignRowRecord() : StreamsData(Table()) {}

private:
    struct Properties {
        int32_t own = 0;
    };
    static const StreamsPropertyTable& Table() {
        static const StreamsProperty kRows[] = {
            StreamsPropertyRow<Properties>::Member<&Properties::own>(1),
            StreamsPropertyRow<Elsewhere>::Member<&Elsewhere::value>(2),
        };
        static const StreamsPropertyTable kTable =
            StreamsPropertyTable::Of<ForeignRowRecord, &ForeignRowRecord::m_p>(kRows);
        return kTable;
    }
    Properties m_p;
};

TEST(PropertyTableDeathTest, AMalformedTableStopsTheFirstConstruction) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* message;
    };
    const Case cases[] = {
        {"rows out of index order", [] { UnorderedRecord record; }, "row 1 is out of index order"},
        {"row of another struct", [] { ForeignRowRecord record; }, "row 2 names a member of another struct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.make(), c.message);
    }
}

}  // namespace
