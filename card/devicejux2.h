// The second card device node: the work of StreamsDevice2Jux2 spread over
// several card objects, one per role, so that it can drive two video
// channels at once.
//
// The roles it opens come from the Roles bits of the device record:
//   kDeviceRoleOwner       takes the card for the process (key = AppKey)
//   kDeviceRoleFeatures    answers queries and fills the capabilities record
//   kDeviceRoleSerial      carries the RS-422 port
//   kDeviceRoleComponentA  waited on by kCommandWaitInputVertical
//   kDeviceRoleComponentB  waited on by kCommandWaitOutputVertical
//   kDeviceRoleVideo       channel 1, and channel 2 with
//                          kJUX2FeatureTwoPictures
// Beyond StreamsDevice2Jux2's properties it reads Level1080p (1 the
// progressive form, 2 the form on the 1080-line interlaced standard) and
// PlayoutFrames (ring frames wanted for playout).
//
// Video channel 1 uses frame-buffer channel 1 and Ringfeed channel 2
// (capture) or 0 (playout); channel 2 uses frame-buffer channel 2 and
// Ringfeed channel 3 or 1. Capture rings hold 8 frames; playout rings the
// frames wanted, capped by 14 and by the model's frame memory; two
// channels share them, half each.
//
// Transport commands act on every video channel and report no card
// failure. Results otherwise as StreamsDevice2Jux2's.
#pragma once

#include "card/devicejux2component.h"
#include "card/streamsdevice.h"

#include <memory>

class StreamsDeviceJux2 : public StreamsDevice {
public:
    // The key with which the card is taken without a process of its own.
    static constexpr uint32_t kAutoKey = 0x6175746F;  // "auto"

    StreamsDeviceJux2();
    ~StreamsDeviceJux2() override;

    int Query(StreamsData* record) override;
    // Closes every role; the node can be opened again.
    int Close() override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;

    int OpenDevice(int take) override;

    bool SetVideoFormat(int format) override;
    int GetVideoFormat() override;
    bool SetPixelFormat(int format) override;
    int GetPixelFormat() override;
    int GetInputVideoFormat() override;
    int GetAudioChannelCount() override;
    bool IsRegister10367Clear() override;

    int PrepareCaptureFrame(StreamsDataFrame* frame) override;
    int TransferFrame(StreamsDataFrame* frame, bool playout) override;
    [[nodiscard]] virtual int QueryDeviceFeatures();

private:
    int OpenVideoChannels();
    // Sets a video channel up; second: the second channel's registers and
    // ring.
    bool ConfigureVideoChannel(CJUX2CardComponent& component, bool second, bool capture, uint32_t ringFrames);
    uint32_t RingSize(CJUX2Card& card, bool capture, uint32_t wanted, int frameBufferFormat);
    int CardVideoFormat(CJUX2Card& card);
    int Command(StreamsData* control);
    int QueryStamp(StreamsData* record);
    // The card the format operations ask.
    CJUX2Card* AnyCard() const;
    template <class T>
    std::unique_ptr<T> NewCard();

    std::unique_ptr<CJUX2Card> m_owner;
    std::unique_ptr<CJUX2Card> m_featuresCard;
    std::unique_ptr<CJUX2Card> m_serial;
    std::unique_ptr<CJUX2CardComponent> m_componentA;
    std::unique_ptr<CJUX2CardComponent> m_componentB;
    std::unique_ptr<CJUX2CardComponent> m_video[2];
    int64_t m_roles = 0;
    uint32_t m_savedControlMode = 1;
    // The scanned card.
    uint32_t m_boardNumber = 0;
    uint32_t m_boardType = 0;
    uint32_t m_deviceId = 0;
    // What the card was taken with, to give it back with the same.
    uint32_t m_key = 0;
    uint32_t m_processId = 0;
    // The formats the video channels were set up with.
    int m_videoFormat = 0;
    int m_frameBufferFormat = 0;
};
