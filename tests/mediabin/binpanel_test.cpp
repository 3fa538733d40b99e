// The bin panel around its view: the information pane and thumbnail per
// genre and after the probe of the clip on show lands, the thumbnail's
// probe of a clip path that names a folder, the search taken
// literally, paths announced as added, and real
// folder watching that turns a clip offline when its file goes and online
// when it returns, without ever probing a folder.
#include "mediabin/binpanel.h"

#include "app/guitables.h"
#include "app/services/datasingleton.h"
#include "app/widgets/qovwidgets.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binview.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/support/mediaprobe.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void drainProbes() {
    QmrBrowserModel::waitForProbes(60000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QVariantMap item(const QString& path, std::initializer_list<std::pair<int, QString>> texts) {
    QVariantList values;
    for (int i = 0; i < 24; ++i) values.append(QVariant());
    values[0] = path;
    values[1] = QFileInfo(path).fileName();
    for (const auto& [position, text] : texts) values[position] = text;
    return {{"column_data", values}};
}

QImage thumbnailOf(const QmrBrowser& bin) { return bin.thumbnailWell()->pixmap(Qt::ReturnByValue).toImage(); }

QImage blankThumbnail() {
    QImage blank;
    QmrDataSingleton::instance()->thumbnailForPath("_empty_thumbnail_", blank);
    return blank;
}

class BrowserPanelTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { drainProbes(); }
    QTemporaryDir dir;
};

TEST_F(BrowserPanelTest, InfoPaneAndThumbnailFollowTheSelection) {
    QmrBrowser bin;
    const QString root = dir.path();
    QDir(root).mkdir("folder");
    const QString video = root + "/clip.mov";
    // Absolute paths that do not exist: the probes that the add starts
    // report them offline.
    QVariantMap folder = item(root + "/folder", {{2, "folder"}});
    folder["child_list"] = QVariantList{item(root + "/folder/x.mov", {{2, "{x}"}}), item(root + "/folder/y.mov", {{2, "{y}"}})};
    bin.addBinItems(QVariantList{
        folder,
        item(video, {{2, "{v}"}, {3, "QuickTime Movie"}, {4, "1920x1080i"}, {5, "29.97"}, {9, "01:00:00;00"},
                     {15, "Apple ProRes 422"}, {19, "Video"}, {20, "Ann"}, {22, "Yes"}}),
        item(root + "/cut.edl", {{2, "{e}"}, {3, "CMX 3600"}, {19, "EDL"}, {14, "00:00:01:00"}}),
        item(root + "/sound.wav", {{2, "{a}"}, {3, "WAVE"}, {14, "00:00:02:00"}, {16, "PCM"}, {18, "lpcm"},
                                   {19, "Audio"}, {21, "(c) Us"}, {9, "00:00:00:00"}}),
        item(root + "/untyped.mov", {{2, "{u}"}, {19, "Unknown"}}),
    });
    drainProbes();

    QImage red(113, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QmrDataSingleton::instance()->cacheThumbnail(video, red);

    const struct {
        QString path;
        QString text;
        bool thumbnail;
    } cases[] = {
        {root + "/folder", "Genre: Folder\nSub items: 2\n", false},
        {root + "/cut.edl", "Type: CMX 3600\nPath: " + root + "/cut.edl\n", false},
        {root + "/sound.wav",
         "Type: WAVE\nPath: " + root + "/sound.wav\nMark Dur: 00:00:02:00\nAudio: PCM\n\nCopyright: (c) Us\n", false},
        {video,
         "Type: QuickTime Movie\nPath: " + video +
             "\nFrame Size: 1920x1080i\nRate: 29.97\nDF: \nTracks: \nTape: \nMedia In: 01:00:00;00\nMedia Out: \n"
             "Media Dur: \nMark In: \nMark Out: \nMark Dur: \nOnline: No\nSeq: \nStatus: \nVideo: Apple ProRes 422 \n"
             "\nAuthor: Ann\n",
         true},
        {root + "/untyped.mov", "Type: unknown\nPath: " + root + "/untyped.mov\n", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path.toStdString());
        ASSERT_TRUE(bin.view()->selectItemWithPath(test.path));
        EXPECT_EQ(bin.infoPane()->toPlainText().toStdString(), test.text.toStdString());
        EXPECT_EQ(thumbnailOf(bin) == red.convertToFormat(thumbnailOf(bin).format()), test.thumbnail);
        if (!test.thumbnail) {
            EXPECT_EQ(thumbnailOf(bin), blankThumbnail().convertToFormat(thumbnailOf(bin).format()));
        }
    }
    bin.view()->selectionModel()->clearCurrentIndex();
    QMetaObject::invokeMethod(&bin, "thumbNailDoubleClicked");
    drainProbes();
    EXPECT_FALSE(bin.view()->currentItem().isValid()) << "no current item, nothing probed or selected";
}

// A clip's item whose path names a folder: the load goes by what the item
// says it is (a clip), without asking the disk about each path, and probes
// it; so does the thumbnail's double click; each report says it cannot be
// read.
TEST_F(BrowserPanelTest, ThumbnailDoubleClickProbesAClipWhosePathIsAFolder) {
    const QString path = dir.filePath("take.mov");
    ASSERT_TRUE(QDir(dir.path()).mkdir("take.mov"));
    QmrBrowser bin;
    bin.addBinItems(QVariantList{item(path, {{2, "{take}"}, {19, "Video"}, {22, "Yes"}})});
    drainProbes();
    const auto status = [&] { return bin.model()->textAt(bin.view()->itemForPath(path), QmrBrowserItem::Status); };
    ASSERT_TRUE(bin.view()->itemForPath(path).isValid());
    EXPECT_EQ(status(), "Read error") << "the load probes the item as the clip it says it is";
    bin.model()->setValueAt(bin.view()->itemForPath(path), QmrBrowserItem::Status, QString());
    ASSERT_TRUE(bin.view()->selectItemWithPath(path));
    QMetaObject::invokeMethod(&bin, "thumbNailDoubleClicked");
    drainProbes();
    EXPECT_EQ(status(), "Read error");
}

// Holds every probe permit for its lifetime: the probes started meanwhile
// wait before they read their files, so what is shown before a report
// lands can be seen.
struct ProbesHeld {
    ProbesHeld() { QMR::probeSemaphore.acquire(4); }
    ~ProbesHeld() { QMR::probeSemaphore.release(4); }
    ProbesHeld(const ProbesHeld&) = delete;
    ProbesHeld& operator=(const ProbesHeld&) = delete;
};

// A captured clip joins the bin selected, before its probe has read the
// file: when the report lands, the pane shows what selecting the clip
// afresh shows, the file's own timecode and picture. A report that changes
// no column (a bin reopened before the cache held its clips' pictures)
// still brings the picture.
TEST_F(BrowserPanelTest, PaneFollowsTheProbeOfTheClipOnShow) {
    const QString fixture = binfixtures::dropFrameMov();
    ASSERT_FALSE(fixture.isEmpty());
    const auto streams = ProbeSections(Ffprobe(fixture.toStdString(), {"-show_streams"}), "STREAM");
    ASSERT_FALSE(streams.empty());
    const QString timecode = QString::fromStdString(streams[0].Get("TAG:timecode"));
    ASSERT_FALSE(timecode.isEmpty());
    ASSERT_NE(timecode, "00:00:00;00");
    // Names of their own, so no other test has cached their pictures.
    const QString take = dir.filePath("take.mov"), again = dir.filePath("again.mov");
    ASSERT_TRUE(QFile::link(fixture, take));
    ASSERT_TRUE(QFile::link(fixture, again));
    const QImage blank = blankThumbnail();
    const auto paneRow = [](const QmrBrowser& bin, const QString& label) {
        for (const QString& line : bin.infoPane()->toPlainText().split('\n'))
            if (line.startsWith(label + ": ")) return line.mid(label.size() + 2);
        return QString("none");
    };
    const auto pictureOf = [](const QString& path) {
        QImage cached;
        return QmrDataSingleton::instance()->thumbnailForPath(path, cached) ? cached : QImage();
    };
    const auto shows = [](const QmrBrowser& bin, const QImage& picture) {
        return !picture.isNull() && thumbnailOf(bin) == picture.convertToFormat(thumbnailOf(bin).format());
    };

    QmrBrowser bin;
    QPersistentModelIndex item;
    const auto textOf = [&](int position) { return bin.model()->textAt(item, position); };
    {
        ProbesHeld held;
        // As the transport logs a capture that ran without a deck's timecode.
        bin.handleLoggedClip({{"file_path", take}, {"id", "{take}"}, {"name", "take.mov"}, {"genre", "Audio-Video"},
                              {"media_in", "00:00:00:00"}, {"online", "No"}});
        item = bin.view()->itemForPath(take);
        ASSERT_TRUE(item.isValid());
        ASSERT_EQ(bin.view()->currentItem(), item);
        ASSERT_EQ(paneRow(bin, "Media In"), "00:00:00:00");
        ASSERT_TRUE(shows(bin, blank));
    }
    ASSERT_TRUE(waitFor([&] { return textOf(QmrBrowserItem::Online) == "Yes"; }, 60000))
        << "the probe never landed; Online: " << textOf(QmrBrowserItem::Online).toStdString();
    EXPECT_EQ(paneRow(bin, "Media In"), timecode);
    EXPECT_EQ(paneRow(bin, "Online"), "Yes");
    EXPECT_TRUE(shows(bin, pictureOf(take))) << "the well keeps the blank picture";
    EXPECT_FALSE(shows(bin, blank));
    const QString landed = bin.infoPane()->toPlainText();
    bin.view()->selectionModel()->clearCurrentIndex();
    ASSERT_TRUE(bin.view()->selectItemWithPath(take));
    EXPECT_EQ(landed.toStdString(), bin.infoPane()->toPlainText().toStdString());
    ASSERT_TRUE(QmrBrowserModel::waitForProbes(60000));
    QCoreApplication::processEvents();

    // The same values at another path, as a saved bin holds them.
    QVariantList values;
    for (int i = 0; i < QMR::kBinItemValueCount; ++i) values.append(bin.model()->itemForIndex(item)->data(i));
    values[QmrBrowserItem::Path] = again;
    values[QmrBrowserItem::Id] = "{again}";
    {
        ProbesHeld held;
        bin.addBinItems(QVariantList{QVariantMap{{"column_data", values}}});
        ASSERT_TRUE(bin.view()->selectItemWithPath(again));
        ASSERT_EQ(paneRow(bin, "Media In"), timecode);
        ASSERT_TRUE(shows(bin, blank));
    }
    ASSERT_TRUE(QmrBrowserModel::waitForProbes(60000)) << "the probe never ended";
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(bin, pictureOf(again))) << "the well keeps the blank picture";
}

TEST_F(BrowserPanelTest, SearchIsLiteralAndIgnoresCase) {
    QmrBrowser bin;
    bin.addBinItems(QVariantList{item("a.b.mov", {{2, "{1}"}}), item("axb.mov", {{2, "{2}"}}),
                                 item("A.B.wav", {{2, "{3}"}})});
    auto* search = bin.findChild<QovSearchEdit*>();
    ASSERT_NE(search, nullptr);
    search->setText("a.b");
    EXPECT_EQ(bin.proxy()->rowCount(), 2);
    search->setText("");
    EXPECT_EQ(bin.proxy()->rowCount(), 3);
}

TEST_F(BrowserPanelTest, AddedPathsAreAnnouncedAndWatchedOncePerFolder) {
    QmrBrowser bin;
    QSignalSpy added(&bin, &QmrBrowser::itemAdded);
    const QString a = dir.filePath("a.wav"), b = dir.filePath("b.wav");
    binfixtures::touch(a);
    binfixtures::touch(b);
    const QStringList paths{a, "", b};
    bin.addItemsWithPaths(&paths);
    bin.addItemsWithPaths(nullptr);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[1][0].toString(), b);
    EXPECT_EQ(bin.watchedFolders(), QStringList({dir.path()}));
    bin.view()->selectAll();
    bin.deleteSelectedItems();
    EXPECT_TRUE(bin.filePaths().isEmpty());
    EXPECT_EQ(bin.watchedFolders(), QStringList({dir.path()})) << "folders stay watched";
}

TEST_F(BrowserPanelTest, ClipTurnsOfflineWhenItsFileGoesAndOnlineWhenItReturns) {
    const QString fixture = binfixtures::metadataMov("watched.mov", "A", "C");
    ASSERT_FALSE(fixture.isEmpty());
    const QString clip = dir.filePath("clip.mov"), other = dir.filePath("other.mov");
    ASSERT_TRUE(QFile::copy(fixture, clip));
    ASSERT_TRUE(QFile::copy(fixture, other));
    QDir(dir.path()).mkdir("shots");

    QmrBrowser bin;
    QAbstractItemModelTester modelTester(bin.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxyTester(bin.proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList paths{clip, other};
    bin.addItemsWithPaths(&paths);
    bin.addBinItems(QVariantList{item(dir.filePath("shots"), {{2, "folder"}})});
    const auto online = [&](const QString& path) {
        const QModelIndex found = bin.view()->itemForPath(path);
        return found.isValid() ? bin.model()->textAt(found, QmrBrowserItem::Online) : QString("none");
    };
    ASSERT_TRUE(waitFor([&] { return online(clip) == "Yes" && online(other) == "Yes"; }, 20000));
    EXPECT_EQ(bin.watchedFolders(), QStringList({dir.path()}));

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(QFile::remove(clip));
    ASSERT_TRUE(waitFor([&] { return online(clip) == "No"; }, 5000));
    EXPECT_LT(timer.elapsed(), 1500);
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(timer.elapsed(), QmrBrowser::kFileTestDelayMs * 9 / 10);
    EXPECT_EQ(online(other), "Yes");

    // The folder item's folder goes too; it is never probed, so it stays
    // a folder with nothing set.
    ASSERT_TRUE(QDir(dir.filePath("shots")).removeRecursively());
    ASSERT_TRUE(QFile::copy(fixture, clip));
    ASSERT_TRUE(waitFor([&] { return online(clip) == "Yes"; }, 5000));
    drainProbes();
    const QmrBrowserItem* folder = bin.model()->itemForIndex(bin.view()->itemForPath(dir.filePath("shots")));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->text(QmrBrowserItem::Id), "folder");
    EXPECT_FALSE(folder->data(QmrBrowserItem::Online).isValid());
    EXPECT_FALSE(folder->data(QmrBrowserItem::Genre).isValid());

    // Cleared and reloaded, under the testers.
    const QString saved = dir.filePath("watch.mwbin");
    ASSERT_TRUE(bin.writeBinFile(saved));
    ASSERT_TRUE(bin.loadBin(saved, true));
    ASSERT_TRUE(bin.loadBin(saved, false));
    EXPECT_EQ(bin.filePaths().size(), 6);
    drainProbes();
}

}  // namespace
