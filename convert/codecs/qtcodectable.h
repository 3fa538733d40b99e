// The QuickTime codec node's tables: the 50 image components it knows
// (a component takes part only when its type, name, sub-type and
// manufacturer equal a row's, the name compared without regard to case),
// the codes that never take part in an entry, and the Avid codes whose
// decoding builds its own image description.
#pragma once

#include <cstdint>

struct QtKnownCodec {
    uint32_t type;
    const char* name;
    uint32_t subType;
    uint32_t manufacturer;
};

constexpr int kQtKnownCodecCount = 50;
extern const QtKnownCodec kQtKnownCodecs[kQtKnownCodecCount];

bool IsKnownQtCodec(uint32_t type, const char* name, uint32_t subType, uint32_t manufacturer);

// "yuvx", "myuv", "syv9" and "R10k".
bool IsExcludedQtCode(uint32_t code);

// What a decode's own description of an Avid code carries.
enum QtAvidDescriptionFlag : uint32_t {
    kQtAvidClr = 0x02,     // an "ACLR" extension
    kQtAvidPrg = 0x04,     // an "APRG" extension
    kQtAvidRes = 0x08,     // an "ARES" extension
    kQtAvidVendor = 0x20,  // Avid's vendor, version and depth
};
// The flags of an Avid code; 0 for another code.
uint32_t QtAvidDescriptionFlags(uint32_t code);
