// The configuration of one simulated card: identity, model values, inputs,
// bitfile data and the reset values of the registers the driver keeps.
#pragma once

#include "driver/sim/simlayout.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DriverGuid;

// One SMPTE 291 ancillary packet in the VANC lines of the input (in the
// luma samples from the first pixel on: 10-bit words with parity in
// "v210", their low eight bits in "2vuy").
struct SimAncConfig {
    bool enabled = false;
    uint32_t line = 0;  // VANC line, 0 the first
    uint8_t did = 0x61;
    uint8_t sdid = 0x01;
    std::vector<uint8_t> payload = TestCaption();

    // The bytes of "TEST CAPTION".
    static std::vector<uint8_t> TestCaption();

    bool operator==(const SimAncConfig& o) const {
        return enabled == o.enabled && line == o.line && did == o.did && sdid == o.sdid &&
               payload == o.payload;
    }
};

// One video input and the signal it carries.
struct SimInputConfig {
    uint32_t format = 0;  // card video-format number; 0 = no signal
    bool levelB = false;  // a 3G level-B signal (register 232)
    // RP 188 timecode: the count of the first frame after the input was
    // set, one more each frame (01:00:00;00 at 29.97 drop frame).
    bool timecode = true;
    uint32_t timecodeStart = 107892;
    bool dropFrame = true;  // counts drop frame where the rate is 29.97 or 59.94
    // The frame-number code of the first frame after the input was set.
    uint32_t firstFrame = 0;
    // Audio samples carry their index's low byte (see SimToneSample).
    bool audioCounter = false;
    SimAncConfig anc;
};

// What the card's bitfile header says about the loaded design.
struct SimBitfileInfo {
    std::string designName = "simcard_top;UserID=0XFFFFFFFF";
    std::string partName = "7k325tffg900";
    std::string date = "2015/01/02";
    std::string time = "12:34:56";
    uint32_t dataLength = 11443612;
    uint32_t designNumber = 1;  // reported by request 17 until a bitfile switch
};

struct SimCardConfig {
    SimCardConfig() { inputs[0].format = 2; }

    uint32_t boardType = 256;      // 2, 4, 8 or 256
    uint32_t deviceId = 0x10266400;
    uint64_t serial = 0;           // 0: 0x0000000100000001 + the card's index
    uint32_t daughterBoard = 0;    // 0, or 0xDB01 to 0xDB09, 0xDB10, 0xDB11
    uint32_t memoryUnits = 32;     // frame memory in 8 MiB units
    // How the memory divides into frame slots by geometry and frame-buffer
    // format (see simlayout.h).
    SimFrameCountRule frameCountRule = SimFrameCountRule::kVanc;
    uint32_t defaultAudioChannels = 8;  // 6, 8 or 16
    bool aesInput = true;
    bool hasSerialPort = true;
    bool variableFrameSize = false;  // channel registers reset with bit 29
    bool quad = false;               // four-quadrant formats
    // Register 232: while input 2 carries a signal this model's firmware
    // sets bit 0 beside bit 1 (the card SDK counts input 2 of these models
    // only with both).
    bool input2SetsBit0 = true;
    // Input 1 carries 1080i29.97 (format 2), input 2 nothing.
    SimInputConfig inputs[2];
    // The bitfile header lives in flash (registers 58, 59, 61); otherwise the
    // flash reads erased and request 17 is the way to the bitfile data.
    bool flashBitfile = true;
    // The 256 flash bytes; empty: made from `bitfile` (SimMakeFlashImage).
    std::vector<uint8_t> flashImage;
    SimBitfileInfo bitfile;
    // Reset values of the driver's registers (10000 and up) that a
    // configuration sets; every other one resets to 0.
    std::map<uint32_t, uint32_t> virtualRegisters = {
        {10002, 0x2000}, {10100, 0}, {10121, 1}, {10169, 1}, {10269, 1},
        {10270, 0},      {10367, 0}, {10260, 0},
    };
    // Refuse requests a card would not be sent (see simsystem.h).
    bool strict = true;

    // The model values of a device ID on top of the defaults: audio channel
    // count, frame memory (16 units where the model table has none) and its
    // frame-count rule, flash bitfile, variable frame size, quad, input
    // flags.
    static SimCardConfig ForModel(uint32_t deviceId, uint32_t boardType);
    // "heron", "crest", "oem" or "brio"; false for any other name.
    static bool Preset(const std::string& name, SimCardConfig* config);
};

// The property-set identifier (interface class) of a board type.
bool SimBoardTypeGuid(uint32_t boardType, DriverGuid* guid);

// The 256-byte flash image of a bitfile: the bitstream header and the sync
// word. False when the header does not fit.
bool SimMakeFlashImage(const SimBitfileInfo& info, std::vector<uint8_t>* image);
// The same image with the design-name length claiming more than the flash
// holds.
bool SimMakeCorruptFlashImage(const SimBitfileInfo& info, std::vector<uint8_t>* image);
// The 1028-byte bitfile-information record of request 17.
std::vector<uint8_t> SimMakeBitfileRecord(const SimBitfileInfo& info, uint32_t designNumber);
