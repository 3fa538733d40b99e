// The deck's RS-422 line as an I/O node: the protocol nodes write and read
// the deck's bytes here (StreamsDataBuffer), and this node hands them to a
// card device node of its own, which moves them through the card's serial
// registers. Commands (StreamsDataControl) go to the device node as well,
// so that the edit engine can wait for the card's vertical interval here.
//
// Calling order: Set (StreamsDataSerial: the card index), OpenDevice (the
// device factory's flag: StreamsDeviceFactory::kCardNodeFlag for the card
// device node), Read and Write, Close.
//
// The device node opens the card without taking it: the node that took
// the card for the application (and with it switched the port on) must be
// open first, or no byte moves.
//
// Results: STREAMS_NOT_OPEN for transfers and commands before OpenDevice
// (a buffer's Transferred is then 0); STREAMS_REFUSED from OpenDevice when
// there is no card at the index; otherwise the device node's answers.
//
// Threads: the protocol node calls it one operation at a time, but the
// edit engine's wait for the vertical interval (command 21) may run beside
// a serial read; Close and OpenDevice wait until both have returned.
#pragma once

#include "card/devicefactory.h"
#include "streams/io/streamsio.h"
#include "streams/records/dataserial.h"

#include <memory>
#include <shared_mutex>

class StreamsIoJuxSerial : public StreamsIo {
public:
    StreamsIoJuxSerial();
    // Closes and deletes the device node.
    ~StreamsIoJuxSerial() override;

    // StreamsDataSerial: a copy of the serial settings; others
    // STREAMS_NOT_SUPPORTED.
    int Query(StreamsData* record) override;
    // StreamsDataSerial: copied into the serial settings; others
    // STREAMS_NOT_SUPPORTED.
    int Set(StreamsData* record) override;
    using StreamsLib::Open;
    // Closes and deletes the device node; answers 0.
    int Close() override;
    // StreamsDataBuffer: the device's bytes in; others STREAMS_NOT_SUPPORTED.
    int Read(StreamsData* record) override;
    // StreamsDataBuffer (bytes out) and StreamsDataControl (the device's
    // commands); others as StreamsLib.
    int Write(StreamsData* record) override;

    // Opens the node and a device node for the card of the serial settings,
    // as the factory builds it for flag. Answers the device node's open; a
    // device node that did not open is deleted, so transfers then answer
    // STREAMS_NOT_OPEN. Opening again replaces the device node.
    [[nodiscard]] virtual int OpenDevice(int flag);

protected:
    // The device nodes come from this factory (tests give their own).
    explicit StreamsIoJuxSerial(std::unique_ptr<StreamsDeviceFactory> factory);

private:
    void DeleteDevice();

    StreamsDataSerial m_serial;
    std::unique_ptr<StreamsDeviceFactory> m_factory;
    // Transfers share it; replacing or deleting the device takes it alone.
    std::shared_mutex m_deviceLock;
    std::unique_ptr<StreamsDevice> m_device;
};
