// How the rest of the system finds cards and gets a device node for one:
// it counts and names the cards present, builds the device node for a card
// index, and finds the card to use at start. It keeps nothing: every call
// scans the cards afresh, so a card plugged in or removed is seen by the
// next call. Callers ask at start-up and when menus are built, from the
// GUI thread.
#pragma once

#include "card/streamsdevice.h"

#include <cstddef>
#include <cstdint>

class StreamsDeviceFactory {
public:
    // The flag that asks for the card device node; any other value gives
    // the second card device node.
    static constexpr uint8_t kCardNodeFlag = 1;
    // What FindPreferredDevice answers when no card is usable.
    static constexpr int kNoDevice = -1;

    StreamsDeviceFactory() = default;
    virtual ~StreamsDeviceFactory() = default;

    // The number of cards a scan of every board type finds.
    virtual uint32_t CountDevices();
    virtual uint32_t GetDeviceCount();
    // The card's description ("<model> - <number>[, Slot <slot>]") into a
    // buffer of size characters. Empty for an index beyond the cards and
    // for a description that does not fit; nothing at all for a null
    // buffer or a size of 0.
    virtual void GetDeviceName(char* text, size_t size, uint32_t index);
    // A new node for the card at index, neither configured nor opened, that
    // the caller owns: a "StreamsDevice2Jux2" with kCardNodeFlag, otherwise
    // a "StreamsDeviceJux2". Null for an index beyond the cards.
    virtual StreamsDevice* CreateDevice(uint32_t index, uint8_t flag);
    // The first card, in index order, whose device reports itself usable
    // (StreamsDataDevice::CardStatus) once opened; kNoDevice when none
    // does. Each card's node is opened and deleted in turn.
    virtual int FindPreferredDevice(uint8_t flag);
};
