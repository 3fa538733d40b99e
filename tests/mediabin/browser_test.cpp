// The thin bin: every call recorded in order with its arguments, the paths
// it was given, the save answer a test chooses, and its signals.
#include "mediabin/browser.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Reduces the record to the call names in order, so the sequence can be compared as one list and
// the arguments looked at separately.
QStringList names(const QmrBrowser& bin) {
    QStringList list;
    for (const QmrBrowser::Call& call : bin.calls()) list << call.name;
    return list;
}

TEST(ThinBin, RecordsEachCallInOrder) {
    QmrBrowser bin;
    EXPECT_EQ(bin.objectName(), "browser");
    bin.setViewer(nullptr);
    QmrEditInfo info;
    info.setPath("/media/a.mov");
    info.setMarkIn(12);
    bin.loadEditInfo(info);
    EXPECT_EQ(info.path(), "/media/a.mov") << "a path the bin does not hold leaves the record";
    EXPECT_EQ(info.markIn(), 12);
    bin.updateEditInfo(info);
    bin.matchSelection("/media/a.mov");
    bin.handleLoggedClip({{"file_path", "/media/logged.mov"}, {"id", "clip"}});
    bin.addItemWithMap({{"file_path", "/media/batch.mov"}, {"tape", "T1"}});
    const QStringList paths{"/media/b.mov", "/media/c.wav"};
    bin.addItemsWithPaths(&paths);
    // A null list is recorded like any other call, but with an invalid argument and no paths
    // added.
    bin.addItemsWithPaths(nullptr);
    bin.newBin();
    bin.openBin();
    bin.importFiles();
    bin.reopenLastBin();
    EXPECT_TRUE(bin.saveBin());
    // The answer applies from here on, to both kinds of save. The saveBin call before it returned
    // true.
    bin.setSaveAnswerForTesting(false);
    EXPECT_FALSE(bin.saveBin());
    EXPECT_FALSE(bin.saveBinAs());

    EXPECT_EQ(names(bin), QStringList({"setViewer", "loadEditInfo", "updateEditInfo", "matchSelection",
                                       "handleLoggedClip", "addItemWithMap", "addItemsWithPaths", "addItemsWithPaths",
                                       "newBin", "openBin", "importFiles", "reopenLastBin", "saveBin", "saveBin",
                                       "saveBinAs"}));
    const QList<QmrBrowser::Call>& calls = bin.calls();
    // Positions follow the name list above: 1 is loadEditInfo, 3 matchSelection, 4
    // handleLoggedClip, and 6 and 7 the two addItemsWithPaths calls.
    EXPECT_EQ(calls[1].arguments.value(0).value<QmrEditInfo>().markIn(), 12);
    EXPECT_EQ(calls[3].arguments, QVariantList({"/media/a.mov"}));
    EXPECT_EQ(calls[4].arguments.value(0).toMap().value("id"), "clip");
    EXPECT_EQ(calls[6].arguments.value(0).toStringList(), paths);
    EXPECT_FALSE(calls[7].arguments.value(0).isValid()) << "no list";
    // Only calls that add something contribute, in call order. The path /media/a.mov was loaded,
    // updated and matched but never added, so it is missing.
    EXPECT_EQ(bin.filePaths(),
              QStringList({"/media/logged.mov", "/media/batch.mov", "/media/b.mov", "/media/c.wav"}));
    // Clears the record of calls only; the four paths stay.
    bin.clearCalls();
    EXPECT_TRUE(bin.calls().isEmpty());
    EXPECT_EQ(bin.filePaths().size(), 4);
}

TEST(ThinBin, ItsSignalsReachTheirReceivers) {
    QmrBrowser bin;
    QSignalSpy removed(&bin, &QmrBrowser::itemRemoved);
    QSignalSpy opened(&bin, &QmrBrowser::itemDoubleClicked);
    emit bin.itemRemoved("/media/a.mov");
    QmrEditInfo info;
    info.setPath("/media/a.mov");
    // The spy stores arguments as QVariants, so reading the record back also shows that its type
    // passes through the meta-object system.
    emit bin.itemDoubleClicked(info, QMR::kGenreAudioVideo);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][0].toString(), "/media/a.mov");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].value<QmrEditInfo>().path(), "/media/a.mov");
}

}  // namespace
