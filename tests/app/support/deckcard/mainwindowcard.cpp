/*
 * Puts a simulated card and an emptied folder under a main window, then reads back what the window
 * wrote and what the card sent out. Settings stored before startCard are lost, since resetMachine
 * clears them, so a fixture stores its own after it and before openWindow. TearDown clears the
 * process-wide state that would otherwise reach the next test.
 */
#include "tests/app/support/deckcard/mainwindowcard.h"

#include "app/capture/capturesettingsstore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/playbackrig.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

#include <algorithm>

namespace apptest {

void MainWindowOnCard::startCard(const std::string& suite) {
    resetMachine(0);
    card = addInputCard(cardInput(kFormat1080i2997, kFirstCode));
    ASSERT_NE(card, 0);
    // resetMachine left the clock on manual, so the card and its input are set while time stands
    // still, and frames start to run only here.
    ASSERT_TRUE(SimSystem::Get().SetClockMode(SimClockMode::kPaced));
    folder = currentTestFolder(suite);
    ASSERT_TRUE(QDir(folder).removeRecursively() || !QDir(folder).exists());
    ASSERT_TRUE(QDir().mkpath(folder));
    QSettings settings;
    settings.setValue(QMR::uiStrings["prefs_capture_path_key"], folder + "/");
    settings.setValue(QMR::CaptureSettingsStore::captureKey(QMR::CaptureKey::FullClipName), "job.mov");
}

void MainWindowOnCard::openWindow() {
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    window = makeMainWindow(&devices);
    window->show();
    QApplication::processEvents();
}

void MainWindowOnCard::TearDown() {
    // The window goes first, because it was built on devices and works on the card that Reset
    // takes away.
    window.reset();
    QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    QmrDataSingleton::setCapturing(false);
    QmrDataSingleton::setDeckControlActive(false);
    SimSystem::Get().Reset();
}

int64_t MainWindowOnCard::written() {
    StreamsDataFrameworkStatus status;
    window->viewer()->viewerState()->Query(&status);
    return status.GetType64(StreamsDataFrameworkStatus::FramesWritten);
}

std::vector<int64_t> MainWindowOnCard::airedCodes(size_t count) {
    std::vector<int64_t> aired;
    // Each try rebuilds the list from the sink. The result of the wait is not checked, so a
    // time-out returns the shorter list and the caller must check its size.
    WaitUntil(
        [&] {
            QApplication::processEvents();
            SimSystem::Get().SyncSink(card, 0);
            aired = CodesOf(AirFramesOf(card, 0));
            aired.erase(std::remove(aired.begin(), aired.end(), 0), aired.end());
            return aired.size() >= count;
        },
        60000);
    return aired;
}

void MainWindowOnCard::expectAiredInFileOrder(std::vector<int64_t> aired, const std::vector<int64_t>& fileCodes) {
    ASSERT_FALSE(aired.empty());
    while (aired.size() > 1 && aired[1] == aired[0]) aired.erase(aired.begin());
    // With 5003, 5003, 5004 on air and a file from 5000, one 5003 has been dropped and the
    // comparison starts at index 3. A repeat later on fails, and aired codes beyond the file's end
    // are not compared.
    const auto first = std::find(fileCodes.begin(), fileCodes.end(), aired[0]);
    ASSERT_NE(first, fileCodes.end()) << aired[0];
    for (size_t i = 0; i < aired.size() && first + i != fileCodes.end(); ++i) EXPECT_EQ(aired[i], *(first + i)) << i;
}

}  // namespace apptest
