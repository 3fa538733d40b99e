// What the main window's tests share: a card factory whose names a test
// chooses over cards of the simulated machine, and the building of a main
// window as start-up builds it.
#pragma once

#include "card/devicefactory.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QmrMainWindow;
class QSplashScreen;

namespace apptest {

// Counts and names the cards as told; opens the simulated machine's.
class NamedDevices : public StreamsDeviceFactory {
public:
    std::vector<std::string> names;
    int preferred = kNoDevice;

    uint32_t CountDevices() override { return uint32_t(names.size()); }
    uint32_t GetDeviceCount() override { return uint32_t(names.size()); }
    // Empty when the name and its terminator do not fit, as the real one.
    void GetDeviceName(char* text, size_t size, uint32_t index) override;
    int FindPreferredDevice(uint8_t flag) override;
};

// A fresh machine of count "heron" cards on the manual clock (none for 0),
// no settings and no workspace file.
void resetMachine(int cards);

std::unique_ptr<QmrMainWindow> makeMainWindow(NamedDevices* devices, QSplashScreen* splash = nullptr);

}  // namespace apptest
