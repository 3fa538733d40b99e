// The main window's tests on the simulated card: a "heron" card whose
// input 1 runs 1080i29.97 on the paced clock, its first frame carrying the
// frame-number code kFirstCode, and an emptied output folder of the test's
// own that captures go to as "job.mov". A fixture stores the settings of
// its own between startCard and openWindow.
#pragma once

#include "app/window/mainwindow.h"
#include "driver/sim/simsystem.h"
#include "tests/app/support/mainwindowfixture.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

class MainWindowOnCard : public testing::Test {
protected:
    static constexpr int kFormat1080i2997 = 17;  // framework number
    static constexpr uint32_t kFirstCode = 5000;

    // A fresh machine with the card, and the folder "<suite>.<test name>".
    void startCard(const std::string& suite);
    // The window on the card, as start-up builds it, shown.
    void openWindow();
    void TearDown() override;

    // Frames the window's capture has written.
    int64_t written();
    // The frame codes output 0's sink kept (the black frames' zeros left
    // out) once it holds at least count of them, the GUI's events running
    // meanwhile; fewer after a minute.
    std::vector<int64_t> airedCodes(size_t count);
    // What went on air is the file's codes in order from where it began. A
    // paused viewer keeps its frame on the output until play, so that
    // first picture may stand on air more than once before play moves on.
    static void expectAiredInFileOrder(std::vector<int64_t> aired, const std::vector<int64_t>& fileCodes);

    NamedDevices devices;
    SimCardId card = 0;
    QString folder;
    std::unique_ptr<QmrMainWindow> window;
};

}  // namespace apptest
