// A card object that drives one video channel of the second card device
// node: it carries its own channel set-up and ring bounds, and keeps the
// vertical interrupt on and subscribed for as long as it lives.
#pragma once

#include "card/card.h"
#include "card/devicechannel.h"

class CJUX2CardComponent : public CJUX2Card {
public:
    // Opens the card of that number within its board type (IsOpen tells
    // whether it did); ring bounds 0.
    CJUX2CardComponent(uint32_t boardNumber, uint32_t boardType);
    // Unsubscribes the vertical event before the card closes.
    ~CJUX2CardComponent() override;

    JUX2DeviceChannel& Channel() { return m_channel; }
    const JUX2DeviceChannel& Channel() const { return m_channel; }

private:
    JUX2DeviceChannel m_channel;
};
