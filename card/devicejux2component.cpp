/*
 * Opens the card, then enables and subscribes its vertical interrupt; the destructor unsubscribes,
 * both only if the card is open.
 */
#include "card/devicejux2component.h"

CJUX2CardComponent::CJUX2CardComponent(uint32_t boardNumber, uint32_t boardType)
    : CJUX2Card(boardNumber, false, boardType, nullptr) {
    m_channel.firstFrame = 0;
    m_channel.lastFrame = 0;
    if (!IsOpen()) return;
    EnableVerticalInterrupt();
    SubscribeVerticalEvent();
}

CJUX2CardComponent::~CJUX2CardComponent() {
    if (IsOpen()) UnsubscribeVerticalEvent();
}
