/*
 * Counts, names, opens and picks cards, keeping no list between calls. Each count or name lookup
 * builds its own scanner over all board types, and the index checks rest on such a scan, so an
 * index is a position in the latest scan and not a lasting identity. The search for a usable card
 * goes through CreateDevice, the same way a caller obtains a node.
 */
#include "card/devicefactory.h"

#include "card/device2jux2.h"
#include "card/devicejux2.h"
#include "card/devicescanner.h"

#include <cstring>
#include <memory>
#include <new>

uint32_t StreamsDeviceFactory::CountDevices() {
    CJUX2DeviceScanner scanner(true, kJUX2AllBoardTypes);
    return uint32_t(scanner.GetNumDevices());
}

uint32_t StreamsDeviceFactory::GetDeviceCount() { return CountDevices(); }

void StreamsDeviceFactory::GetDeviceName(char* text, size_t size, uint32_t index) {
    if (!text || size == 0) return;
    text[0] = '\0';
    if (index >= CountDevices()) return;
    // This is a second scan after the one in CountDevices, so the card may have gone in between; a
    // failed lookup leaves the text empty.
    CJUX2DeviceScanner scanner(true, kJUX2AllBoardTypes);
    JUX2DeviceInfo info;
    if (!scanner.GetDeviceRecord(index, &info, false)) return;
    const size_t length = strnlen(info.description, sizeof(info.description));
    // A description that does not fit is dropped whole, not cut: with a size of 16, 15 characters
    // pass and 16 leave the buffer empty.
    if (length > size - 1) return;
    std::memcpy(text, info.description, length);
    text[length] = '\0';
}

StreamsDevice* StreamsDeviceFactory::CreateDevice(uint32_t index, uint8_t flag) {
    // The index is only checked here and is not handed to the node. The caller must set it as
    // Board before opening, as FindPreferredDevice does. Null can also mean that memory ran out.
    if (index >= CountDevices()) return nullptr;
    if (flag == kCardNodeFlag) return new (std::nothrow) StreamsDevice2Jux2;
    return new (std::nothrow) StreamsDeviceJux2;
}

int StreamsDeviceFactory::FindPreferredDevice(uint8_t flag) {
    const uint32_t count = CountDevices();
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<StreamsDevice> node(CreateDevice(i, flag));
        if (!node) continue;
        // A fresh record for each card, so a CardStatus filled in by one card cannot count for the
        // next.
        StreamsDataDevice device;
        device.SetType64(StreamsDataDevice::Board, i);
        device.SetType64(StreamsDataDevice::Roles, kDeviceRoleFeatures);
        node->Set(&device);
        // Usable is the device's own word (CardStatus): a card that opened
        // only in part may still say it, and one that did not open says
        // nothing, so the open's answer is not asked.
        static_cast<void>(node->OpenDevice(1));
        node->Query(&device);
        const bool usable = device.GetTypeInt(StreamsDataDevice::CardStatus) != 0;
        node->Close();
        if (usable) return int(i);
    }
    return kNoDevice;
}
