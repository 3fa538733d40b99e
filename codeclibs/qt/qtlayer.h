// What the parts of the QuickTime layer share: the records behind its
// opaque handles, and its installed components. The image-codec side
// (components, offscreen worlds, image sequences) is in these files, the
// movie side in qtmovie.cpp.
#pragma once

#include "codeclibs/common/avpicture.h"
#include "streams/dynlib/qtlayout.h"

#include <cstdint>
#include <string>
#include <vector>

// A block of bytes that can change its size.
struct QtHandleRecord {
    std::vector<uint8_t> bytes;
};

// An offscreen world on a caller's pixel buffer.
struct QtOffscreenRecord {
    uint32_t pixelFormat;
    QtRect bounds;
    uint8_t* pixels;
    int32_t rowBytes;
};

namespace qtlayer {

// How a component turns its frames into pictures and back.
enum class Work {
    Fake,     // a test's: answers the queries, codes nothing
    Codec,    // libavcodec's coder of the component's id
    Packed,   // "2vuy" rows as they are
    Raw,      // the pixel buffer's bytes as they are
};

struct Component {
    QtComponentDescription description;
    std::string name;
    int16_t minimumWidth;
    int16_t minimumHeight;
    bool hasPixelFormats;  // a "cpix" resource
    std::vector<uint32_t> pixelFormats;
    bool hasSettingsDialog;
    Work work;
    AVCodecID id;
};

// A copy of the component a handle names; false for no such component.
bool ComponentOf(QtComponent component, Component* out);
// The first component of that type and sub-type (any manufacturer when
// it is 0); null when none.
QtComponent FindComponent(uint32_t type, uint32_t subType, uint32_t manufacturer);

// Whether a coder of that component takes a picture of that size.
bool TakesSize(const Component& c, int width, int height);

// The handle's bytes, or null for a null handle.
inline std::vector<uint8_t>* BytesOf(QtHandle h) { return h ? &h->bytes : nullptr; }

}  // namespace qtlayer
