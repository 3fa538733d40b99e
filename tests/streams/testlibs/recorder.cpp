// A recording stand-in for the image-primitives, CineForm and DV100
// libraries: each entry point writes one line naming itself and the
// arguments it received, so a test can see exactly what a wrapper passed.
// The prototypes are written here from the libraries' published interfaces,
// independently of the loaders' own declarations.
//
// Built under each library's file name; every copy is a library of its own
// with its own record.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Answers calls with canned values while appending their arguments, as text, to one string that
// the test reads back. A test first sets the stage through the recorder functions, then lets a
// wrapper call in, then compares the text. Arguments pass through Record, and a few calls also ask
// Failing whether this is the call that must go wrong. The three variables here are shared by the
// entry points of one loaded copy and have no lock, so calls must come from one thread at a time.
// Clearing the text leaves an armed failure and the chosen DV100 answer in place.
std::string g_record;
std::string g_failing;  // the entry point that answers failure next
int32_t g_result = 0;   // what the DV100 buffer calls answer

// Declared apart from its definition because GCC does not take this attribute on a function
// definition. It makes the compiler check the arguments against the format string, which matters
// with so many mixed widths.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    // Room for 511 characters and the terminator; vsnprintf cuts a longer line short instead of
    // overrunning the buffer.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_record += line;
    // The newline is added after formatting, so even a shortened line stays separate from the next
    // one.
    g_record += '\n';
}

// One-shot check: a matching name disarms the failure before answering true, so a second call to
// the same entry point succeeds. Another name leaves it armed. Arming a name whose function
// doesn't ask here has no effect on that function.
bool Failing(const char* name) {
    if (g_failing != name) return false;
    g_failing.clear();
    return true;
}

// Intel IPP's types.
struct IppiSize {
    int width;
    int height;
};
// Holds an origin and an extent, not two corners; the record prints it as "x,y WIDTHxHEIGHT" in
// brackets.
struct IppiRect {
    int x;
    int y;
    int width;
    int height;
};
typedef int IppStatus;
typedef int IppiAxis;

// CineForm's handles and enumerations.
typedef void* CFHD_DecoderRef;
// The CineForm handles are all plain void pointers, so the compiler can't catch one passed in
// place of another. The recorded value can.
typedef void* CFHD_EncoderRef;
typedef void* CFHD_MetadataRef;
typedef int CFHD_Error;
// Signed, and recorded with %d, so a format code appears in decimal: 0x32767579 prints as
// 846624121, and a code with the top bit set prints as a negative number.
typedef int CFHD_PixelFormat;

// Made-up handle values that point at no object: they may be printed and compared but not
// dereferenced. Each differs from the others, so a line such as "CFHD_CloseDecoder 0xdec0" shows
// that the wrapper passed on the handle it got from the matching open call.
void* const kDecoder = reinterpret_cast<void*>(0xdec0);
void* const kEncoder = reinterpret_cast<void*>(0xec0);
void* const kMetadata = reinterpret_cast<void*>(0x3e7a);
void* const kDvDecoder = reinterpret_cast<void*>(0xd5dec);
void* const kDvEncoder = reinterpret_cast<void*>(0xd5ec);

}  // namespace

extern "C" {

// The pointer refers into the live string, so the next recorded call or a clear may invalidate it.
// Copy the text if it must outlast that.
const char* recorderRecord() { return g_record.c_str(); }
void recorderClear() { g_record.clear(); }
// Null becomes an empty string because a std::string can't be assigned from a null pointer. A new
// name replaces one still armed.
void recorderFail(const char* name) { g_failing = name ? name : ""; }
// Unlike an armed failure, this answer stays until it is set again.
void recorderSetResult(int32_t result) { g_result = result; }

// Image primitives.
IppStatus SwapChannels_8u_C4C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, IppiSize roi,
                                const int order[3]) {
    // The image pointers are only printed, so a test may pass addresses with no pixels behind
    // them. The order array is read, so it must hold three values.
    Record("SwapChannels_8u_C4C3R %p %d %p %d %dx%d %d,%d,%d", (const void*)src, srcStep, (void*)dst, dstStep,
           roi.width, roi.height, order[0], order[1], order[2]);
    return 0;
}

IppStatus SwapChannels_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, IppiSize roi,
                              const int order[3]) {
    Record("SwapChannels_8u_C3R %p %d %p %d %dx%d %d,%d,%d", (const void*)src, srcStep, (void*)dst, dstStep, roi.width,
           roi.height, order[0], order[1], order[2]);
    return 0;
}

// Takes a plain destination size where the ResizeSqrPixel calls take a rectangle, and has no
// shifts or work buffer.
IppStatus ResizeYUV422_8u_C2R(const uint8_t* src, IppiSize srcSize, int srcStep, IppiRect srcRoi, uint8_t* dst,
                              int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
    // %g keeps six significant digits, so factors that differ only beyond those give the same
    // text.
    Record("ResizeYUV422_8u_C2R %p %dx%d %d (%d,%d %dx%d) %p %d %dx%d %g %g %d", (const void*)src, srcSize.width,
           srcSize.height, srcStep, srcRoi.x, srcRoi.y, srcRoi.width, srcRoi.height, (void*)dst, dstStep, dstSize.width,
           dstSize.height, xFactor, yFactor, interpolation);
    return 0;
}

// Shared by the C4R and C3R forms, whose lines then differ only in the name. Being static, it
// isn't exported, so a loader can't find it by name.
static IppStatus RecordResizeSqrPixel(const char* name, const uint8_t* src, IppiSize srcSize, int srcStep,
                                      IppiRect srcRoi, uint8_t* dst, int dstStep, IppiRect dstRoi, double xFactor,
                                      double yFactor, double xShift, double yShift, int interpolation,
                                      uint8_t* buffer) {
    Record("%s %p %dx%d %d (%d,%d %dx%d) %p %d (%d,%d %dx%d) %g %g %g %g %d %p", name, (const void*)src, srcSize.width,
           srcSize.height, srcStep, srcRoi.x, srcRoi.y, srcRoi.width, srcRoi.height, (void*)dst, dstStep, dstRoi.x,
           dstRoi.y, dstRoi.width, dstRoi.height, xFactor, yFactor, xShift, yShift, interpolation, (void*)buffer);
    return 0;
}

IppStatus ResizeSqrPixel_8u_C4R(const uint8_t* src, IppiSize srcSize, int srcStep, IppiRect srcRoi, uint8_t* dst,
                                int dstStep, IppiRect dstRoi, double xFactor, double yFactor, double xShift,
                                double yShift, int interpolation, uint8_t* buffer) {
    return RecordResizeSqrPixel("ResizeSqrPixel_8u_C4R", src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor,
                                yFactor, xShift, yShift, interpolation, buffer);
}

IppStatus ResizeSqrPixel_8u_C3R(const uint8_t* src, IppiSize srcSize, int srcStep, IppiRect srcRoi, uint8_t* dst,
                                int dstStep, IppiRect dstRoi, double xFactor, double yFactor, double xShift,
                                double yShift, int interpolation, uint8_t* buffer) {
    return RecordResizeSqrPixel("ResizeSqrPixel_8u_C3R", src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor,
                                yFactor, xShift, yShift, interpolation, buffer);
}

// Answers the same size whatever the rectangles are. The size pointer isn't recorded but is
// written through, so it must be valid.
IppStatus ResizeGetBufSize(IppiRect srcRoi, IppiRect dstRoi, int channels, int interpolation, int* size) {
    Record("ResizeGetBufSize (%d,%d %dx%d) (%d,%d %dx%d) %d %d", srcRoi.x, srcRoi.y, srcRoi.width, srcRoi.height,
           dstRoi.x, dstRoi.y, dstRoi.width, dstRoi.height, channels, interpolation);
    *size = 4242;
    return 0;
}

IppStatus Mirror_8u_C4IR(uint8_t* image, int step, IppiSize roi, IppiAxis axis) {
    Record("Mirror_8u_C4IR %p %d %dx%d %d", (void*)image, step, roi.width, roi.height, axis);
    return 0;
}

IppStatus ImageJaehne_8u_AC4R(uint8_t* dst, int step, IppiSize roi) {
    Record("ImageJaehne_8u_AC4R %p %d %dx%d", (void*)dst, step, roi.width, roi.height);
    return 0;
}

IppStatus ImageRamp_8u_AC4R(uint8_t* dst, int step, IppiSize roi, float offset, float slope, IppiAxis axis) {
    // Floats reach a variadic function as doubles; the casts spell that conversion out.
    Record("ImageRamp_8u_AC4R %p %d %dx%d %g %g %d", (void*)dst, step, roi.width, roi.height, double(offset),
           double(slope), axis);
    // A status of IPP's own, answered through unchanged.
    return -8;
}

// CineForm.
CFHD_Error CFHD_OpenDecoder(CFHD_DecoderRef* decoder, void* allocator) {
    // Recorded before the failure check, so a refused open still leaves its line.
    Record("CFHD_OpenDecoder %p", allocator);
    // On failure the caller's handle is left unwritten, so whatever the wrapper put there
    // beforehand remains.
    if (Failing("CFHD_OpenDecoder")) return 1;
    *decoder = kDecoder;
    return 0;
}

CFHD_Error CFHD_GetOutputFormats(CFHD_DecoderRef decoder, void* sample, size_t size, CFHD_PixelFormat* formats,
                                 int capacity, int* count) {
    Record("CFHD_GetOutputFormats %p %p %zu %d", decoder, sample, size, capacity);
    // Writes one entry without looking at the capacity, which is only recorded, so the array needs
    // room for at least one.
    formats[0] = 0x32767579;
    *count = 1;
    return 0;
}

// Reports half the requested size, so a wrapper that hands back the request instead of the actual
// size is noticed: 1920x1080 comes back as 960x540. Integer division rounds odd sizes down. The
// format comes back as requested.
CFHD_Error CFHD_PrepareToDecode(CFHD_DecoderRef decoder, int width, int height, CFHD_PixelFormat format, int resolution,
                                int flags, void* sample, size_t size, int* actualWidth, int* actualHeight,
                                CFHD_PixelFormat* actualFormat) {
    Record("CFHD_PrepareToDecode %p %d %d %d %d %d %p %zu", decoder, width, height, format, resolution, flags, sample,
           size);
    *actualWidth = width / 2;
    *actualHeight = height / 2;
    *actualFormat = format;
    return 0;
}

CFHD_Error CFHD_DecodeSample(CFHD_DecoderRef decoder, void* sample, size_t size, void* output, int pitch) {
    Record("CFHD_DecodeSample %p %p %zu %p %d", decoder, sample, size, output, pitch);
    // An armed failure answers 7 here but 1 in the open calls, so a test can tell which status a
    // wrapper passed on.
    return Failing("CFHD_DecodeSample") ? 7 : 0;
}

// The data pointer comes before its 32-bit size here, while CFHD_AddMetadata takes a size_t first
// and the pointer after it.
CFHD_Error CFHD_SetActiveMetadata(CFHD_DecoderRef decoder, CFHD_MetadataRef metadata, unsigned int tag, int type,
                                  void* data, unsigned int size) {
    Record("CFHD_SetActiveMetadata %p %p %u %d %p %u", decoder, metadata, tag, type, data, size);
    return 0;
}

CFHD_Error CFHD_ClearActiveMetadata(CFHD_DecoderRef decoder, CFHD_MetadataRef metadata) {
    Record("CFHD_ClearActiveMetadata %p %p", decoder, metadata);
    return 0;
}

CFHD_Error CFHD_CloseDecoder(CFHD_DecoderRef decoder) {
    Record("CFHD_CloseDecoder %p", decoder);
    return 0;
}

CFHD_Error CFHD_OpenEncoder(CFHD_EncoderRef* encoder, void* allocator) {
    Record("CFHD_OpenEncoder %p", allocator);
    if (Failing("CFHD_OpenEncoder")) return 1;
    *encoder = kEncoder;
    return 0;
}

CFHD_Error CFHD_GetInputFormats(CFHD_EncoderRef encoder, CFHD_PixelFormat* formats, int capacity, int* count) {
    Record("CFHD_GetInputFormats %p %d", encoder, capacity);
    // As with the decoder's list, one entry is written whatever the capacity says.
    formats[0] = 0x32767579;
    *count = 1;
    return 0;
}

CFHD_Error CFHD_PrepareToEncode(CFHD_EncoderRef encoder, int width, int height, CFHD_PixelFormat format, int encoded,
                                int flags, int quality) {
    Record("CFHD_PrepareToEncode %p %d %d %d %d %d %d", encoder, width, height, format, encoded, flags, quality);
    return 0;
}

CFHD_Error CFHD_EncodeSample(CFHD_EncoderRef encoder, void* frame, int pitch) {
    Record("CFHD_EncodeSample %p %p %d", encoder, frame, pitch);
    return 0;
}

// Hands out a fixed address and a size of 321. The address is a marker to compare, with no sample
// bytes behind it.
CFHD_Error CFHD_GetSampleData(CFHD_EncoderRef encoder, void** sample, size_t* size) {
    Record("CFHD_GetSampleData %p", encoder);
    *sample = reinterpret_cast<void*>(0x5a3);
    *size = 321;
    return 0;
}

CFHD_Error CFHD_OpenMetadata(CFHD_MetadataRef* metadata) {
    Record("CFHD_OpenMetadata");
    if (Failing("CFHD_OpenMetadata")) return 1;
    *metadata = kMetadata;
    return 0;
}

CFHD_Error CFHD_AddMetadata(CFHD_MetadataRef metadata, unsigned int tag, int type, size_t size, uint32_t* data,
                            bool temporary) {
    // The flag is printed as 1 or 0. The metadata is recorded as an address, so the values it
    // points to don't appear in the text.
    Record("CFHD_AddMetadata %p %u %d %zu %p %d", metadata, tag, type, size, (void*)data, temporary ? 1 : 0);
    return 0;
}

CFHD_Error CFHD_AttachMetadata(CFHD_EncoderRef encoder, CFHD_MetadataRef metadata) {
    Record("CFHD_AttachMetadata %p %p", encoder, metadata);
    return 0;
}

CFHD_Error CFHD_CloseMetadata(CFHD_MetadataRef metadata) {
    Record("CFHD_CloseMetadata %p", metadata);
    return 0;
}

CFHD_Error CFHD_ApplyWatermark(void* frame, int width, int height, int pitch, CFHD_PixelFormat format) {
    Record("CFHD_ApplyWatermark %p %d %d %d %d", frame, width, height, pitch, format);
    // Not zero even though nothing failed, so a wrapper that drops the status and reports success
    // is noticed.
    return 9;
}

CFHD_Error CFHD_CloseEncoder(CFHD_EncoderRef encoder) {
    Record("CFHD_CloseEncoder %p", encoder);
    return 0;
}

CFHD_Error CFHD_InitSampleMetadata(CFHD_MetadataRef metadata, int track, void* sample, size_t size) {
    Record("CFHD_InitSampleMetadata %p %d %p %zu", metadata, track, sample, size);
    return 0;
}

// Succeeds with null data and a zero size, the case of a sample that carries no metadata.
CFHD_Error CFHD_ReadMetadataFromSample(CFHD_MetadataRef metadata, void** data, size_t* size) {
    Record("CFHD_ReadMetadataFromSample %p", metadata);
    *data = nullptr;
    *size = 0;
    return 0;
}

// Gives the same entry on each call and never signals an end. Type 2 here and type 3 in
// CFHD_FindMetadata let a test tell the two answers apart.
CFHD_Error CFHD_ReadMetadata(CFHD_MetadataRef metadata, unsigned int* tag, int* type, void** data, unsigned int* size) {
    Record("CFHD_ReadMetadata %p", metadata);
    *tag = 1;
    *type = 2;
    *data = nullptr;
    *size = 0;
    return 0;
}

CFHD_Error CFHD_FindMetadata(CFHD_MetadataRef metadata, unsigned int tag, int* type, void** data, unsigned int* size) {
    Record("CFHD_FindMetadata %p %u", metadata, tag);
    *type = 3;
    *data = nullptr;
    *size = 0;
    return 0;
}

// DV100.
void* DVNewDec() {
    Record("DVNewDec");
    // This call has no status, so failure is a null handle.
    return Failing("DVNewDec") ? nullptr : kDvDecoder;
}

void DVDoneDec(void* decoder) { Record("DVDoneDec %p", decoder); }

int32_t DVDecompressBuffer(void* decoder, const void* src, uint32_t size, void* dst, int32_t rowBytes, int32_t width,
                           int32_t height, int32_t option1, uint32_t order, int32_t option2, int32_t option3) {
    // The order value is padded to eight hex digits, so leading zeros stay visible: 0x10 is
    // recorded as 00000010.
    Record("DVDecompressBuffer %p %p %u %p %d %d %d %d %08x %d %d", decoder, src, size, dst, rowBytes, width, height,
           option1, order, option2, option3);
    return g_result;
}

// Fills in the outputs even when the chosen result stands for a failure, so a wrapper has to go by
// the result and not by the values.
int32_t DVGetInfoEx(const void* src, uint32_t size, int32_t* width, int32_t* height, uint32_t* format) {
    Record("DVGetInfoEx %p %u", src, size);
    *width = 1440;
    *height = 1080;
    *format = 0x64766835;
    return g_result;
}

void* DVNewEnc() {
    Record("DVNewEnc");
    return Failing("DVNewEnc") ? nullptr : kDvEncoder;
}

void DVDoneEnc(void* encoder) { Record("DVDoneEnc %p", encoder); }

// The row size follows the source here and the destination in DVDecompressBuffer, since it
// describes the uncompressed side in both calls.
int32_t DVCompressBuffer(void* encoder, const void* src, int32_t rowBytes, void* dst, uint32_t capacity, int32_t width,
                         int32_t height, int32_t option1, uint32_t flags, uint32_t order, int32_t option2,
                         int32_t option3) {
    // Flags are hex without padding, unlike the order value next to them, so expected text must
    // write 1 and not 00000001.
    Record("DVCompressBuffer %p %p %d %p %u %d %d %d %x %08x %d %d", encoder, src, rowBytes, dst, capacity, width,
           height, option1, flags, order, option2, option3);
    return g_result;
}

}  // extern "C"
