// What the card SDK knows about each card model, keyed by the 32-bit device
// ID the card reports in register 50.
//
// All of it is constant data: nothing here touches a card. The answers come
// from one table with a row per model (devicefeatures.cpp); the per-format
// tables that do not depend on the model are in card/formattables.h.
#pragma once

#include <cstdint>

// Device IDs of the known models, for the code that treats a model specially.
namespace CJUX2DeviceID {
enum : uint32_t {
    OemMarl = 0x00000000,
    VeskLark = 0x10111900,
    OemPellA = 0x10113800,
    OemPellAX = 0x10113801,
    OemPellB = 0x10114400,
    VeskWren = 0x10120900,
    VeskWrenDuo = 0x10120901,
    OemPellC = 0x10128600,
    OemRookB = 0x10133700,
    OemRookA = 0x10133900,
    OemRookAX = 0x10133901,
    OemRookD = 0x10148300,
    OemRookC = 0x10152100,
    OemMarlDuo = 0x10156100,
    OemPellD = 0x10160100,
    OemMarlDuoP = 0x10160200,
    VeskBrio = 0x10174700,
    VeskCalder = 0x10182800,
    VeskCalderDuo = 0x10182801,
    VeskDunlin = 0x10183400,
    VeskEgret = 0x10184500,
    VeskFulmar = 0x10196500,
    // Two IDs answer "VESK Gannet"; only the second one is in the timing group.
    VeskGannetAlt = 0x10203000,
    QuillonA = 0x10207701,
    VeskGannet = 0x10212300,
    VeskGannetDuo = 0x10212304,
    TarnAlba = 0x10224000,
    Dunmore = 0x10244100,
    SalixAsh = 0x10244800,
    VeskHeron = 0x10266400,
    VeskHeronPlus = 0x10266401,
    VeskHeronDesk = 0x10266402,
    VeskTarnSwift = 0x10280300,
    SalixBirch = 0x10293000,
    VeskIbis = 0x10294700,
    SalixCedar = 0x10294900,
    QuillonB = 0x10301200,
    VeskIbisArray = 0x10322950,
    DunmorePocket = 0x10327200,
    VeskJacana = 0x10352300,
    DunmoreShelf = 0x10355900,
    TarnBolt = 0x10378800,
    SalixDogwood = 0x10402100,
    Wicket = 0x10416000,
    TarnCrest = 0x10478300,
    TarnCrestMorph = 0x10478350,
    VeskKestrel = 0x10518400,
    VeskKestrelMorph = 0x10518450,
    // What GetDeviceID answers when register 50 could not be read.
    NotFound = 0xFFFFFFFF,
};
}  // namespace CJUX2DeviceID

// Groups of models that the card object and the device nodes treat alike.
enum CJUX2ModelGroup : uint32_t {
    kJUX2GroupTiming = 1u << 0,             // timing offsets add to the default
    kJUX2GroupDualInput = 1u << 1,          // two inputs, level flags in register 232
    kJUX2GroupQuad = 1u << 2,               // four-quadrant pictures, quad-frame flag
    kJUX2GroupVariableFrameSize = 1u << 3,  // frame-size code in the channel register
    kJUX2GroupFlashBitfile = 1u << 4,       // bitfile header read from flash
};

// The model name, ending in one blank as the device descriptions show it;
// "BOARD NOT FOUND " for NotFound and "Unknown " for any other unknown ID.
const char* CJUX2GetModelName(uint32_t deviceId);

bool CJUX2IsModelInGroup(uint32_t deviceId, CJUX2ModelGroup group);

// Whether the model can show a video format / use a frame-buffer format
// (card numbering, card/formattables.h). Unknown models support nothing.
bool CJUX2CanDoVideoFormat(uint32_t deviceId, int videoFormat);
bool CJUX2CanDoFrameBufferFormat(uint32_t deviceId, int frameBufferFormat);

// 0 for every model without a value of its own.
int CJUX2GetDefaultAudioChannels(uint32_t deviceId);
int CJUX2GetFrameBufferMemoryUnits(uint32_t deviceId);
// How many registers, from 0 up, a bitfile switch saves and restores.
int CJUX2GetPreservedRegisterCount(uint32_t deviceId);

// How many frames of the given frame geometry (register 0 bits 3-6) and
// frame-buffer format fit in the model's frame-buffer memory.
int CJUX2GetFrameCount(uint32_t deviceId, int geometry, int frameBufferFormat);
