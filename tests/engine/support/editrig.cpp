/*
 * Builds a simulated card, tape deck and control chain around a real edit engine and drives edit
 * runs through it. Open must come first, then OpenCapture or OpenPlayback to connect the engine
 * that moves the pictures, then Run, which hands over settings and list, starts the edit and waits
 * for the starter to receive the final message. The order inside Open matters, because each stage
 * relies on the one before: the card's clock and format, the deck that locks to them, then the
 * serial and control nodes. Two free functions make a clip with known frame codes and read back a
 * file's start timecode.
 */
#include "tests/engine/support/editrig.h"

#include "card/deviceformatmap.h"
#include "deck/ext422.h"
#include "deck/extinterface.h"
#include "deck/protocol/protocolbrennock2.h"
#include "formats/registerfilenodes.h"
#include "streams/factory/protocolfactory.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/dataserial.h"
#include "system/mediaformat.h"
#include "tests/card/support/devicesim.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

namespace {

constexpr uint32_t kKey = 0x5A6F526F;
constexpr int64_t kFeatures = 1 | 4 | 8;  // enable, audio, timecode
constexpr int kCaptureDirection = 2;
constexpr int kPlayoutDirection = 1;
constexpr int kChannels = 8;

// Checks once more after the deadline, so a condition met during the last 5 ms sleep still counts
// and a wait of 0 ms still tests it once.
bool Poll(const std::function<bool()>& done, int ms) {
    const int64_t end = QOVTime::GetCounterMilliseconds() + ms;
    while (QOVTime::GetCounterMilliseconds() < end) {
        if (done()) return true;
        QOVTime::SleepMilliseconds(5);
    }
    return done();
}

}  // namespace

EditRig::EditRig() = default;

// Takes the chain down from its users to what they use: the edit engine is connected to the
// control node and the engine, the playback engine reads bridgeClip, and both engines run on the
// device. The deck lets go of the card before the simulator is reset. The null checks cover a rig
// whose Open failed halfway or was never called.
EditRig::~EditRig() {
    edit.Close();
    if (capture) capture->Close();
    if (playback) playback->Close();
    capture.reset();
    playback.reset();
    bridgeClip.Close();
    if (control) control->Close();
    control.reset();
    serial.Close();
    device.Close();
    if (m_attached) vtr.DetachFromCard();
    SimSystem::Get().Reset();
    ExtResetForTests();
}

QOVTimeBase EditRig::Rate() const { return QOVVideoFormat(m_config.videoFormat).GetTimeBase(); }

bool EditRig::Open(const EditRigConfig& config, bool playout) {
    // Failures are reported with EXPECT and an explicit return, since gtest's ASSERT macros work
    // only in functions that return void.
    m_config = config;
    EXPECT_EQ(RegisterFileNodes(), STREAMS_OK);
    FreshDeckStart();
    MapComPorts(0, "");
    ExtResetForTests();
    Ext422Register();
    AddStreamsProtocolClass(kStreamsProtocolBrennock2, []() -> StreamsLib* { return new StreamsProtocolBrennock2; });

    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    // The deck notes the card's frame boundaries from the moment it is
    // attached: the clock runs in real time from the start.
    EXPECT_TRUE(sim.SetClockMode(SimClockMode::kRealTime));
    card = sim.AddCard("heron");
    EXPECT_NE(card, 0);
    if (card == 0) return false;
    SimInputConfig input;
    // The simulator takes the card's own format numbers, so the framework number has to be
    // translated first.
    input.format = uint32_t(QOVVideoFormatJux2::ToCard(config.videoFormat));
    EXPECT_TRUE(sim.SetInput(card, 1, input));

    StreamsDataDevice settings;
    // One rig runs in one direction only: the device is set up here for either playout or capture,
    // so the later call must be the matching OpenPlayback or OpenCapture.
    FillDeviceRecord(&settings, 0, kKey, playout ? kPlayoutDirection : kCaptureDirection, kFeatures,
                     config.pixelFormat, config.videoFormat);
    EXPECT_EQ(device.Set(&settings), STREAMS_OK);
    const int opened = device.OpenDevice(1);
    EXPECT_EQ(opened, STREAMS_OK);
    if (opened != STREAMS_OK) return false;
    StreamsDataControl setUp(StreamsDataControl::Command, kCommandStartDevice);
    EXPECT_EQ(device.Write(&setUp), STREAMS_OK);
    if (playout) {
        SimSinkConfig sink;
        // The default of 400 frames covers about 13 seconds at 29.97 fps; a longer playout needs
        // more if its pictures are to be judged.
        sink.keepFrames = config.keepFrames;
        EXPECT_TRUE(sim.ConfigureSink(card, 0, sink));
    }
    // The deck genlocks to the card's rate as it finds it when it attaches:
    // the card runs the format by now.
    VtrOptions options = vtr.Options();
    // Only the latency is replaced in the deck's current options, so the others keep their values.
    // The default of 2000000 ns is 2 ms.
    options.replyLatency = config.replyLatencyNs;
    vtr.SetOptions(options);
    vtr.InsertTape(config.tape);
    // Remembered so that the destructor detaches only a deck that was really attached.
    m_attached = vtr.AttachToCard(card, 1);
    EXPECT_TRUE(m_attached);
    if (!m_attached) return false;

    StreamsDataSerial port;
    port.SetType64(StreamsDataSerial::Card, 0);
    serial.Set(&port);
    const int serialOpened = serial.OpenDevice(StreamsDeviceFactory::kCardNodeFlag);
    EXPECT_EQ(serialOpened, STREAMS_OK);
    if (serialOpened != STREAMS_OK) return false;

    control = std::make_unique<StreamsControl>(StreamsControl::kSecondGeneration);
    control->SetConnection(&serial, 1);
    StreamsDataProtocolSetting protocol;
    // The time base comes from the video format but the drop-frame flag from the tape, so a config
    // must choose the two to agree: a k2997Drop tape needs a 29.97 format.
    protocol.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, Rate());
    protocol.SetType64(StreamsDataProtocolSetting::DropFrame, config.tape.format == VtrFormat::k2997Drop ? 1 : 0);
    control->Set(&protocol);
    const int controlOpened = control->Open();
    EXPECT_EQ(controlOpened, STREAMS_OK);
    if (controlOpened != STREAMS_OK) return false;
    const bool ready = WaitDeckReady(5000);
    EXPECT_TRUE(ready) << "the deck never read Ok";

    // Connected even when the deck never became ready; the return value tells the caller.
    edit.SetConnection(control.get(), EngineEdit::Connection::Deck);
    return ready;
}

bool EditRig::WaitDeckReady(int ms) {
    return Poll(
        [&] {
            // A fresh record for each try keeps a status from an earlier read from passing as the
            // current one.
            StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
            return control->Read(&status) == STREAMS_OK &&
                   status.GetTypeInt(StreamsDataControl::DeviceStatus) == kDeviceStatusOk;
        },
        ms);
}

StreamsDataMedia EditRig::ClipMedia() const {
    const QOVVideoFormat format(m_config.videoFormat);
    // The FourCC is fixed at 2vuy, which agrees with the default pixelFormat of 2 but doesn't
    // follow a config that changes it.
    StreamsDataMedia media = CaptureMedia(format.GetWidth(), format.GetHeight(), StreamsFourccCode("2vuy"),
                                          format.GetScanMode(), QOVAudioBase(48000, 4, kChannels, 0, 0, 1));
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, Rate());
    return media;
}

bool EditRig::OpenCapture(EngineCapture* engine) {
    // The rig takes ownership at once, so the caller must not delete the engine, even when opening
    // it fails.
    capture.reset(engine ? engine : new EngineCapture);
    capture->SetConnection(&device, EngineCapture::Connection::Device);
    // Both engines get the same description before the capture engine opens, so the files the edit
    // engine opens agree with what is captured.
    StreamsDataMedia media = ClipMedia();
    EXPECT_EQ(capture->Set(&media), STREAMS_OK);
    EXPECT_EQ(edit.Set(&media), STREAMS_OK);
    const int opened = capture->Open();
    EXPECT_EQ(opened, STREAMS_OK);
    edit.SetConnection(capture.get(), EngineEdit::Connection::Engine);
    return opened == STREAMS_OK;
}

bool EditRig::OpenPlayback(const std::string& path) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    bridgeClip.Set(&request);
    // The clip has to be open before the playback engine is connected to it. If it can't be
    // opened, no playback engine is made.
    const int clipOpened = bridgeClip.Open();
    EXPECT_EQ(clipOpened, STREAMS_OK);
    if (clipOpened != STREAMS_OK) return false;
    playback = std::make_unique<EnginePlayback>();
    playback->SetConnection(&device, EnginePlayback::Connection::Device);
    playback->SetConnection(&bridgeClip, EnginePlayback::Connection::Clip);
    const int opened = playback->Open();
    EXPECT_EQ(opened, STREAMS_OK);
    edit.SetConnection(playback.get(), EngineEdit::Connection::Engine);
    return opened == STREAMS_OK;
}

// Rate and drop-frame flag come from the config given to Open, so call this after Open. Tests can
// change single fields afterwards, before Run.
void EditRig::FillSettings(StreamsDataEdit* settings, int type, const std::string& folder) {
    settings->SetType64(EditSetting::ControlType, type);
    settings->SetType64(EditSetting::Preroll, 2);
    settings->SetType64(EditSetting::RateCode, Rate().GetFrameRateCode());
    settings->SetType64(EditSetting::DropFrame, m_config.tape.format == VtrFormat::k2997Drop ? 1 : 0);
    settings->SetTypeDouble(EditSetting::Offset, 0);
    // The record's default rehearses.
    settings->SetType64(EditSetting::Preview, 0);
    settings->SetTypePath(EditSetting::Folder, StreamsPath(folder.c_str()));
    settings->SetTypePath(EditSetting::Extension, StreamsPath("mov"));
}

bool EditRig::Run(StreamsDataEdit& settings, StreamsDataEdl& list, std::vector<int64_t> lines, int timeoutMs) {
    // Cleared before the start command, or the end message of an earlier run would make this one
    // look finished at once.
    starter.Reset(std::move(lines));
    EXPECT_EQ(edit.Set(&settings), STREAMS_OK);
    EXPECT_EQ(edit.Set(&list), STREAMS_OK);
    EXPECT_EQ(edit.Open(), STREAMS_OK);
    StreamsDataControl start(StreamsDataControl::Command, kCommandStartEdit);
    // The control record carries integers only, so the function and the starter travel as
    // addresses that EditStarter::Callback casts back.
    start.SetType64(StreamsDataControl::Callback, int64_t(reinterpret_cast<intptr_t>(&EditStarter::Callback)));
    start.SetType64(StreamsDataControl::CallbackContext, int64_t(reinterpret_cast<intptr_t>(&starter)));
    EXPECT_EQ(edit.Write(&start), STREAMS_OK);
    // The messages arrive on the edit engine's work thread, so this thread polls for the last one.
    // A failed run ends the wait too; callers look at the starter's messages to tell the two
    // apart.
    const bool ended = Poll([&] { return starter.Ended(); }, timeoutMs);
    EXPECT_TRUE(ended) << "the run did not end; status: " << StatusText();
    return ended;
}

uint64_t EditRig::TapeIndex(const char* label) {
    int h = 0, m = 0, s = 0, f = 0;
    char sep = ':';
    // The separator is read as any character, so "00:01:00;02" and "00:01:00:02" give the same
    // label. The tape's own format decides how it is counted, not the semicolon.
    std::sscanf(label, "%d:%d:%d%c%d", &h, &m, &s, &sep, &f);
    uint64_t index = 0;
    EXPECT_TRUE(vtr.IndexOf(VtrLabel{uint32_t(h), uint32_t(m), uint32_t(s), uint32_t(f)}, &index)) << label;
    return index;
}

std::string EditRig::Entry(int line) {
    StreamsDataEditStatus status;
    edit.Query(&status);
    StreamsPath text;
    status.QueryTypePathN(StreamsDataEditStatus::EntryTexts, text, line);
    char buffer[256] = {};
    // The buffer starts zeroed and holds 256 bytes, so entry texts are expected to be shorter than
    // that.
    text.Get(buffer, sizeof(buffer));
    return buffer;
}

std::string EditRig::StatusText() {
    StreamsDataEditStatus status;
    edit.Query(&status);
    char buffer[256] = {};
    status.GetTypePath(StreamsDataEditStatus::StatusText).Get(buffer, sizeof(buffer));
    return buffer;
}

// Uses a capture rig of its own on the one shared simulator, so call it before EditRig::Open and
// not while an EditRig is in use.
bool WriteCodedClip(const std::string& path, int videoFormat, int frames, uint32_t firstCode) {
    if (RegisterFileNodes() != STREAMS_OK) return false;
    SimCaptureRig rig;
    SimCaptureConfig config;
    config.videoFormat = videoFormat;
    config.pixelFormat = 2;
    config.clipFourcc = StreamsFourccCode("2vuy");
    config.firstCode = firstCode;
    // The clip is open and recording is armed before the input starts, so input frame 0 becomes
    // the file's first frame. With firstCode 1000 and 50 frames the file carries codes 1000 to
    // 1049.
    if (!rig.Open(config) || rig.OpenClip(path) != STREAMS_OK || rig.Record(frames) != STREAMS_OK ||
        !rig.StartInput())
        return false;
    const bool written = rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, frames, 20000);
    rig.Stop();
    // CloseClip stands first in the condition so that the file is closed even when the frames
    // didn't arrive within the 20 seconds.
    return rig.CloseClip() == STREAMS_OK && written;
}

int64_t FileTimecode(const std::string& path) {
    // The first stream with a timecode tag decides; a tag that can't be parsed gives -1 without
    // trying later streams.
    for (const ProbeSection& s : ProbeSections(Ffprobe(path, {"-show_streams"}), "STREAM")) {
        const std::string text = s.Get("TAG:timecode");
        if (text.empty()) continue;
        AVTimecode tc;
        // libavutil takes a semicolon before the frames as drop-frame: "00:01:00;02" gives 1800,
        // while "00:01:00:02" gives 1802.
        if (av_timecode_init_from_string(&tc, AVRational{30000, 1001}, text.c_str(), nullptr) < 0) return -1;
        return tc.start;
    }
    return -1;
}
