// The batch list the bin sends to batch capture: its timecodes judged by
// libavutil and read back as the edit engine reads a line, its order,
// header and refusals, through the panel with the options dialog answered
// on screen.
#include "app/guipaths.h"
#include "engine/editline.h"
#include "mediabin/batchlist.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "streams/records/dataedl.h"
#include "system/timecode.h"
#include "tests/mediabin/support/binactionfixtures.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

extern "C" {
#include <libavutil/timecode.h>
}

using namespace binactions;

namespace {

struct Rate {
    const char* name;
    AVRational avRate;
    bool dropFrame;
};

const Rate k25{"25.00", {25, 1}, false};
const Rate k2997Df{"29.97", {30000, 1001}, true};

QString avText(const Rate& rate, int64_t frame) {
    AVTimecode tc;
    av_timecode_init(&tc, rate.avRate, (rate.dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0) | AV_TIMECODE_FLAG_24HOURSMAX,
                     0, nullptr);
    char text[AV_TIMECODE_STR_SIZE] = {};
    av_timecode_make_string(&tc, text, int(frame));
    return QString::fromLatin1(text);
}

int64_t numberOf(StreamsDataEdl& list, int property, int n) {
    int64_t value = -1;
    list.QueryType64N(property, value, n);
    return value;
}

QString textOf(StreamsDataEdl& list, int property, int n) {
    StreamsPath path;
    list.QueryTypePathN(property, path, n);
    return QMR::fromStreamsPath(path);
}

std::unique_ptr<QmrBrowserItem> clip(const QString& path, const Rate& rate, const QString& in, const QString& out,
                                     const QString& duration = "00:00:00:01") {
    QVariantList values;
    for (int i = 0; i < 25; ++i) values << QString();
    values[0] = path;
    values[QmrBrowserItem::Name] = path.section('/', -1);
    values[QmrBrowserItem::Id] = "{" + path.section('/', -1) + "}";
    values[kRate] = rate.name;
    values[kDropFrame] = rate.dropFrame ? "Yes" : "No";
    values[kTape] = "A";
    values[kMediaIn] = in;
    values[kMediaOut] = out;
    values[kMediaDuration] = duration;
    values[kGenre] = "Video";
    return std::make_unique<QmrBrowserItem>(values, nullptr);
}

// Every event holds exactly Media In to Media Out widened by the handles
// (the in floored at zero), its texts equal to libavutil's, when read the
// way batch capture hands it to the edit engine: the out made inclusive.
TEST(BatchList, EventsHoldTheClipWidenedByTheHandles) {
    struct Case {
        const Rate* rate;
        int64_t in;
        int64_t out;
        int handles;
    };
    const int64_t dfHour = 107892;  // 01:00:00;00 at 29.97 drop frame
    const Case cases[] = {
        {&k25, 90000, 90249, 0},
        {&k25, 90000, 90249, 30},
        {&k25, 10, 40, 30},  // 00:00:00:10 less 30 frames floors at 00:00:00:00
        {&k2997Df, dfHour, dfHour + 1799, 0},
        {&k2997Df, dfHour + 1790, dfHour + 1799, 12},  // handles across a dropped label
        {&k2997Df, 2589405, 2589407, 0},  // out at 23:59:59;29: the exclusive out wraps to midnight
    };
    for (const Case& c : cases) {
        const Rate& rate = *c.rate;
        SCOPED_TRACE(QStringLiteral("%1 %2-%3 handles %4").arg(rate.name).arg(c.in).arg(c.out).arg(c.handles).toStdString());
        // Media Dur counts both ends, as the probe writes it.
        auto item = clip("/tapes/a.mov", rate, avText(rate, c.in), avText(rate, c.out), avText(rate, c.out - c.in + 1));
        QMR::BatchListOutcome outcome = QMR::buildBatchList({item.get()}, c.handles);
        ASSERT_TRUE(outcome.list);
        StreamsDataEdl& list = *outcome.list;
        const int64_t in = std::max<int64_t>(c.in - c.handles, 0);
        const int64_t exclusiveOut = c.out + 1 + c.handles;
        EXPECT_EQ(textOf(list, StreamsDataEdl::In, 0), avText(rate, in));
        EXPECT_EQ(textOf(list, StreamsDataEdl::MediaStart, 0), avText(rate, in));
        EXPECT_EQ(textOf(list, StreamsDataEdl::Out, 0), avText(rate, exclusiveOut));
        EXPECT_EQ(textOf(list, StreamsDataEdl::MediaEnd, 0), avText(rate, exclusiveOut));
        EXPECT_EQ(textOf(list, StreamsDataEdl::Duration, 0), avText(rate, c.out - c.in + 1)) << "the duration stays";

        const QOVTimeBase timeBase(int(numberOf(list, StreamsDataEdl::RateCode, 0)));
        const int64_t day = EditDayFrames(timeBase, rate.dropFrame);
        // Batch capture's conversion: the engine's out is out - 1.
        StreamsPath inclusive;
        QMR::setStreamsPath(avText(rate, EditWrapDay(exclusiveOut - 1, day)), inclusive);
        list.SetTypePathN(StreamsDataEdl::MediaEnd, inclusive, 0);
        EditLineTimes times;
        ASSERT_TRUE(ReadEditLineTimes(list, 0, timeBase, &times));
        EXPECT_EQ(times.in, in);
        EXPECT_EQ(times.out, EditWrapDay(c.out + c.handles, day));
        EXPECT_EQ(times.dropFrame, rate.dropFrame);
    }
}

TEST(BatchList, ItemsWithoutARangeAreNamedAndLeftOut) {
    std::vector<std::unique_ptr<QmrBrowserItem>> items;
    items.push_back(clip("/t/good.mov", k25, "01:00:00:00", "01:00:09:24"));
    items.push_back(clip("/t/empty in.mov", k25, "", "01:00:09:24"));
    items.push_back(clip("/t/frame 25.mov", k25, "01:00:00:25", "01:00:09:24"));
    items.push_back(clip("/t/dropped label.mov", k2997Df, "01:01:00;00", "01:01:09;00"));
    items.push_back(clip("/t/words.mov", k25, "01:00:00:00", "soon"));
    QList<const QmrBrowserItem*> chosen;
    for (const auto& item : items) chosen << item.get();
    QMR::BatchListOutcome outcome = QMR::buildBatchList(chosen, 0);
    ASSERT_TRUE(outcome.list);
    EXPECT_EQ(outcome.entries, 1);
    EXPECT_EQ(outcome.list->GetType64(StreamsDataEdl::EventCount), 1);
    EXPECT_EQ(outcome.withoutRange,
              QStringList({"empty in.mov", "frame 25.mov", "dropped label.mov", "words.mov"}));
}

class BatchCaptureSelection : public testing::Test {
protected:
    void SetUp() override {
        clearModifiers();
        QObject::connect(&bin, &QmrBrowser::batchCapture, [this](StreamsDataEdl* list) { lists.emplace_back(list); });
    }
    void TearDown() override { drainProbes(); }
    // Items under a folder that does not exist: their probes report them
    // offline and change nothing else.
    void add(const QVariantList& records) {
        bin.addBinItems(records);
        drainProbes();
    }
    QVariantMap record(const QString& name, const QString& tape, const QString& in, const QString& out,
                       const QString& online = "No", const QString& sequence = "No") {
        return itemRecord("/nowhere/reels/" + name, {{kRate, "25.00"}, {kDropFrame, "No"}, {kTape, tape},
                                                     {kMediaIn, in}, {kMediaOut, out}, {kMediaDuration, "00:00:01:00"},
                                                     {kGenre, "Video"}, {kOnline, online}, {kSequence, sequence}});
    }
    QmrBrowser bin;
    std::vector<std::unique_ptr<StreamsDataEdl>> lists;
};

TEST_F(BatchCaptureSelection, OrderedByTapeThenInPointWithTheHeaderCount) {
    add({record("b.mov", "B", "05:00:00:00", "05:00:00:24"), record("a10.mov", "A", "10:00:00:00", "10:00:00:24"),
         record("a01_00000007.dpx", "A", "01:00:00:00", "01:00:00:24", "No", "Yes")});
    selectAllItems(bin);
    PromptScript script;
    OptionsAnswer options(0, false);
    bin.batchCaptureSelected();
    EXPECT_EQ(options.answered, 1);
    EXPECT_TRUE(script.asked.isEmpty());
    ASSERT_EQ(lists.size(), 1u);
    StreamsDataEdl& list = *lists[0];
    ASSERT_EQ(list.GetType64(StreamsDataEdl::EventCount), 3);
    const QStringList order{textOf(list, StreamsDataEdl::Tape, 0) + "/" + textOf(list, StreamsDataEdl::In, 0),
                            textOf(list, StreamsDataEdl::Tape, 1) + "/" + textOf(list, StreamsDataEdl::In, 1),
                            textOf(list, StreamsDataEdl::Tape, 2) + "/" + textOf(list, StreamsDataEdl::In, 2)};
    EXPECT_EQ(order, QStringList({"A/01:00:00:00", "A/10:00:00:00", "B/05:00:00:00"}));
    EXPECT_EQ(textOf(list, StreamsDataEdl::ClipName, 0), "a01_.dpx") << "a sequence's frame number goes";
    EXPECT_EQ(textOf(list, StreamsDataEdl::ClipName, 1), "a10.mov");
    EXPECT_EQ(textOf(list, StreamsDataEdl::Text17, 0), "/nowhere/reels/");
    EXPECT_EQ(textOf(list, StreamsDataEdl::Text18, 2), bin.model()->textAt(bin.view()->itemForPath("/nowhere/reels/b.mov"), QmrBrowserItem::Id));
    EXPECT_EQ(numberOf(list, StreamsDataEdl::Tracks, 0), 1);
    EXPECT_EQ(numberOf(list, StreamsDataEdl::RateCode, 0), QOVTimeBase(25, 1).GetFrameRateCode());
    EXPECT_EQ(textOf(list, StreamsDataEdl::PairFirst, 0), "Title");
    EXPECT_EQ(textOf(list, StreamsDataEdl::PairSecond, 0), "TITLE: Selected Browser Items Count=3");
}

TEST_F(BatchCaptureSelection, HandlesFloorTheInPointAtZero) {
    add({record("early.mov", "A", "00:00:00:10", "00:00:01:00")});
    selectAllItems(bin);
    OptionsAnswer options(30, false);
    bin.batchCaptureSelected();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(textOf(*lists[0], StreamsDataEdl::In, 0), "00:00:00:00");
    // 00:00:01:00 is frame 25; the exclusive out is 25 + 1 + 30.
    EXPECT_EQ(textOf(*lists[0], StreamsDataEdl::Out, 0), "00:00:02:06");
}

TEST_F(BatchCaptureSelection, RefusalsAndBoxes) {
    const QString app = QCoreApplication::applicationName();
    {
        SCOPED_TRACE("offline items only of online clips");
        add({record("on1.mov", "A", "01:00:00:00", "01:00:00:24", "Yes"),
             record("on2.mov", "A", "02:00:00:00", "02:00:00:24", "Yes")});
        // The probes found no file: the test marks the clips online again.
        for (QmrBrowserItem* item : bin.model()->root()->children()) bin.model()->setItemData(item, kOnline, "Yes");
        selectAllItems(bin);
        PromptScript script;
        OptionsAnswer options(0, true);
        bin.batchCaptureSelected();
        ASSERT_EQ(script.asked.size(), 1);
        EXPECT_EQ(script.asked[0].text, "No items to capture. Try again.");
        EXPECT_TRUE(lists.empty());
    }
    {
        SCOPED_TRACE("options cancelled");
        PromptScript script;
        OptionsAnswer options(0, false, true);
        bin.batchCaptureSelected();
        EXPECT_EQ(options.answered, 1);
        EXPECT_TRUE(script.asked.isEmpty());
        EXPECT_TRUE(lists.empty());
    }
    {
        SCOPED_TRACE("nothing to capture selected");
        bin.view()->selectionModel()->clearSelection();
        PromptScript script;
        bin.batchCaptureSelected();
        ASSERT_EQ(script.asked.size(), 1);
        EXPECT_EQ(script.asked[0].text, "Selection contains no items to capture. Try again.");
    }
    {
        SCOPED_TRACE("items without a range named, the rest sent");
        bin.view()->clearItems();
        add({record("ranged.mov", "A", "01:00:00:00", "01:00:00:24"), record("unranged.mov", "A", "", "")});
        selectAllItems(bin);
        PromptScript script;
        OptionsAnswer options(0, false);
        bin.batchCaptureSelected();
        ASSERT_EQ(script.asked.size(), 1);
        EXPECT_TRUE(script.asked[0].text.contains("unranged.mov")) << script.asked[0].text.toStdString();
        EXPECT_FALSE(script.asked[0].text.contains("ranged.mov\n"));
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0]->GetType64(StreamsDataEdl::EventCount), 1);
        lists.clear();
    }
    {
        SCOPED_TRACE("1025 items");
        bin.view()->clearItems();
        QVariantList records;
        for (int i = 0; i < 1025; ++i)
            records << record(QStringLiteral("c%1.mov").arg(i, 4, 10, QLatin1Char('0')), "A", "01:00:00:00", "01:00:00:24");
        add(records);
        selectAllItems(bin);
        PromptScript script;
        OptionsAnswer options(0, false);
        bin.batchCaptureSelected();
        ASSERT_EQ(script.asked.size(), 1);
        EXPECT_TRUE(script.asked[0].text.contains("1025")) << script.asked[0].text.toStdString();
        EXPECT_TRUE(lists.empty()) << "no list is sent";
    }
}

}  // namespace
