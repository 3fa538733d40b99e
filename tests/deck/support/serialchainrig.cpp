/*
 * Builds the simulated card, the VTR on its port, the application's device node and the serial
 * node, then exchanges packets with the deck through that serial node. Start brings the parts up
 * in that order and stops at the first failure, keeping its reason and leaving the parts made so
 * far for Stop. Stop takes them down in reverse and serves a later Start, a failed one and the
 * destructor alike. Transact and the byte counts need a Start that succeeded.
 */
#include "tests/deck/support/serialchainrig.h"

#include "card/devicechannel.h"
#include "card/devicefactory.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataserial.h"

#include <chrono>
#include <thread>

namespace {

constexpr size_t kPacketOverhead = 3;  // CMD1, CMD2, checksum

}  // namespace

SerialChainRig::SerialChainRig() = default;

SerialChainRig::~SerialChainRig() { Stop(); }

// Returns false so that a failing step in Start can record its reason and leave in one statement.
bool SerialChainRig::Fail(const std::string& what) {
    m_failure = what;
    return false;
}

bool SerialChainRig::Start() { return Start(Options()); }

bool SerialChainRig::Start(const Options& options) {
    // Makes Start repeatable: parts of an earlier run are closed before the simulation under them
    // is reset.
    Stop();
    m_options = options;
    m_failure.clear();
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    if (!sim.SetClockMode(SimClockMode::kRealTime)) return Fail("real-time clock");
    m_card = sim.AddCard("heron");
    if (m_card == 0) return Fail("adding the card");

    // The deck is on the line before the port comes up, as a cabled deck is.
    m_vtr.SetDeviceType(options.deviceType);
    if (options.insertTape) m_vtr.InsertTape(options.tape);
    if (!m_vtr.AttachToCard(m_card)) return Fail("attaching the VTR");
    // Set only once the attach has worked, so Stop never detaches a VTR that was not attached.
    m_attached = true;

    StreamsDeviceFactory factory;
    // The cast is unchecked and relies on the factory building this type for kCardNodeFlag; a null
    // result stays null and is caught below.
    m_device.reset(static_cast<StreamsDevice2Jux2*>(factory.CreateDevice(0, StreamsDeviceFactory::kCardNodeFlag)));
    if (!m_device) return Fail("creating the application's device node");
    StreamsDataDevice device;
    device.SetType64(StreamsDataDevice::Board, 0);
    device.SetType64(StreamsDataDevice::AppKey, kAppKey);
    device.SetType64(StreamsDataDevice::Direction, kDeviceDirectionPlayout);
    device.SetType64(StreamsDataDevice::Features, kJUX2FeatureEnable);
    device.SetType64(StreamsDataDevice::VideoFormat, options.videoFormat);
    if (m_device->Set(&device) != STREAMS_OK) return Fail("device record");
    if (const int rc = m_device->OpenDevice(1); rc != STREAMS_OK) {
        return Fail("opening the application's device node: " + std::to_string(rc));
    }
    StreamsDataControl start(StreamsDataControl::Command, kCommandStartDevice);
    if (const int rc = m_device->Write(&start); rc != STREAMS_OK) {
        return Fail("setting the playout channel up: " + std::to_string(rc));
    }

    m_serial = std::make_unique<StreamsIoJuxSerial>();
    StreamsDataSerial serial;
    serial.SetType64(StreamsDataSerial::Card, 0);
    serial.SetType64(StreamsDataSerial::BaudRate, 115200);
    if (m_serial->Set(&serial) != STREAMS_OK) return Fail("serial settings");
    if (const int rc = m_serial->OpenDevice(StreamsDeviceFactory::kCardNodeFlag); rc != STREAMS_OK) {
        return Fail("opening the serial node: " + std::to_string(rc));
    }
    return true;
}

// Each part is tested and cleared on its own, so this works after a partial Start and does nothing
// when called twice. The nodes close first, while the card they use still exists.
void SerialChainRig::Stop() {
    if (m_serial) {
        m_serial->Close();
        m_serial.reset();
    }
    if (m_device) {
        m_device->Close();
        m_device.reset();
    }
    if (m_attached) {
        m_vtr.DetachFromCard();
        m_attached = false;
    }
    if (m_card != 0) {
        SimSystem::Get().Reset();
        m_card = 0;
    }
}

// The checksum is the sum of the bytes modulo 256: 61 20 09 (hex) gets 8A appended, and F0 20 adds
// up to 110 and gets 10.
std::vector<uint8_t> SerialChainRig::WithChecksum(std::vector<uint8_t> packet) {
    uint8_t sum = 0;
    for (uint8_t b : packet) sum = uint8_t(sum + b);
    packet.push_back(sum);
    return packet;
}

uint64_t SerialChainRig::BytesAtCard() const { return SimSystem::Get().InterruptCount(m_card, 15); }

// Pass as since a BytesAtCard value taken before the bytes were sent, within the same Start. The
// count is tested before the deadline, so bytes already there succeed even with a timeout of 0.
bool SerialChainRig::WaitForBytesAtCard(uint64_t since, uint64_t count, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (BytesAtCard() - since < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Returns the reply with its checksum byte, which is not verified here. A failed write gives an
// empty reply; a timeout or a failed read gives whatever had come in, so callers must check the
// size.
std::vector<uint8_t> SerialChainRig::Transact(const std::vector<uint8_t>& packet, int timeoutMs) {
    std::vector<uint8_t> out = WithChecksum(packet);
    StreamsDataBuffer write(out.data(), int64_t(out.size()));
    if (m_serial->Write(&write) != STREAMS_OK) return {};

    std::vector<uint8_t> reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The length is known once CMD1 is in: its low nibble counts the data.
    size_t wanted = kPacketOverhead;
    while (reply.size() < wanted && std::chrono::steady_clock::now() < end) {
        uint8_t bytes[32];
        // Asks only for what is still missing, so no byte beyond this reply is taken. The largest
        // reply is 3 + 15 = 18 bytes, which fits the 32-byte array.
        StreamsDataBuffer read(bytes, int64_t(wanted - reply.size()));
        if (m_serial->Read(&read) != STREAMS_OK) break;
        reply.insert(reply.end(), bytes, bytes + read.GetTransferred());
        // A first byte of 74 (hex) has low nibble 4, so 3 + 4 = 7 bytes are wanted in all.
        if (!reply.empty()) wanted = kPacketOverhead + (reply[0] & 0x0F);
    }
    return reply;
}
