// What the simulated card derives from its format registers: the interrupt
// rate, the field structure and the raster; and the card's video-format
// numbers as register values, for the inputs.
#pragma once

#include <cstdint>

struct SimVideoTiming {
    // False for an undefined standard or a rate the standard does not
    // define: such a card raises no vertical interrupts.
    bool valid = false;
    uint32_t standard = 0;   // register 0 bits 7-9
    uint32_t geometry = 0;   // register 0 bits 3-6
    uint32_t rateCode = 0;   // register 0 bits 0-2 and 22
    bool bit15 = false;      // register 0 bit 15
    bool quad = false;       // register 267 bit 3
    uint32_t fieldsPerFrame = 0;  // 1 progressive, 2 interlaced or segmented frame
    // Frames per second as an exact fraction.
    uint64_t frameRateNum = 0;
    uint64_t frameRateDen = 1;
    // Raster of one frame: active picture, and VANC lines above it.
    uint32_t width = 0;
    uint32_t lines = 0;
    uint32_t vancLines = 0;

    // Interrupts per second = frameRateNum * fieldsPerFrame / frameRateDen.
    uint64_t InterruptRateNum() const { return frameRateNum * fieldsPerFrame; }
    uint64_t InterruptRateDen() const { return frameRateDen; }
    // Same interrupt schedule (validity, rate and field structure).
    bool SameSchedule(const SimVideoTiming& other) const;
};

// From register 0 and register 267.
SimVideoTiming SimDeriveTiming(uint32_t reg0, uint32_t reg267);

// One row of the card's video-format table.
struct SimFormatRow {
    uint32_t standard;
    uint32_t geometry;  // 16 and 17 are the four-quadrant forms of 0 and 10
    uint32_t rateCode;
    uint32_t bit15;
    uint32_t formatMode;  // the value of virtual register 10260
};

// False for a number that names no format (0 included).
bool SimLookupFormat(uint32_t format, SimFormatRow* row);

// Register 0 and register 267 bit 3 as a card set to that format has them.
bool SimFormatRegisters(uint32_t format, uint32_t* reg0, bool* quad);

// The input-status bits of register 22 for a signal of that format on input
// 1 or 2 (0 for no signal or an unknown format).
uint32_t SimInputStatusBits(uint32_t format, int input);
