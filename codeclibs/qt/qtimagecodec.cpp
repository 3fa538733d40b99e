// The QuickTime layer's image compression: offscreen worlds on a caller's
// pixel buffer, compression and decompression sequences between such a
// world and coded frames, and image descriptions with their extensions.
// A sequence keeps its libavcodec coder for every frame it runs.
#include "codeclibs/qt/qtlayer.h"
#include "system/byteorder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <atomic>
#include <cstring>
#include <new>

using namespace qtlayer;

namespace {

constexpr uint32_t C(const char (&text)[5]) { return QtCodeOf(text); }

// Goes up in NewSequence and is not lowered when a sequence ends. A begin that fails later, when
// its coder does not open, has already been counted.
std::atomic<int32_t> g_sequences{0};

// The pixel formats an offscreen world can have.
struct PixelFormat {
    uint32_t code;
    AVPixelFormat format;
    // For "2vuy" this is an average: four bytes hold two pixels.
    int bytesPerPixel;
};
// The default format and "ARGB" share one layout but remain separate codes, because ListsFormat
// compares codes and not layouts.
const PixelFormat kPixelFormats[] = {
    {C("2vuy"), AV_PIX_FMT_UYVY422, 2},
    {C("b48r"), AV_PIX_FMT_RGB48LE, 6},
    {kQtDefaultPixelFormat, AV_PIX_FMT_ARGB, 4},
    {C("ARGB"), AV_PIX_FMT_ARGB, 4},
    {C("BGRA"), AV_PIX_FMT_BGRA, 4},
};

// Null for a code outside the table. StreamsQtNewOffscreen refuses such a code, and the later
// lookups on a world's format rely on that and use the result unchecked.
const PixelFormat* PixelFormatOf(uint32_t code) {
    for (const PixelFormat& f : kPixelFormats) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

int Width(const QtRect& r) { return r.right - r.left; }
int Height(const QtRect& r) { return r.bottom - r.top; }

bool ListsFormat(const Component& c, uint32_t code) {
    // A component without a "cpix" list takes the default format alone. "raw " is such a
    // component, which is why MaxSize can count four bytes a pixel for it.
    if (!c.hasPixelFormats) return code == kQtDefaultPixelFormat;
    for (uint32_t f : c.pixelFormats) {
        if (f == code) return true;
    }
    return false;
}

// Avid atoms of a description's extensions: what libavcodec's Avid coders
// take as their extra data.
std::vector<uint8_t> AvidAtoms(const std::vector<uint8_t>& description) {
    std::vector<uint8_t> atoms;
    // The extensions start right behind the fixed part of the description.
    size_t at = sizeof(QtImageDescription);
    // Each atom opens with a big-endian size, which counts its own eight header bytes, and a type.
    // Fewer than eight bytes left over cannot be an atom and are ignored.
    while (at + 8 <= description.size()) {
        const uint8_t* a = description.data() + at;
        const uint32_t size = LoadBe32(a);
        // A size below 8 could leave the walk standing still, and one past the end would read
        // outside the buffer. Either ends the walk, and the atoms found before it are kept.
        if (size < 8 || size > description.size() - at) break;
        const uint32_t type = LoadBe32(a + 4);
        if (type == C("ACLR") || type == C("APRG") || type == C("ARES") || type == C("AVUI")) {
            // The header is copied along with the contents, since the coder finds its atoms by it.
            atoms.insert(atoms.end(), a, a + size);
        }
        at += size;
    }
    return atoms;
}

}  // namespace

// State kept from begin to end of a sequence. Deleting it is the whole clean-up, also for a begin
// that fails halfway, so whatever is added here must be freed by the destructor.
struct QtSequenceRecord {
    bool compress = false;
    Component component;
    // Borrowed, so the world must outlive the sequence. Its pixels are looked up at each frame,
    // which lets StreamsQtSetOffscreenPixels redirect a running sequence. Null when compressing,
    // where each call names its own source.
    QtOffscreen world = nullptr;  // decompression: the destination
    // Size and format are fixed at the begin; the coder was opened for this size, so frames are
    // held to it.
    int width = 0;
    int height = 0;
    uint32_t pixelFormat = 0;
    // Null for packed and raw work, which copies rows without a coder.
    AVCodecContext* context = nullptr;
    codeclib::Pictures pictures;
    // Made at the first picture that needs libswscale, and kept for the following ones.
    SwsContext* scaler = nullptr;
    // Both calls accept null, so a sequence without a coder or a scaler needs no test.
    ~QtSequenceRecord() {
        avcodec_free_context(&context);
        sws_freeContext(scaler);
    }
};

namespace {

// The coder of that type for the code: the component named, or the first
// one installed; false for none, or one that codes nothing.
bool CoderOf(uint32_t type, uint32_t codecType, QtComponent component, Component* out) {
    // A search that finds nothing leaves the handle null, which ComponentOf then refuses.
    if (!component) component = FindComponent(type, codecType, 0);
    // A component named by the caller must still have the right type and code. ComponentOf has to
    // come first, because the other tests read what it fills in.
    return ComponentOf(component, out) && out->description.type == type && out->description.subType == codecType &&
           out->work != Work::Fake;
}

// A sequence of the component on pictures of that world's format and size.
QtSequence NewSequence(bool compress, const Component& c, QtOffscreen world) {
    QtSequence s = new (std::nothrow) QtSequenceRecord;
    if (!s) return nullptr;
    ++g_sequences;
    s->compress = compress;
    s->component = c;
    s->world = compress ? nullptr : world;
    // Copied rather than read from the world later, since a compression sequence keeps no world.
    s->width = Width(world->bounds);
    s->height = Height(world->bounds);
    s->pixelFormat = world->pixelFormat;
    return s;
}

// Moves a picture between libavcodec's frame and a world's rows; "2vuy"
// through the row kernels, the rest through libswscale.
bool ToWorld(QtSequence s, const AVFrame* frame, QtOffscreen world) {
    if (world->pixelFormat == C("2vuy")) {
        return s->pictures.ToUyvy(frame, world->pixels, world->rowBytes, s->context);
    }
    const PixelFormat* f = PixelFormatOf(world->pixelFormat);
    // sws_getCachedContext returns the old context when nothing has changed and otherwise frees it
    // and makes a new one, so its result must replace s->scaler. Both sizes are the same: the call
    // converts the format and does not resize.
    s->scaler = sws_getCachedContext(s->scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                     frame->width, frame->height, f->format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!s->scaler) return false;
    // The formats a world can have are all packed, so the first plane holds everything.
    uint8_t* rows[4] = {world->pixels, nullptr, nullptr, nullptr};
    const int strides[4] = {world->rowBytes, 0, 0, 0};
    // sws_scale answers the number of rows written; fewer than the full height counts as failure.
    return sws_scale(s->scaler, frame->data, frame->linesize, 0, frame->height, rows, strides) == frame->height;
}

bool FromWorld(QtSequence s, QtPixMap world, AVFrame* planar) {
    // A "2vuy" source for a UYVY422 picture needs no conversion, and StreamsQtCompressFrame copies
    // its rows before it would get here. The kernels serve the planar formats, such as the Motion
    // JPEG encoder's.
    if (world->pixelFormat == C("2vuy") && planar->format != AV_PIX_FMT_UYVY422) {
        return s->pictures.FromUyvy(world->pixels, world->rowBytes, planar, s->context);
    }
    const PixelFormat* f = PixelFormatOf(world->pixelFormat);
    s->scaler = sws_getCachedContext(s->scaler, planar->width, planar->height, f->format, planar->width,
                                     planar->height, AVPixelFormat(planar->format), SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
    if (!s->scaler) return false;
    const uint8_t* rows[4] = {world->pixels, nullptr, nullptr, nullptr};
    const int strides[4] = {world->rowBytes, 0, 0, 0};
    return sws_scale(s->scaler, rows, strides, 0, planar->height, planar->data, planar->linesize) == planar->height;
}

// Rows of packed pixels copied as they are, each rowLength bytes.
void CopyRows(const uint8_t* from, int64_t fromPitch, uint8_t* to, int64_t toPitch, int64_t rowLength, int rows) {
    // The two pitches may differ, and padding behind rowLength is neither read nor written.
    for (int y = 0; y < rows; ++y) std::memcpy(to + y * toPitch, from + y * fromPitch, size_t(rowLength));
}

// JPEG's quantiser for a spatial quality of 0 (coarsest) to 1023.
int QuantiserOf(uint32_t quality) {
    // Without the limit the unsigned subtraction below would wrap for a larger value, such as one
    // taken from settings bytes.
    if (quality > kQtMaxSpatialQuality) quality = kQtMaxSpatialQuality;
    // Maps quality linearly onto quantisers 31 to 2, rounding the division down: 0 gives 2 + 29 =
    // 31, 512 gives 2 + 511 * 29 / 1023 = 16, and 1023 gives 2.
    return 2 + int((kQtMaxSpatialQuality - quality) * 29 / kQtMaxSpatialQuality);
}

// Opens the encoder through a callback that fills in the context before libavcodec opens it; the
// size and pixel format cannot change afterwards. The size must already have passed TakesSize.
AVCodecContext* OpenEncoder(const Component& c, int width, int height, uint32_t quality) {
    return codeclib::OpenCodec(c.id, true, 0, [&](AVCodecContext* e) {
        e->width = width;
        e->height = height;
        // libavcodec refuses to open a video encoder without a time base.
        e->time_base = AVRational{1001, 30000};
        // libavcodec does not open encoders it marks experimental unless this is set.
        e->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        const AVCodec* codec = e->codec;
        // The encoder's first listed format is the starting point, and it stands for codecs the
        // switch does not name, such as AVRP. The switch overrides it where one particular format
        // is wanted.
        e->pix_fmt = codec && codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_NONE;
        switch (c.id) {
        case AV_CODEC_ID_MJPEG:
            e->pix_fmt = AV_PIX_FMT_YUVJ422P;
            // Selects a fixed quantiser instead of a bit rate. The value is given in lambda units,
            // hence the factor, and StreamsQtCompressFrame passes it on with each picture.
            e->flags |= AV_CODEC_FLAG_QSCALE;
            e->global_quality = FF_QP2LAMBDA * QuantiserOf(quality);
            break;
        case AV_CODEC_ID_DVVIDEO:
            e->pix_fmt = height >= 720 ? AV_PIX_FMT_YUV422P : height == 576 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
            break;
        // The same layout as "2vuy", so StreamsQtCompressFrame can copy the rows straight in.
        case AV_CODEC_ID_AVUI: e->pix_fmt = AV_PIX_FMT_UYVY422; break;
        default: break;
        }
    });
}

// The 86 bytes a compression sequence describes its frames with, and the
// coder's own extensions after them.
void Describe(QtHandle description, const Component& c, int width, int height, int16_t depth, uint32_t quality,
              const AVCodecContext* coder) {
    QtImageDescription d = {};
    d.codecType = c.description.subType;
    d.dataReferenceIndex = 1;
    d.vendor = c.description.manufacturer;
    d.spatialQuality = quality;
    d.width = int16_t(width);
    d.height = int16_t(height);
    d.horizontalResolution = kQtDescriptionResolution;
    d.verticalResolution = kQtDescriptionResolution;
    d.frameCount = 1;
    const size_t length = c.name.size() < 31 ? c.name.size() : 31;
    d.name[0] = uint8_t(length);
    std::memcpy(d.name + 1, c.name.data(), length);
    d.depth = depth;
    d.colorTableId = -1;
    std::vector<uint8_t>& bytes = description->bytes;
    // Replaces whatever the caller's handle held, earlier extensions included.
    bytes.assign(reinterpret_cast<const uint8_t*>(&d), reinterpret_cast<const uint8_t*>(&d) + sizeof d);
    // Extra data made of atoms (the Avid coders') rides along as extensions.
    if (coder && coder->extradata_size >= 8) {
        // AvidAtoms reads the extensions back from this place when the description is used for
        // decompression.
        bytes.insert(bytes.end(), coder->extradata, coder->extradata + coder->extradata_size);
    }
    // Written last because the extensions change the total. The size leads the structure in the
    // host's byte order, unlike the big-endian sizes inside the atoms.
    const int32_t size = int32_t(bytes.size());
    std::memcpy(bytes.data(), &size, sizeof size);
}

// An upper bound for the caller's buffer, not the length of a frame. 0 means there is none, which
// StreamsQtMaxCompressionSize reports as an error. For packed work, 720 x 486 gives 349920 * 2 =
// 699840 bytes.
int32_t MaxSize(const Component& c, int width, int height) {
    const int64_t pixels = int64_t(width) * height;
    switch (c.work) {
    case Work::Packed: return int32_t(pixels * 2);
    case Work::Raw: return int32_t(pixels * 4);
    case Work::Fake: return 0;
    case Work::Codec: break;
    }
    if (c.id == AV_CODEC_ID_DVVIDEO) {
        const AVPixelFormat f = height >= 720 ? AV_PIX_FMT_YUV422P : height == 576 ? AV_PIX_FMT_YUV420P
                                                                                   : AV_PIX_FMT_YUV411P;
        // A DV frame has one fixed length per profile, so this bound is exact. No profile for the
        // raster gives 0.
        const AVDVProfile* p = av_dv_codec_profile(width, height, f);
        return p ? int32_t(p->frame_size) : 0;
    }
    // JPEG at its finest quantiser, the uncompressed Avid coders with their
    // blank lines and alpha: well below eight bytes a pixel.
    return int32_t(pixels * 8 + 65536);
}

}  // namespace

CODECLIB_EXPORT int32_t StreamsQtNewOffscreen(QtOffscreen* out, uint32_t pixelFormat, const QtRect* bounds, void*,
                                              void*, uint32_t, void* pixels, int32_t rowBytes) {
    if (!out) return kQtBadParam;
    *out = nullptr;
    // Just the extent of bounds matters to the sequences: pixels is the first row of the picture
    // whatever top and left are.
    if (!bounds || !pixels || Width(*bounds) <= 0 || Height(*bounds) <= 0) return kQtBadParam;
    const PixelFormat* f = PixelFormatOf(pixelFormat);
    if (!f) return kQtBadPixelFormat;
    // Rows may be padded but not shorter than their pixels: a "2vuy" world 1920 wide needs at
    // least 3840 bytes. The test also turns away negative row lengths.
    if (rowBytes < Width(*bounds) * f->bytesPerPixel) return kQtBadParam;
    *out = new (std::nothrow) QtOffscreenRecord{pixelFormat, *bounds, static_cast<uint8_t*>(pixels), rowBytes};
    return *out ? kQtOk : kQtNoMemory;
}

// The pixel buffer stays the caller's. End a decompression sequence before disposing the world it
// draws into, because it holds the pointer.
CODECLIB_EXPORT void StreamsQtDisposeOffscreen(QtOffscreen world) { delete world; }

// The world draws into another buffer from now on, of its own format and
// size: a caller decoding into a new picture each frame points the world at
// it instead of copying the picture out of the world's buffer after.
CODECLIB_EXPORT int32_t StreamsQtSetOffscreenPixels(QtOffscreen world, void* pixels, int32_t rowBytes) {
    if (!world || !pixels) return kQtBadParam;
    // The same row rule as for a new world. The length of the buffer is unknown here, so the
    // caller must provide rowBytes for every row.
    if (rowBytes < Width(world->bounds) * PixelFormatOf(world->pixelFormat)->bytesPerPixel) return kQtBadParam;
    world->pixels = static_cast<uint8_t*>(pixels);
    world->rowBytes = rowBytes;
    return kQtOk;
}

// The pix map is the world itself under another type, so there is nothing separate to dispose, and
// it ends with the world.
CODECLIB_EXPORT QtPixMap StreamsQtOffscreenPixMap(QtOffscreen world) { return world; }

// Frees the coder, its pictures and the scaler through the destructor; the destination world is
// left to its owner.
CODECLIB_EXPORT int32_t StreamsQtEndSequence(QtSequence sequence) {
    if (!sequence) return kQtBadParam;
    delete sequence;
    return kQtOk;
}

// Appends an extension atom of that type holding the handle's bytes.
CODECLIB_EXPORT int32_t StreamsQtAddDescriptionExtension(QtHandle description, QtHandle extension, uint32_t type) {
    if (!description || !extension || description->bytes.size() < sizeof(QtImageDescription)) return kQtBadParam;
    // The size in the atom counts its own header: four bytes of contents make an atom of 12, and a
    // description of 86 bytes grows to 98.
    const size_t atom = 8 + extension->bytes.size();
    // The description's size field is a signed 32-bit number, so the total has to fit it; testing
    // first leaves the description unchanged on failure.
    if (description->bytes.size() + atom > INT32_MAX) return kQtBadParam;
    std::vector<uint8_t>& bytes = description->bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(atom >> shift));
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(type >> shift));
    bytes.insert(bytes.end(), extension->bytes.begin(), extension->bytes.end());
    // The leading size must follow each added atom.
    const int32_t size = int32_t(bytes.size());
    std::memcpy(bytes.data(), &size, sizeof size);
    return kQtOk;
}

CODECLIB_EXPORT int32_t StreamsQtMaxCompressionSize(QtPixMap source, const QtRect* bounds, int16_t, uint32_t,
                                                    uint32_t codecType, QtComponent compressor, int32_t* size) {
    if (!source || !bounds || !size) return kQtBadParam;
    *size = 0;
    Component c;
    if (!compressor) compressor = FindComponent(kQtCompressorType, codecType, 0);
    // Unlike CoderOf this lets a fake compressor through; MaxSize then gives 0, and the call ends
    // in kQtCodecError.
    if (!ComponentOf(compressor, &c) || c.description.type != kQtCompressorType) return kQtNoComponent;
    if (!TakesSize(c, Width(*bounds), Height(*bounds))) return kQtUnsupportedSize;
    *size = MaxSize(c, Width(*bounds), Height(*bounds));
    return *size > 0 ? kQtOk : kQtCodecError;
}

// settings: the compressor's settings from its dialog, or null; a
// quality in their first four bytes (big-endian) replaces the spatial
// quality asked for.
CODECLIB_EXPORT int32_t StreamsQtBeginCompression(QtSequence* out, QtPixMap source, const QtRect* bounds,
                                                  int16_t depth, uint32_t codecType, QtComponent compressor,
                                                  uint32_t spatialQuality, uint32_t, int32_t, uint32_t,
                                                  QtHandle description, QtHandle settings) {
    if (!out) return kQtBadParam;
    *out = nullptr;
    if (!source || !bounds || !description) return kQtBadParam;
    Component c;
    if (!CoderOf(kQtCompressorType, codecType, compressor, &c)) return kQtNoComponent;
    const int width = Width(*bounds);
    const int height = Height(*bounds);
    // The bounds must cover the whole source, as neither cropping nor scaling is done.
    if (width != Width(source->bounds) || height != Height(source->bounds) || !TakesSize(c, width, height)) {
        return kQtUnsupportedSize;
    }
    if (!ListsFormat(c, source->pixelFormat)) return kQtBadPixelFormat;
    uint32_t quality = spatialQuality;
    // Settings shorter than four bytes leave the requested quality alone. The bytes 00 00 02 00
    // give 512, which QuantiserOf turns into 16 for Motion JPEG; the value is also recorded in the
    // description.
    if (settings && settings->bytes.size() >= 4) {
        const uint8_t* b = settings->bytes.data();
        quality = LoadBe32(b);
    }
    QtSequence s = NewSequence(true, c, source);
    if (!s) return kQtNoMemory;
    if (c.work == Work::Codec) {
        s->context = OpenEncoder(c, width, height, quality);
        if (!s->context) {
            // Deleting the record releases what was set up, and *out is still null.
            delete s;
            return kQtCodecError;
        }
    }
    // A depth of 0 asks for the default: 32 for raw, whose pixels take four bytes, and 24 for the
    // others.
    const int16_t pixelDepth = depth != 0 ? depth : c.work == Work::Raw ? 32 : 24;
    // Has to follow the opening of the encoder, which is when its extra data exists. A begin that
    // fails before this leaves the caller's description untouched.
    Describe(description, c, width, height, pixelDepth, quality, s->context);
    *out = s;
    return kQtOk;
}

// data: room bytes; size answers the frame's length.
CODECLIB_EXPORT int32_t StreamsQtCompressFrame(QtSequence s, QtPixMap source, const QtRect*, uint32_t, void* data,
                                               int32_t room, int32_t* size) {
    if (!s || !s->compress || !source || !data || !size) return kQtBadParam;
    *size = 0;
    // Each frame may come from a different world, as long as its size and format are those the
    // sequence began with.
    if (Width(source->bounds) != s->width || Height(source->bounds) != s->height ||
        source->pixelFormat != s->pixelFormat) {
        return kQtBadParam;
    }
    const PixelFormat* f = PixelFormatOf(source->pixelFormat);
    const int64_t rowLength = int64_t(s->width) * f->bytesPerPixel;
    if (s->component.work != Work::Codec) {
        // Computed in 64 bits and checked before the copy, so a buffer that is too small is not
        // written to.
        if (rowLength * s->height > room) return kQtCodecError;
        // Packed and raw frames are stored without row padding, which is the layout
        // StreamsQtDecompressFrame expects back.
        CopyRows(source->pixels, source->rowBytes, static_cast<uint8_t*>(data), rowLength, rowLength, s->height);
        *size = int32_t(rowLength * s->height);
        return kQtOk;
    }
    AVCodecContext* e = s->context;
    AVFrame* planar = s->pictures.Planar(e->width, e->height, e->pix_fmt);
    if (!planar) return kQtNoMemory;
    if (e->pix_fmt == AV_PIX_FMT_UYVY422 && source->pixelFormat == C("2vuy")) {
        // The picture's own line size is used, since libavcodec's rows may be padded.
        CopyRows(source->pixels, source->rowBytes, planar->data[0], planar->linesize[0], rowLength, s->height);
    } else if (!FromWorld(s, source, planar)) {
        return kQtCodecError;
    }
    // With the fixed quantiser flag the encoder takes its quantiser from the picture, so setting
    // it on the context alone is not enough.
    planar->quality = e->global_quality;
    const size_t length = codeclib::EncodeInto(e, s->pictures, planar, data, size_t(room > 0 ? room : 0));
    if (length == 0 || length > size_t(room)) return kQtCodecError;
    *size = int32_t(length);
    return kQtOk;
}

CODECLIB_EXPORT int32_t StreamsQtBeginDecompression(QtSequence* out, QtHandle description, const void*, int32_t,
                                                    QtOffscreen destination, const QtRect*, uint32_t,
                                                    QtComponent decompressor) {
    if (!out) return kQtBadParam;
    *out = nullptr;
    if (!description || description->bytes.size() < sizeof(QtImageDescription) || !destination) return kQtBadParam;
    QtImageDescription d;
    // Copied out because a byte vector's contents need not be used as a structure in place; the
    // size test above makes sure there is enough to copy.
    std::memcpy(&d, description->bytes.data(), sizeof d);
    Component c;
    if (!CoderOf(kQtDecompressorType, d.codecType, decompressor, &c)) return kQtNoComponent;
    const int width = Width(destination->bounds);
    const int height = Height(destination->bounds);
    // The destination must have the size described: decoded pictures are converted to the world's
    // format, not scaled.
    if (d.width != width || d.height != height) return kQtUnsupportedSize;
    QtSequence s = NewSequence(false, c, destination);
    if (!s) return kQtNoMemory;
    if (c.work == Work::Codec) {
        const std::vector<uint8_t> extra = AvidAtoms(description->bytes);
        s->context = codeclib::OpenCodec(c.id, false, 0, [&](AVCodecContext* context) {
            context->width = width;
            context->height = height;
            // Several codes share one codec id, as the five ProRes types do; the tag hands the
            // decoder the description's code as well.
            context->codec_tag = d.codecType;
            if (!extra.empty()) {
                // libavcodec may read past the end of the extra data and requires zeroed padding
                // there. The buffer must come from its own allocator, because freeing the context
                // frees it too.
                context->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                if (context->extradata) {
                    std::memcpy(context->extradata, extra.data(), extra.size());
                    context->extradata_size = int(extra.size());
                }
            }
        });
        if (!s->context) {
            delete s;
            return kQtCodecError;
        }
    }
    *out = s;
    return kQtOk;
}

CODECLIB_EXPORT int32_t StreamsQtDecompressFrame(QtSequence s, const void* data, int32_t size, uint32_t) {
    if (!s || s->compress || !data || size <= 0) return kQtBadParam;
    // Read from the sequence at each call, so the picture lands in whatever buffer the world
    // points at now.
    QtOffscreen world = s->world;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (s->component.work != Work::Codec) {
        const PixelFormat* f = PixelFormatOf(world->pixelFormat);
        const int64_t rowLength = int64_t(s->width) * f->bytesPerPixel;
        // Packed frames are "2vuy" rows; raw ones the world's own.
        if ((s->component.work == Work::Packed && world->pixelFormat != C("2vuy")) ||
            int64_t(size) < rowLength * s->height) {
            return kQtCodecError;
        }
        // The frame's rows are tight and the world's may be padded. Data beyond the last row is
        // ignored.
        CopyRows(bytes, rowLength, world->pixels, world->rowBytes, rowLength, s->height);
        return kQtOk;
    }
    // Checked before the decoder runs, so a frame refused here changes neither the coder's state
    // nor the world.
    if (!codeclib::IsWholeFrame(s->component.id, bytes, size_t(size))) return kQtCodecError;
    const AVFrame* frame = codeclib::DecodeOne(s->context, s->pictures, bytes, size_t(size));
    // ToWorld writes as many rows and columns as the frame has, so a frame larger than the world
    // would run past the caller's buffer.
    if (!frame || frame->width != s->width || frame->height != s->height) return kQtCodecError;
    return ToWorld(s, frame, world) ? kQtOk : kQtCodecError;
}

// Tests: sequences begun so far.
CODECLIB_EXPORT int32_t StreamsQtTestSequenceCount() { return g_sequences.load(); }
