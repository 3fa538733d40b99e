// The main window's two ways into batch capture, on the real main window
// without a card: a double-clicked edit list opens a dialog beside the
// window, replacing the one before; the bin's list runs modally and the
// dialog is gone once exec() returned.
#include "app/services/prompt.h"
#include "app/window/mainwindow.h"
#include "driver/sim/simsystem.h"
#include "mediabin/batchcapture.h"
#include "mediabin/edlmodel.h"
#include "streams/records/dataedl.h"
#include "tests/app/support/mainwindowfixture.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(MainWindowBatch, EditListsOpenBesideTheWindowAndTheBinsListRunsModally) {
    apptest::resetMachine(0);
    QSettings().clear();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings().setValue("prefs/capture_path", dir.path());
    apptest::NamedDevices devices;
    auto window = apptest::makeMainWindow(&devices);
    ASSERT_TRUE(window);

    const QString listPath = dir.filePath("log.ale");
    QFile list(listPath);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("Heading\nFPS\t25\nColumn\nName\tStart\tEnd\tTape\nData\n"
               "a\t01:00:00:00\t01:00:01:00\tA\n"
               "b\t01:00:02:00\t01:00:03:00\tB\n");
    list.close();
    const QmrEditInfo info(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, QMR::kGenreEdl, QmrViewerMode::Playback, listPath, 0, 0, 0, 0,
                           false, QOVTimeBase(25000, 1000));
    window->doubleClickFromBrowser(info, QMR::kGenreEdl);
    QList<QmrBatchCapture*> dialogs = window->findChildren<QmrBatchCapture*>();
    ASSERT_EQ(dialogs.size(), 1);
    QPointer<QmrBatchCapture> first = dialogs.first();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->model()->rowCount(), 2);
    EXPECT_TRUE(first->windowTitle().endsWith("log.ale"));

    window->doubleClickFromBrowser(info, QMR::kGenreEdl);
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(window->findChildren<QmrBatchCapture*>().size(), 1);

    auto* selection = new StreamsDataEdl;
    selection->SetTypePathN(StreamsDataEdl::ClipName, StreamsPath("take"), 0);
    selection->SetTypePathN(StreamsDataEdl::Tape, StreamsPath("A"), 0);
    QPointer<QmrBatchCapture> modal;
    int rows = -1;
    QTimer::singleShot(0, [&] {
        modal = qobject_cast<QmrBatchCapture*>(QApplication::activeModalWidget());
        if (modal) rows = modal->model()->rowCount();
        // Never left waiting: a dialog that is not modal is closed too.
        for (QmrBatchCapture* dialog : window->findChildren<QmrBatchCapture*>()) dialog->reject();
    });
    window->handleBatchCapture(selection);
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(modal.isNull());
    EXPECT_TRUE(window->findChildren<QmrBatchCapture*>().isEmpty());
    window.reset();
    SimSystem::Get().Reset();
}

}  // namespace
