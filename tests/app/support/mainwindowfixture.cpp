/*
 * Gives a test card names of its own choosing and a machine with nothing left from the test
 * before. resetMachine comes before makeMainWindow, since it clears the settings and the workspace
 * file and sets up the cards.
 */
#include "tests/app/support/mainwindowfixture.h"

#include "app/services/datasingleton.h"
#include "app/window/mainwindow.h"
#include "driver/sim/simsystem.h"

#include <QFile>
#include <QSettings>

#include <cstring>

namespace apptest {

void NamedDevices::GetDeviceName(char* text, size_t size, uint32_t index) {
    if (!text || size == 0) return;
    text[0] = '\0';
    // A name is never cut short: "heron" needs a size of 6, and with 5 the text stays empty.
    if (index >= names.size() || names[index].size() + 1 > size) return;
    std::memcpy(text, names[index].c_str(), names[index].size() + 1);
}

int NamedDevices::FindPreferredDevice(uint8_t /*flag*/) { return preferred; }

void resetMachine(int cards) {
    QSettings().clear();
    QSettings().sync();
    QFile::remove(QmrMainWindow::workspacePath());
    // These flags belong to the whole process, so an earlier test may have left them set.
    QmrDataSingleton::setCapturing(false);
    QmrDataSingleton::setDeckControlActive(false);
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    sim.SetClockMode(SimClockMode::kManual);
    for (int i = 0; i < cards; ++i) sim.AddCard("heron");
}

std::unique_ptr<QmrMainWindow> makeMainWindow(NamedDevices* devices, QSplashScreen* splash) {
    return std::make_unique<QmrMainWindow>(devices, splash);
}

}  // namespace apptest
