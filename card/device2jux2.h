// One card as a framework node: the source of captured frames and the sink
// of played-out frames, and the way to the card's RS-422 port.
//
// Calling order: Set (StreamsDataDevice), OpenDevice (1), Write of
// kCommandStartDevice (set up the channel and its frame ring), then Read or
// Write of frames and the transport commands, Close.
//
// Device record properties it reads (StreamsDataDevice::): Board (-1
// none), AppKey (0: the card is opened but not taken), Direction, Features
// (bits in devicechannel.h), PixelFormat and VideoFormat (0: the card's
// present ones), Squeeze.
//
// Results: STREAMS_OK; STREAMS_ALREADY the card is owned by another
// process; STREAMS_NOT_SUPPORTED no card or not supported; STREAMS_NOT_OPEN
// the card did not open; STREAMS_REFUSED a card request failed or the ring
// does not run; STREAMS_NO_VIDEO no video record in the frame;
// STREAMS_RING_EMPTY the ring has nothing to capture or no room to play out;
// STREAMS_BAD_DATA no data pointer.
//
// A node that opens the card without taking it, or takes it while another
// node of this process holds it, subscribes its own card object to the
// serial and vertical interrupts, so that its serial reads and frame waits
// end when the card signals, as the first taker's do. Only the node that
// found the card free turns the RS-422 port off, restores the modes and
// stops its ring at Close.
//
// Threads: the engines call Read and Write of frames from their worker
// threads and the transport commands from their control paths; the node
// holds no lock of its own, so one thread at a time moves frames. Waits for
// a frame block the caller for at most 50 ms each, serial reads 5 ms a pass.
#pragma once

#include "card/devicechannel.h"
#include "card/streamsdevice.h"

#include <memory>

class StreamsDevice2Jux2 : public StreamsDevice {
public:
    StreamsDevice2Jux2();
    // Closes the node.
    ~StreamsDevice2Jux2() override;

    // StreamsDataDevice (the held record with the card's present state) and
    // StreamsDataStamp (the ring's state and the stamp of its active slot);
    // others as the base.
    int Query(StreamsData* record) override;
    // Stops the ring, gives the card back and closes it.
    int Close() override;
    // StreamsDataFrame and bare video, audio and ancillary records: capture;
    // StreamsDataBuffer: serial bytes in.
    int Read(StreamsData* record) override;
    // StreamsDataControl: transport and set-up commands; StreamsDataFrame
    // and bare records: playout; StreamsDataBuffer: serial bytes out.
    int Write(StreamsData* record) override;

    int OpenDevice(int take) override;

    bool SetVideoFormat(int format) override;
    int GetVideoFormat() override;
    bool SetPixelFormat(int format) override;
    int GetPixelFormat() override;
    int GetInputVideoFormat() override;
    int GetAudioChannelCount() override;
    bool IsRegister10367Clear() override;
    // From the status of the node's ring.
    bool LastFrameEdge(int64_t* microseconds) override;

    // Describes the records of a capture frame by the card's format.
    int PrepareCaptureFrame(StreamsDataFrame* frame) override;
    // Moves one frame through the capture (playout false) or playout ring.
    int TransferFrame(StreamsDataFrame* frame, bool playout) override;
    // Fills the held capabilities record for the card of the Board property.
    [[nodiscard]] virtual int QueryDeviceFeatures();

protected:
    // The card object of a scanned card, opened or not (null without
    // memory); the node owns it.
    virtual CJUX2Card* NewCard(uint32_t boardNumber, uint32_t boardType);

private:
    int Command(StreamsData* control);
    int SetUpChannel();
    int QueryStamp(StreamsData* record);
    void WaitForNextFrame();

    std::unique_ptr<CJUX2Card> m_card;
    // The node holds a take of the card for this process, to give back at
    // Close.
    bool m_acquired = false;
    // Its take found the card free: the node set up the port and the
    // modes, and at Close restores them and stops its ring. A node that
    // took the card second leaves all that to the first.
    bool m_setUpCard = false;
    uint32_t m_savedControlMode = 1;
    uint32_t m_deviceId = 0;
    // The key and process id the card was taken with.
    uint32_t m_key = 0;
    uint32_t m_processId = 0;
    JUX2DeviceChannel m_channel;
};
