#include "bench/engine/simcarddevice.h"

#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"

SimCardId OpenSimulatedCard(StreamsDevice2Jux2* device, int direction, int pixelFormat, int videoFormat,
                            bool noSignal) {
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    sim.SetClockMode(SimClockMode::kManual);
    const SimCardId card = sim.AddCard("heron");
    if (card == 0) return 0;
    if (noSignal) sim.SetNoSignal(card, 1);
    StreamsDataDevice settings;
    settings.SetType64(1, 0);
    settings.SetType64(3, 0x5A6F526F);
    settings.SetType64(4, direction);
    settings.SetType64(5, 1 | 4 | 8);
    settings.SetType64(6, pixelFormat);
    settings.SetType64(7, videoFormat);
    if (device->Set(&settings) != STREAMS_OK || device->OpenDevice(1) != STREAMS_OK) return 0;
    StreamsDataControl setup(1, kCommandStartDevice);
    return device->Write(&setup) == STREAMS_OK ? card : 0;
}
