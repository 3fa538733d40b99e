// The layer's installed image components: decompressors for ProRes, DV,
// Motion JPEG and the Avid codes libavcodec decodes, compressors for the
// Avid codes it encodes and "raw ". Each sits in the list with the exact
// name, sub-type and manufacturer its codec carries, the pixel formats of
// its "cpix" resource, and a minimum size only where its codec has a single
// raster. Their settings dialogs answer the settings they were given.
//
// A test entry adds fake components behind the real ones and scripts the
// next dialogs' answers.
#include "codeclibs/qt/qtlayer.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <new>

namespace qtlayer {
namespace {

constexpr uint32_t C(const char (&text)[5]) { return QtCodeOf(text); }

const uint32_t kUyvy = C("2vuy");
const uint32_t kV210 = C("v210");
const uint32_t kB48r = C("b48r");

// Builds one list entry from its four-character code, which must hold at least four characters.
// Leaving out width and height gives a minimum size of 0 by 0. An empty format list also means the
// component has no "cpix" resource, as for "raw ".
Component Decoder(const char* subType, const char* name, uint32_t maker, Work work, AVCodecID id,
                  std::vector<uint32_t> formats, int16_t width = 0, int16_t height = 0) {
    uint32_t code = 0;
    // The first character ends up in the highest byte: "raw " becomes 0x72617720. The cast to
    // uint8_t keeps a negative char from spreading its sign bits over the characters already
    // shifted in.
    for (int n = 0; n < 4; ++n) code = code << 8 | uint8_t(subType[n]);
    // Braced initialisers run left to right, so formats.empty() is read before the vector is moved
    // from. Swapping those two members in Component would make the flag false for everything.
    return {{kQtDecompressorType, code, maker, 0, 0}, name, width, height, !formats.empty(), std::move(formats),
            false, work, id};
}

// An encoder is the decoder's entry with the type changed and a settings dialog added, so both
// carry the same name and codes and differ by type alone in a search.
Component Encoder(const char* subType, const char* name, uint32_t maker, Work work, AVCodecID id,
                  std::vector<uint32_t> formats) {
    Component c = Decoder(subType, name, maker, work, id, std::move(formats));
    c.description.type = kQtCompressorType;
    c.hasSettingsDialog = true;
    return c;
}

// Order matters twice: a search answers the first match, and a component's handle is its place
// here. Codes such as "AV1x" stand in the list once per type, so a lookup by sub-type alone finds
// the decompressor first, but for "raw " the compressor.
std::vector<Component> Installed() {
    const uint32_t apple = C("appl");
    const uint32_t avid = C("AVID");
    const Work codec = Work::Codec;
    return {
        Decoder("ap4h", "Apple ProRes 4444", apple, codec, AV_CODEC_ID_PRORES, {kUyvy, kV210}),
        Decoder("apch", "Apple ProRes 422 (HQ)", apple, codec, AV_CODEC_ID_PRORES, {kUyvy, kV210}),
        Decoder("apcn", "Apple ProRes 422", apple, codec, AV_CODEC_ID_PRORES, {kUyvy, kV210}),
        Decoder("apco", "Apple ProRes 422 (Proxy)", apple, codec, AV_CODEC_ID_PRORES, {kUyvy, kV210}),
        Decoder("apcs", "Apple ProRes 422 (LT)", apple, codec, AV_CODEC_ID_PRORES, {kUyvy, kV210}),
        Decoder("dvc ", "DV/DVCPRO - NTSC", apple, codec, AV_CODEC_ID_DVVIDEO, {kUyvy}, 720, 480),
        Decoder("dvcp", "DV - PAL", apple, codec, AV_CODEC_ID_DVVIDEO, {kUyvy}, 720, 576),
        Decoder("dvpp", "DVCPRO - PAL", apple, codec, AV_CODEC_ID_DVVIDEO, {kUyvy}, 720, 576),
        Decoder("jpeg", "Photo - JPEG", apple, codec, AV_CODEC_ID_MJPEG, {kUyvy}),
        Decoder("mjpa", "Motion JPEG A", apple, codec, AV_CODEC_ID_MJPEG, {kUyvy}),
        Decoder("mjpb", "Motion JPEG B", apple, codec, AV_CODEC_ID_MJPEGB, {kUyvy}),
        Decoder("avr ", "Motion JPEG AVR", apple, codec, AV_CODEC_ID_MJPEG, {kUyvy}),
        Decoder("dmb1", "Motion JPEG OpenDML", apple, codec, AV_CODEC_ID_MJPEG, {kUyvy}),
        Decoder("AV1x", "Avid 1:1x", avid, Work::Packed, AV_CODEC_ID_NONE, {kUyvy}),
        Decoder("AVDJ", "Avid Meridien Compressed", avid, codec, AV_CODEC_ID_MJPEG, {kUyvy}),
        Decoder("AVUI", "Avid Meridien Uncompressed", avid, codec, AV_CODEC_ID_AVUI, {kUyvy}),
        Decoder("AVd1", "Avid DV100 Codec", avid, codec, AV_CODEC_ID_DVVIDEO, {kUyvy}),
        Decoder("AVdv", "Avid DV Codec", avid, codec, AV_CODEC_ID_DVVIDEO, {kUyvy}),
        Decoder("AVin", "Avid AVCIntra Decoder", avid, codec, AV_CODEC_ID_H264, {kUyvy}),
        Decoder("AVmp", "Avid MPEG2 50 mbit", avid, codec, AV_CODEC_ID_MPEG2VIDEO, {kUyvy}),
        Decoder("AVrp", "Avid RGBPacked Codec", avid, codec, AV_CODEC_ID_AVRP, {kB48r}),
        Decoder("AVup", "Avid Packed Codec", avid, Work::Packed, AV_CODEC_ID_NONE, {kUyvy}),
        Encoder("AV1x", "Avid 1:1x", avid, Work::Packed, AV_CODEC_ID_NONE, {kUyvy}),
        Encoder("AVDJ", "Avid Meridien Compressed", avid, codec, AV_CODEC_ID_MJPEG, {kUyvy}),
        Encoder("AVUI", "Avid Meridien Uncompressed", avid, codec, AV_CODEC_ID_AVUI, {kUyvy}),
        Encoder("AVd1", "Avid DV100 Codec", avid, codec, AV_CODEC_ID_DVVIDEO, {kUyvy}),
        Encoder("AVdv", "Avid DV Codec", avid, codec, AV_CODEC_ID_DVVIDEO, {kUyvy}),
        Encoder("AVrp", "Avid RGBPacked Codec", avid, codec, AV_CODEC_ID_AVRP, {kB48r}),
        Encoder("AVup", "Avid Packed Codec", avid, Work::Packed, AV_CODEC_ID_NONE, {kUyvy}),
        Encoder("raw ", "None", apple, Work::Raw, AV_CODEC_ID_NONE, {}),
        Decoder("raw ", "None", apple, Work::Raw, AV_CODEC_ID_NONE, {}),
    };
}

// A scripted dialog answer; without settings the dialog echoes its input.
struct DialogAnswer {
    int32_t result;
    // Tells an answer with empty settings apart from one that echoes what the dialog was given.
    bool hasSettings;
    std::vector<uint8_t> settings;
};

// Not recursive: ComponentOf and FindComponent take it themselves, so neither may be called while
// it is held.
std::mutex g_lock;  // guards the list and the scripted answers
// Built on the first call, so it is complete even when that call comes during static
// initialisation. Adding a fake may move the elements, so references into the list must not
// outlive the lock.
std::vector<Component>& Components() {
    static std::vector<Component> list = Installed();
    return list;
}
// Counted during static initialisation. The fakes come after these entries, so cutting the list
// back to this size removes them and nothing else.
const size_t kInstalledCount = Components().size();
std::deque<DialogAnswer> g_answers;

// Handles name a component by its place in the list, from 1.
size_t IndexOf(QtComponent component) { return reinterpret_cast<uintptr_t>(component); }
// Takes an index from 0 while IndexOf gives back the place from 1, so the two are not exact
// inverses. The offset keeps the null handle free to mean no component.
QtComponent HandleOf(size_t index) { return reinterpret_cast<QtComponent>(uintptr_t(index + 1)); }

// A zero in the wanted description matches anything. The description's last two fields are not
// compared.
bool Matches(const QtComponentDescription& want, const QtComponentDescription& have) {
    return (want.type == 0 || want.type == have.type) && (want.subType == 0 || want.subType == have.subType) &&
           (want.manufacturer == 0 || want.manufacturer == have.manufacturer);
}

}  // namespace

// Copies the entry out under the lock, so the caller's component stays valid when the list later
// grows or shrinks.
bool ComponentOf(QtComponent component, Component* out) {
    std::lock_guard<std::mutex> hold(g_lock);
    const size_t n = IndexOf(component);
    // A null handle gives 0 and is refused. With 31 installed components, handle 32 names the
    // first fake and fails again once the fakes are removed.
    if (n == 0 || n > Components().size()) return false;
    *out = Components()[n - 1];
    return true;
}

// Answers the first match in list order, so an installed component wins over a fake with the same
// codes. A zero argument matches anything; no match gives null.
QtComponent FindComponent(uint32_t type, uint32_t subType, uint32_t manufacturer) {
    std::lock_guard<std::mutex> hold(g_lock);
    const QtComponentDescription want = {type, subType, manufacturer, 0, 0};
    for (size_t n = 0; n < Components().size(); ++n) {
        if (Matches(want, Components()[n].description)) return HandleOf(n);
    }
    return nullptr;
}

bool TakesSize(const Component& c, int width, int height) {
    // The upper limit also keeps MaxSize within 32 bits: 8192 x 8192 pixels at 8 bytes plus 65536
    // is 536936448.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
    // Of the installed components, just the compressors other than "raw " go on to the raster
    // rules below.
    if (c.description.type == kQtDecompressorType || c.work == Work::Fake || c.work == Work::Raw) return true;
    // Two "2vuy" pixels share four bytes, so an odd width would split a pair.
    if (c.work == Work::Packed) return width % 2 == 0;
    switch (c.id) {
    case AV_CODEC_ID_DVVIDEO:
        // DV: standard definition; DV100 its three horizontally reduced
        // rasters.
        if (c.description.subType == C("AVd1")) {
            return (width == 960 && height == 720) || ((width == 1280 || width == 1440) && height == 1080);
        }
        // OpenEncoder and MaxSize choose the DV pixel format by these same heights; a raster added
        // here needs a matching choice in both.
        return width == 720 && (height == 480 || height == 576);
    case AV_CODEC_ID_AVUI: return width == 720 && (height == 486 || height == 576);
    // The encoder is opened with 4:2:2 pictures, whose chroma planes are half as wide.
    case AV_CODEC_ID_MJPEG: return width % 2 == 0;
    default: return true;
    }
}

}  // namespace qtlayer

using namespace qtlayer;

// An instance: its component, and the settings its dialog last answered.
struct QtInstanceRecord {
    // A copy, so an open instance keeps working after its entry has left the list.
    Component component;
    // Empty until a dialog ends with kQtOk.
    std::vector<uint8_t> settings;
};

CODECLIB_EXPORT QtComponent StreamsQtFindNextComponent(QtComponent after, const QtComponentDescription* looking) {
    if (!looking) return nullptr;
    std::lock_guard<std::mutex> hold(g_lock);
    const std::vector<Component>& list = Components();
    // The place of "after" counted from 1 is the index from 0 of the entry behind it, so no
    // addition is needed. Handle 22, the last Avid decoder, resumes at index 22, the "AV1x"
    // encoder; null starts at 0.
    for (size_t n = IndexOf(after); n < list.size(); ++n) {
        if (Matches(*looking, list[n].description)) return HandleOf(n);
    }
    return nullptr;
}

CODECLIB_EXPORT int32_t StreamsQtGetComponentDescription(QtComponent component, QtComponentDescription* out) {
    Component c;
    // An unknown handle answers kQtBadParam here, where opening it answers kQtNoComponent.
    if (!out || !ComponentOf(component, &c)) return kQtBadParam;
    *out = c.description;
    return kQtOk;
}

// The caller owns the instance and gives it back through StreamsQtCloseComponent. After any
// failure past the null check, *out is null.
CODECLIB_EXPORT int32_t StreamsQtOpenComponent(QtComponent component, QtInstance* out) {
    if (!out) return kQtBadParam;
    *out = nullptr;
    Component c;
    if (!ComponentOf(component, &c)) return kQtNoComponent;
    QtInstance instance = new (std::nothrow) QtInstanceRecord{c, {}};
    if (!instance) return kQtNoMemory;
    *out = instance;
    return kQtOk;
}

CODECLIB_EXPORT int32_t StreamsQtCloseComponent(QtInstance instance) {
    if (!instance) return kQtBadParam;
    delete instance;
    return kQtOk;
}

// The resource answered is a new handle the caller disposes.
CODECLIB_EXPORT int32_t StreamsQtGetComponentResource(QtComponent component, uint32_t type, int16_t id,
                                                       QtHandle* out) {
    if (!out) return kQtBadParam;
    *out = nullptr;
    Component c;
    if (!ComponentOf(component, &c)) return kQtNoComponent;
    // A component without a format list answers the same code as an unknown resource. A fake added
    // with a count of 0 does have the resource, as a handle of no bytes.
    if (type != kQtPixelFormatsResource || id != kQtPixelFormatsResourceId || !c.hasPixelFormats) {
        return kQtNoComponent;
    }
    QtHandle h = new (std::nothrow) QtHandleRecord;
    if (!h) return kQtNoMemory;
    // Stored as the codes' bytes, first character first.
    for (uint32_t f : c.pixelFormats) {
        // Shifting makes the byte order independent of the host: "2vuy" is stored as 32 76 75 79
        // in hexadecimal.
        for (int shift = 24; shift >= 0; shift -= 8) h->bytes.push_back(uint8_t(f >> shift));
    }
    *out = h;
    return kQtOk;
}

CODECLIB_EXPORT int32_t StreamsQtGetCodecInfo(QtCodecInfo* info, uint32_t codecType, QtComponent component) {
    if (!info) return kQtBadParam;
    Component c;
    // The handle alone is not enough: the code must be the component's own sub-type. On failure
    // info is left as it was.
    if (!ComponentOf(component, &c) || c.description.subType != codecType) return kQtNoComponent;
    std::memset(info, 0, sizeof *info);
    // The name is a length byte followed by at most 31 characters, with the rest zero from the
    // memset. "Apple ProRes 4444" stores 17 and then its 17 characters.
    const size_t length = c.name.size() < 31 ? c.name.size() : 31;
    info->name[0] = uint8_t(length);
    std::memcpy(info->name + 1, c.name.data(), length);
    info->minimumWidth = c.minimumWidth;
    info->minimumHeight = c.minimumHeight;
    return kQtOk;
}

CODECLIB_EXPORT int32_t StreamsQtComponentCanDo(QtInstance instance, int16_t request) {
    if (!instance) return 0;
    return (request == kQtRequestSettingsDialog || request == kQtRequestGetSettings) &&
           instance->component.hasSettingsDialog;
}

// The first argument carries a settings handle for both requests: the dialog reads it, and
// kQtRequestGetSettings replaces its bytes. A caller therefore needs a second call to learn what
// the dialog answered.
CODECLIB_EXPORT int32_t StreamsQtCallComponent(QtInstance instance, int16_t request, intptr_t first, intptr_t) {
    if (!instance) return kQtBadParam;
    if (!StreamsQtComponentCanDo(instance, request)) return kQtBadSelector;
    QtHandle settings = reinterpret_cast<QtHandle>(first);
    if (!settings) return kQtBadParam;
    if (request == kQtRequestGetSettings) {
        settings->bytes = instance->settings;
        return kQtOk;
    }
    // With nothing scripted, the dialog succeeds and echoes its input.
    DialogAnswer answer = {kQtOk, false, {}};
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_answers.empty()) {
            answer = g_answers.front();
            g_answers.pop_front();
        }
    }
    // Any result but kQtOk leaves the instance's earlier settings in place, as a cancelled dialog
    // would.
    if (answer.result == kQtOk) instance->settings = answer.hasSettings ? answer.settings : settings->bytes;
    return answer.result;
}

// Tests: adds a fake component behind the installed ones; formatCount -1
// gives it no "cpix" resource. A null name removes every fake and every
// scripted answer. Answers how many components are installed.
CODECLIB_EXPORT int32_t StreamsQtTestAddComponent(uint32_t type, uint32_t subType, uint32_t manufacturer,
                                                  const char* name, int16_t minimumWidth, int16_t minimumHeight,
                                                  const uint32_t* formats, int32_t formatCount,
                                                  int32_t settingsDialog) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<Component>& list = Components();
    if (!name) {
        // Handles to the fakes stop resolving here, while instances already opened on them keep
        // their copies.
        list.resize(kInstalledCount);
        g_answers.clear();
        return int32_t(list.size());
    }
    // A count of 0 gives an empty format list, which ListsFormat matches to no format; a negative
    // count gives none, which it takes as the default format alone.
    Component c = {{type, subType, manufacturer, 0, 0}, name, minimumWidth, minimumHeight, formatCount >= 0, {},
                   settingsDialog != 0, Work::Fake, AV_CODEC_ID_NONE};
    for (int32_t n = 0; formats && n < formatCount; ++n) c.pixelFormats.push_back(formats[n]);
    list.push_back(std::move(c));
    return int32_t(list.size());
}

// Tests: the answer of the next settings dialog not yet scripted, and the
// settings it gives back (a negative size: the settings it was given).
CODECLIB_EXPORT void StreamsQtTestNextDialog(int32_t result, const void* settings, int32_t size) {
    // The sign of size decides, not the pointer: a size of 0, or a null pointer with a positive
    // size, answers empty settings instead of an echo.
    DialogAnswer answer = {result, size >= 0, {}};
    if (settings && size > 0) {
        const uint8_t* bytes = static_cast<const uint8_t*>(settings);
        answer.settings.assign(bytes, bytes + size);
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_answers.push_back(std::move(answer));
}
