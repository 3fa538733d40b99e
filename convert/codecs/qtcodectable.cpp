/*
 * Answers questions about QuickTime codecs from fixed tables of four-character codes. A component
 * is matched against the known rows by its three codes and its name, a code can be ruled out on
 * its own, and an Avid code yields the flags for its image description. The lookups are linear
 * scans over constant data and keep no state.
 */
#include "convert/codecs/qtcodectable.h"

#include "streams/values/fourcc.h"

#include <strings.h>

namespace {

// The parameter type takes exactly four characters and the terminator, so a shorter code must be
// padded with spaces, as in "rle " or "raw ", and a wrong length doesn't compile.
constexpr uint32_t F(const char (&text)[5]) { return StreamsFourccCode(text); }

constexpr uint32_t kImdc = F("imdc");
constexpr uint32_t kImco = F("imco");
constexpr uint32_t kAppl = F("appl");
constexpr uint32_t kAvid = F("AVID");

}  // namespace

// The row count must move together with kQtKnownCodecCount: too many rows don't compile, and too
// few leave zeroed rows with a null name at the end. A name may repeat ("YUV420 codec" stands for
// both "j420" and "myuv"), so the sub-type has to tell such rows apart.
const QtKnownCodec kQtKnownCodecs[kQtKnownCodecCount] = {
    {kImdc, "Planar RGB", F("8BPS"), kAppl},
    {kImdc, "Avid 1:1x", F("AV1x"), kAvid},
    {kImdc, "Avid Meridien Compressed", F("AVDJ"), kAvid},
    {kImdc, "Avid Meridien Uncompressed", F("AVUI"), kAvid},
    {kImdc, "Avid DV100 Codec", F("AVd1"), kAvid},
    {kImdc, "Avid DV Codec", F("AVdv"), kAvid},
    {kImdc, "Avid AVCIntra Decoder", F("AVin"), kAvid},
    {kImdc, "Avid MPEG2 50 mbit", F("AVmp"), kAvid},
    {kImdc, "Avid RGBPacked Codec", F("AVrp"), kAvid},
    {kImdc, "Avid Packed Codec", F("AVup"), kAvid},
    {kImdc, "CineForm HD/4K/3D", F("CFHD"), F("cine")},
    {kImdc, "Sorenson Video", F("SVQ1"), F("SVis")},
    {kImdc, "Sorenson Video 3", F("SVQ3"), F("SMI ")},
    {kImdc, "BMP", F("WRLE"), kAppl},
    {kImdc, "Apple ProRes 4444", F("ap4h"), kAppl},
    {kImdc, "Apple ProRes 422 (HQ)", F("apch"), kAppl},
    {kImdc, "Apple ProRes 422", F("apcn"), kAppl},
    {kImdc, "Apple ProRes 422 (Proxy)", F("apco"), kAppl},
    {kImdc, "Apple ProRes 422 (LT)", F("apcs"), kAppl},
    {kImdc, "H.264", F("avc1"), kAppl},
    {kImdc, "Motion JPEG AVR", F("avr "), kAppl},
    {kImdc, "Cinepak", F("cvid"), kAppl},
    {kImdc, "Motion JPEG OpenDML", F("dmb1"), kAppl},
    {kImdc, "AVC0 Media", F("drmi"), kAppl},
    {kImdc, "DV/DVCPRO - NTSC", F("dvc "), kAppl},
    {kImdc, "DV - PAL", F("dvcp"), kAppl},
    {kImdc, "DVCPRO - PAL", F("dvpp"), kAppl},
    {kImdc, "H.261", F("h261"), kAppl},
    {kImdc, "H.263", F("h263"), kAppl},
    {kImdc, "YUV420 codec", F("j420"), kAppl},
    {kImdc, "Photo - JPEG", F("jpeg"), kAppl},
    {kImdc, "Photo CD", F("kpcd"), kAppl},
    {kImdc, "Motion JPEG A", F("mjpa"), kAppl},
    {kImdc, "Motion JPEG B", F("mjpb"), kAppl},
    {kImdc, "MPEG-4 Video", F("mp4v"), kAppl},
    {kImdc, "Microsoft Video 1", F("msvc"), kAppl},
    {kImdc, "YUV420 codec", F("myuv"), kAppl},
    {kImdc, "Component r408", F("r408"), kAppl},
    {kImdc, "Animation", F("rle "), kAppl},
    {kImdc, "Video", F("rpza"), kAppl},
    {kImco, "Avid 1:1x", F("AV1x"), kAvid},
    {kImco, "Avid Meridien Compressed", F("AVDJ"), kAvid},
    {kImco, "Avid Meridien Uncompressed", F("AVUI"), kAvid},
    {kImco, "Avid DV100 Codec", F("AVd1"), kAvid},
    {kImco, "Avid DV Codec", F("AVdv"), kAvid},
    {kImco, "Avid MPEG2 50 mbit", F("AVmp"), kAvid},
    {kImco, "Avid RGBPacked Codec", F("AVrp"), kAvid},
    {kImco, "Avid Packed Codec", F("AVup"), kAvid},
    {kImco, "None", F("raw "), kAppl},
    {kImdc, "None", F("raw "), kAppl},
};

bool IsKnownQtCodec(uint32_t type, const char* name, uint32_t subType, uint32_t manufacturer) {
    if (!name) return false;
    for (const QtKnownCodec& row : kQtKnownCodecs) {
        // The codes are compared first, so names are compared only for rows whose three codes
        // agree. "h.264" matches "H.264", but a name with an extra trailing space doesn't.
        if (row.type == type && row.subType == subType && row.manufacturer == manufacturer &&
            strcasecmp(row.name, name) == 0) {
            return true;
        }
    }
    return false;
}

// Separate from the known rows: "myuv" has a row there and is still excluded here, so passing one
// test doesn't imply passing the other.
bool IsExcludedQtCode(uint32_t code) {
    return code == F("yuvx") || code == F("myuv") || code == F("syv9") || code == F("R10k");
}

uint32_t QtAvidDescriptionFlags(uint32_t code) {
    static const struct {
        uint32_t code;
        uint32_t flags;
    } kRows[] = {
        {F("AV1x"), 0x2E}, {F("AVdn"), 0x2E}, {F("AVDJ"), 0x3E}, {F("AVUI"), 0x2E},
        {F("AVmp"), 0x2E}, {F("AVup"), 0x2E}, {F("AVrp"), 0x2E},
    };
    // 0x2E is 0x02 + 0x04 + 0x08 + 0x20, that is all four named flags; "AVDJ" has 0x10 as well.
    // Known Avid codes without a row here, such as "AVdv", fall through to 0.
    for (const auto& row : kRows) {
        if (row.code == code) return row.flags;
    }
    return 0;
}
