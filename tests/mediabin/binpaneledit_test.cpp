// Marks shared between the bin and the viewer: the viewer's changes as one
// table of change types at 25 and 29.97 drop frame, judged by libavutil's
// timecode texts; the clip's edit state read back; double-clicks and the
// selection that follows the viewer.
#include "mediabin/binpanel.h"

#include "app/guiwindows.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binprobepool.h"
#include "mediabin/binview.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/mediabin/support/mediafixtures.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <QFile>
#include <QIcon>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Stands for a mark or duration column without text. avText turns it into a null string, so one
// number serves both for building a clip and for expecting an empty column.
constexpr int kUnset = -1;

struct Rate {
    const char* name;  // the Rate column's text
    AVRational avRate;
    bool dropFrame;
};
// The edit table runs at both rates. Frame 1800 is 00:01:12:00 at 25 but 00:01:00;02 in drop
// frame, where the first two numbers of the minute are skipped, so an error in drop-frame counting
// shows in the second pass.
const Rate kRates[] = {{"25.00", {25, 1}, false}, {"29.97", {30000, 1001}, true}};

// Lets libavutil write the text for a frame count, so expected values don't come from the code
// under test. The start frame is 0, which makes the argument an absolute count: 1799 gives
// 00:01:11:24 at 25 and 00:00:59;29 in drop frame.
QString avText(const Rate& rate, int frames) {
    if (frames == kUnset) return QString();
    AVTimecode tc;
    av_timecode_init(&tc, rate.avRate, rate.dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr);
    char text[AV_TIMECODE_STR_SIZE] = {};
    av_timecode_make_string(&tc, text, frames);
    return QString::fromLatin1(text);
}

const QString kClip = QStringLiteral("/media/clip.mov");

// Builds one clip in the form addBinItems takes, with the path at 0, the id at 2, the rate at 5,
// the media range at 9 and 10, the marks and duration at 12 to 14 and the online text at 22.
// Positions not set stay invalid variants. An unset mark becomes a null string.
QVariantMap clipObject(const Rate& rate, int in, int out, int duration, const QString& online = "Yes") {
    QVariantList values;
    for (int i = 0; i < 24; ++i) values.append(QVariant());
    values[0] = kClip;
    values[1] = "clip.mov";
    values[2] = "{clip}";
    values[5] = QString(rate.name);
    values[9] = avText(rate, 0);
    values[10] = avText(rate, 1799);
    values[12] = avText(rate, in);
    values[13] = avText(rate, out);
    values[14] = avText(rate, duration);
    values[19] = "Video";
    values[22] = online;
    return {{"column_data", values}};
}

struct Marks {
    int in, out, duration;
};

struct EditCase {
    const char* name;
    Marks stored;
    int source;
    // In the table 3 carries a mark in, 4 a mark out, 5 a mark in that shifts both marks and keeps
    // the duration, 6 both marks, and 7 a position that touches no mark.
    int changeType;
    int64_t in, out;
    bool dragging;
    Marks expected;  // kUnset: the column holds no text
};

// Durations count both end frames, so 130 to 199 is 70. With type 5, a mark in of 50 and a
// duration of 100 put the mark out at 50 + 100 - 1 = 149. A mark out before the mark in, or a
// missing one, gives 0. A mark of -1 leaves its column alone, and changes that come from the bin
// itself or during a drag are ignored.
TEST(BrowserEditInfo, ViewerChangesRewriteTheMarksInTheClipsForm) {
    const int viewer = QmrEditInfo::kSourceViewer;
    const EditCase cases[] = {
        {"mark in", {100, 199, 100}, viewer, 3, 130, 0, false, {130, 199, 70}},
        {"mark out", {100, 199, 100}, viewer, 4, 0, 249, false, {100, 249, 150}},
        {"duration kept", {10, 109, 100}, viewer, 5, 50, 0, false, {50, 149, 100}},
        {"both marks", {0, 0, 1}, viewer, 6, 100, 199, false, {100, 199, 100}},
        {"both marks, out before in", {0, 0, 1}, viewer, 6, 200, 100, false, {200, 100, 0}},
        {"empty columns", {kUnset, kUnset, kUnset}, viewer, 6, 1800, 19800, false, {1800, 19800, 18001}},
        {"empty columns, mark in", {kUnset, kUnset, kUnset}, viewer, 3, 30, 0, false, {30, kUnset, 0}},
        {"echo of the bin", {100, 199, 100}, QmrEditInfo::kSourceBin, 6, 5, 6, false, {100, 199, 100}},
        {"dragging", {100, 199, 100}, viewer, 3, 5, 0, true, {100, 199, 100}},
        {"unset mark out", {100, 199, 100}, viewer, 6, 120, -1, false, {120, 199, 100}},
        {"unset mark in", {100, 199, 100}, viewer, 3, -1, 0, false, {100, 199, 100}},
        {"position only", {100, 199, 100}, viewer, 7, 5, 0, false, {100, 199, 100}},
    };
    for (const Rate& rate : kRates) {
        for (const EditCase& test : cases) {
            SCOPED_TRACE(std::string(rate.name) + " " + test.name);
            // A new bin for each case keeps the marks written by one row from becoming the stored
            // marks of the next.
            QmrBrowser bin;
            bin.addBinItems(QVariantList{clipObject(rate, test.stored.in, test.stored.out, test.stored.duration)});
            QmrEditInfo info;
            info.setSource(test.source);
            info.setChangeType(test.changeType);
            info.setMarkIn(test.in);
            info.setMarkOut(test.out);
            info.setPath(kClip);
            info.setDragging(test.dragging);
            bin.updateEditInfo(info);
            const QModelIndex item = bin.view()->itemForPath(kClip);
            ASSERT_TRUE(item.isValid());
            EXPECT_EQ(bin.model()->textAt(item, 12), avText(rate, test.expected.in));
            EXPECT_EQ(bin.model()->textAt(item, 13), avText(rate, test.expected.out));
            EXPECT_EQ(bin.model()->textAt(item, 14), avText(rate, test.expected.duration));
        }
    }
    // Adding clips starts background probes, so the test lets them finish before the next one
    // begins.
    QmrBrowserModel::waitForProbes(60000);
}

TEST(BrowserEditInfo, MarkSetterGivenTheStoredFrameChangesNothing) {
    QmrBrowser bin;
    bin.addBinItems(QVariantList{clipObject(kRates[1], 100, 199, 100)});
    // The setter answers whether the mark changed. The stored mark in is already frame 100, so
    // setting 100 is false and 101 is true. A path the bin doesn't hold is false as well.
    EXPECT_FALSE(bin.setInPointForPath(kClip, 100));
    EXPECT_TRUE(bin.setInPointForPath(kClip, 101));
    EXPECT_FALSE(bin.setOutPointForPath("/media/elsewhere.mov", 5));
    // This call counts columns one lower than textAt does: 11 here is the mark in, which the clip
    // object stores at position 12. An unknown path reads as 0 frames.
    EXPECT_EQ(bin.framesInColumnForPath(kClip, 11), 101u);
    EXPECT_EQ(bin.framesInColumnForPath("/media/elsewhere.mov", 11), 0u);
    QmrBrowserModel::waitForProbes(60000);
}

// The clip's media out is in drop form while its marks use colons, and the loaded info must still
// be drop frame. The marks lie below the first minute, where no numbers are skipped, so they read
// as 30 and 60 in either form.
TEST(BrowserEditInfo, LoadEditInfoTakesDropFrameFromMediaOut) {
    QmrBrowser bin;
    QVariantMap clip = clipObject(kRates[1], kUnset, kUnset, kUnset);
    QVariantList values = clip["column_data"].toList();
    values[12] = "00:00:01:00";  // marks in non-drop form on a drop-frame clip
    values[13] = "00:00:02:00";
    values[9] = "01:00:00;00";
    clip["column_data"] = values;
    bin.addBinItems(QVariantList{clip});

    // A path outside the bin must leave the caller's info as it was: the mark in stays 12 and no
    // source is entered.
    QmrEditInfo unknown;
    unknown.setPath("/media/elsewhere.mov");
    unknown.setMarkIn(12);
    bin.loadEditInfo(unknown);
    EXPECT_EQ(unknown.markIn(), 12);
    EXPECT_EQ(unknown.source(), QmrEditInfo::kSourceNone);

    QmrEditInfo info;
    info.setPath(kClip);
    bin.loadEditInfo(info);
    EXPECT_TRUE(info.isDropFrame());
    EXPECT_EQ(info.source(), QmrEditInfo::kSourceBin);
    EXPECT_EQ(info.changeType(), QmrEditInfo::kChangeLoaded);
    EXPECT_EQ(info.mode(), QmrViewerMode::None);
    EXPECT_EQ(info.genre(), QMR::kGenreVideo);
    // One hour of drop frame is 108000 numbers less two for each of the 54 minutes that skip,
    // which makes 107892.
    EXPECT_EQ(info.mediaIn(), 107892);
    EXPECT_EQ(info.mediaOut(), 1799);
    EXPECT_EQ(info.markIn(), 30);
    EXPECT_EQ(info.markOut(), 60);
    // The current frame starts at the mark in, not at the media in.
    EXPECT_EQ(info.currentFrame(), 30);
    EXPECT_TRUE(info.timeBase().IsCloseTo(30000, 1001));
    QmrBrowserModel::waitForProbes(60000);
}

// The clip object at another path, with its own id.
QVariantMap clipAt(const QString& path, const QString& id, const QString& online = "Yes") {
    QVariantMap clip = clipObject(kRates[0], 10, 20, 11, online);
    QVariantList values = clip["column_data"].toList();
    values[0] = path;
    values[2] = id;
    clip["column_data"] = values;
    return clip;
}

TEST(BrowserEditInfo, DoubleClickSendsOnlineClipsAndKeepsTheSelection) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString online = folder.filePath("clip.mov");
    const QString deleted = folder.filePath("deleted.mov");
    // The two clips need real files on disk, because a double-click tests the file again, whatever
    // the Online column says.
    for (const QString& path : {online, deleted}) binfixtures::touch(path);
    const QString offline = "/media/offline.mov";
    QmrBrowser bin;
    bin.addBinItems(QVariantList{clipAt(online, "{clip}"), clipAt(deleted, "{deleted}"), clipAt(offline, "{off}", "No")});
    // The probes' reports are left queued so the Online values stay as given.
    bin.model()->probePool()->waitForDone(60000);

    QSignalSpy sent(&bin, &QmrBrowser::itemDoubleClicked);
    // itemForPath answers with an index of the source model, while the double-click handler takes
    // one of the view's own, hence the mapping.
    const auto doubleClick = [&](const QString& path) {
        bin.view()->doubleClickedCustom(bin.view()->mapFromSource(bin.view()->itemForPath(path)));
    };
    // The beep count runs on through the whole process, so the checks compare against its value at
    // this point.
    const int beeps = QMR::beepCount();
    doubleClick(offline);
    EXPECT_EQ(QMR::beepCount(), beeps + 1);
    EXPECT_TRUE(sent.isEmpty());

    // Deleted after the bin's last file test: the item still reads online,
    // yet nothing is sent, and it looks offline from now on.
    ASSERT_TRUE(QFile::remove(deleted));
    // A persistent index keeps pointing at the same item while the double-click changes the model,
    // so the Online text can be read before and after.
    const QPersistentModelIndex gone = bin.view()->itemForPath(deleted);
    ASSERT_EQ(bin.model()->textAt(gone, QmrBrowserItem::Online), "Yes");
    doubleClick(deleted);
    EXPECT_EQ(QMR::beepCount(), beeps + 2);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(bin.model()->textAt(gone, QmrBrowserItem::Online), "No");
    // Icons have no equality operator. Equal cache keys show that both items are drawn with the
    // same icon.
    const auto icon = [&](const QString& path) {
        const QModelIndex index = bin.view()->itemForPath(path);
        return bin.model()->data(index, Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    EXPECT_EQ(icon(deleted), icon(offline));

    // The viewer reports its new clip inside the emit: the bin's selection
    // stays where the user put it.
    QObject::connect(&bin, &QmrBrowser::itemDoubleClicked, &bin, [&] { bin.matchSelection(offline); });
    // The slot connected above asks for the offline clip in the middle of this call. The current
    // item checked below must still be the one double-clicked.
    doubleClick(online);
    EXPECT_EQ(QMR::beepCount(), beeps + 2);
    ASSERT_EQ(sent.size(), 1);
    const QmrEditInfo info = sent[0][0].value<QmrEditInfo>();
    EXPECT_EQ(info.changeType(), QmrEditInfo::kChangeLoaded);
    EXPECT_EQ(info.source(), QmrEditInfo::kSourceBin);
    EXPECT_EQ(info.path(), online);
    EXPECT_EQ(info.markIn(), 10);
    EXPECT_EQ(bin.view()->currentItem(), bin.view()->itemForPath(online));

    // Outside a double-click the same call does move the selection, and a path the bin doesn't
    // hold clears it.
    bin.matchSelection(offline);
    EXPECT_EQ(bin.view()->currentItem(), bin.view()->itemForPath(offline));
    bin.matchSelection("/media/not-in-the-bin.mov");
    EXPECT_FALSE(bin.view()->selectionModel()->hasSelection());
}

}  // namespace
