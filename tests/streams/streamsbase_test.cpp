// Class names: the only identity framework objects have.
#include "streams/records/datacontrol.h"
#include "streams/core/streamslib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives itself a name in its constructor. That body runs after the base constructors, so this name
// is the one that stays.
class StreamsFileFake : public StreamsLib {
public:
    StreamsFileFake() { SetName("StreamsFileFake"); }
};

TEST(StreamsBaseTest, MostDerivedNameIdentifiesTheObject) {
    StreamsDataControl control;
    StreamsData data;
    EXPECT_TRUE(control.IsName("StreamsDataControl"));
    EXPECT_FALSE(control.IsName("StreamsData"));  // a base class's name is not ours
    EXPECT_FALSE(control.IsName("streamsdatacontrol"));
    // The cast selects the text overload; a bare nullptr would fit both pointer overloads and not
    // compile.
    EXPECT_FALSE(control.IsName(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(control.IsName(&data));
    EXPECT_FALSE(control.IsName(static_cast<const StreamsBase*>(nullptr)));
    StreamsDataControl other;
    EXPECT_TRUE(control.IsName(&other));
    EXPECT_TRUE(control.IsName(other));
}

TEST(StreamsBaseTest, NamePartFindsFileNodes) {
    StreamsFileFake file;
    StreamsLib plain;
    // HasNamePart accepts a match at any place in the name: the start here, the end on the next
    // line.
    EXPECT_TRUE(file.HasNamePart("StreamsFile"));
    EXPECT_TRUE(file.HasNamePart("Fake"));
    EXPECT_FALSE(plain.HasNamePart("StreamsFile"));
    EXPECT_FALSE(file.HasNamePart(nullptr));
}

TEST(StreamsBaseTest, GetNameIsBoundedAndTerminated) {
    StreamsDataControl control;
    // Eight bytes hold the seven letters of "Streams" and the terminator, so the longer class name
    // is cut there.
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_FALSE(control.GetName(buffer, 0));
    EXPECT_EQ('x', buffer[0]);  // size 0 leaves the buffer untouched

    // One byte has room for the terminator only.
    EXPECT_FALSE(control.GetName(buffer, 1));
    EXPECT_STREQ("", buffer);

    EXPECT_FALSE(control.GetName(buffer, sizeof(buffer)));  // cut: not a success
    EXPECT_STREQ("Streams", buffer);

    char whole[32];
    EXPECT_TRUE(control.GetName(whole, sizeof(whole)));
    EXPECT_STREQ("StreamsDataControl", whole);
}

TEST(StreamsBaseTest, SetNameRefusesTextThatWouldBeCut) {
    StreamsLib node;
    const std::string longest(StreamsBase::kMaxName, 'a');
    EXPECT_TRUE(node.SetName(longest.c_str()));
    EXPECT_TRUE(node.IsName(longest.c_str()));

    // One character over the limit is refused outright, and the earlier name stays in place; it is
    // not replaced by a shortened one.
    const std::string tooLong(StreamsBase::kMaxName + 1, 'b');
    EXPECT_FALSE(node.SetName(tooLong.c_str()));
    EXPECT_TRUE(node.IsName(longest.c_str()));
    EXPECT_FALSE(node.SetName(nullptr));
}

TEST(StreamsBaseTest, VerboseFlagAndBuildWidth) {
    StreamsLib node;
    EXPECT_FALSE(node.GetVerbose());
    node.SetVerbose(true);
    EXPECT_TRUE(node.GetVerbose());
    // The loaders pick library names by it; this build is 64-bit.
    EXPECT_EQ(sizeof(void*) == 8, node.Is64Bit());
}

}  // namespace
