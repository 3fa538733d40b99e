/*
 * Replaces whatever the process-wide simulator held with a single card, then configures, opens and
 * starts a device node on it, giving up at the first step that reports failure.
 */
#include "bench/engine/simcarddevice.h"

#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"

SimCardId OpenSimulatedCard(StreamsDevice2Jux2* device, int direction, int pixelFormat, int videoFormat,
                            bool noSignal, const char* preset) {
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    sim.SetClockMode(SimClockMode::kManual);
    const SimCardId card = sim.AddCard(preset);
    if (card == 0) return 0;
    // Set before the node opens, so it meets a dark input from the start.
    if (noSignal) sim.SetNoSignal(card, 1);
    StreamsDataDevice settings;
    settings.SetType64(StreamsDataDevice::Board, 0);
    settings.SetType64(StreamsDataDevice::AppKey, 0x5A6F526F);
    settings.SetType64(StreamsDataDevice::Direction, direction);
    settings.SetType64(StreamsDataDevice::Features, 1 | 4 | 8);
    settings.SetType64(StreamsDataDevice::PixelFormat, pixelFormat);
    settings.SetType64(StreamsDataDevice::VideoFormat, videoFormat);
    if (device->Set(&settings) != STREAMS_OK || device->OpenDevice(1) != STREAMS_OK) return 0;
    // The start command travels as a control record through Write, after the open.
    StreamsDataControl setup(StreamsDataControl::Command, kCommandStartDevice);
    return device->Write(&setup) == STREAMS_OK ? card : 0;
}
