/*
 * Turns the header records of AVI and WAV files into bytes and reads the audio format back. The
 * AviPut functions append each field in file order to an AviBytes, which fixes the byte order, so
 * the structs' memory layout never reaches the file. On the way in, AviReadWaveFormat fills the
 * record, AviWaveFormatCode finds what the samples are, and AviAudioBaseOf checks the numbers
 * against each other before describing the audio. AviWaveFormatForPcm goes the opposite way for
 * writers.
 */
#include "formats/aviformat.h"

#include "formats/movreadparse.h"
#include "system/byteorder.h"

#include <cstring>

namespace {

// The standard sub-format GUID after its first four bytes (the code): every
// KSDATAFORMAT_SUBTYPE_* of a plain WAVE format ends so.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

void AviBytes::Fourcc(uint32_t code) {
    AppendBe32(&m_bytes, code);
}

void AviBytes::U16(uint16_t value) {
    AppendLe16(&m_bytes, value);
}

void AviBytes::U32(uint32_t value) {
    AppendLe32(&m_bytes, value);
}

void AviBytes::U64(uint64_t value) {
    AppendLe64(&m_bytes, value);
}

void AviBytes::SetU32At(size_t offset, uint32_t value) {
    // For values known only after later bytes are laid out. The buffer is not grown here: a patch
    // reaching past its end is dropped.
    if (offset + 4 > m_bytes.size()) return;
    StoreLe32(m_bytes.data() + offset, value);
}

void AviBytes::FixedText(const std::string& text, size_t size) {
    // Text that fills the field gets no closing zero: "abcdef" in 4 bytes is stored as "abcd",
    // while "abc" in 5 gets two zeros.
    const size_t n = text.size() < size ? text.size() : size;
    m_bytes.insert(m_bytes.end(), text.begin(), text.begin() + std::string::difference_type(n));
    Zeros(size - n);
}

// The order of the calls is the file layout: ten 4-byte fields and four reserved words make the 56
// bytes of kBytes.
void AviPutMainHeader(AviBytes& out, const AviMainHeader& h) {
    out.U32(h.microSecPerFrame);
    out.U32(h.maxBytesPerSec);
    out.U32(h.paddingGranularity);
    out.U32(h.flags);
    out.U32(h.totalFrames);
    out.U32(h.initialFrames);
    out.U32(h.streams);
    out.U32(h.suggestedBufferSize);
    out.U32(h.width);
    out.U32(h.height);
    for (uint32_t r : h.reserved) out.U32(r);
}

void AviPutStreamHeader(AviBytes& out, const AviStreamHeader& h) {
    out.Fourcc(h.fccType);
    out.Fourcc(h.fccHandler);
    out.U32(h.flags);
    out.U16(h.priority);
    out.U16(h.language);
    out.U32(h.initialFrames);
    out.U32(h.scale);
    out.U32(h.rate);
    out.U32(h.start);
    out.U32(h.length);
    out.U32(h.suggestedBufferSize);
    out.U32(h.quality);
    out.U32(h.sampleSize);
    // The 16-bit casts keep the bit pattern, so negative coordinates survive. These 8 bytes
    // complete the 56 of the record.
    for (int16_t v : h.frame) out.U16(uint16_t(v));
}

void AviPutBitmapInfo(AviBytes& out, const AviBitmapInfo& b) {
    out.U32(b.size);
    out.U32(uint32_t(b.width));
    // A negative height passes through as its two's complement: -1080 is stored as 0xFFFFFBC8.
    out.U32(uint32_t(b.height));
    out.U16(b.planes);
    out.U16(b.bitCount);
    out.Fourcc(b.compression);
    out.U32(b.sizeImage);
    out.U32(uint32_t(b.xPelsPerMeter));
    out.U32(uint32_t(b.yPelsPerMeter));
    out.U32(b.clrUsed);
    out.U32(b.clrImportant);
}

void AviPutWaveFormat(AviBytes& out, const AviWaveFormat& w, bool withCbSize) {
    out.U16(w.formatTag);
    out.U16(w.channels);
    out.U32(w.samplesPerSec);
    out.U32(w.avgBytesPerSec);
    out.U16(w.blockAlign);
    out.U16(w.bitsPerSample);
    if (withCbSize) out.U16(w.cbSize);
}

bool AviReadWaveFormat(MovReadCursor& c, AviWaveFormat* format) {
    if (!c.Has(AviWaveFormat::kWrittenBytes)) return false;
    // Filled locally and copied out at the end, so a failed read leaves the caller's record
    // untouched.
    AviWaveFormat w;
    w.formatTag = c.U16();
    w.channels = c.U16();
    w.samplesPerSec = c.U32();
    w.avgBytesPerSec = c.U32();
    w.blockAlign = c.U16();
    w.bitsPerSample = c.U16();
    // PCMWAVEFORMAT, as many writers store it, ends here.
    if (c.Has(2)) w.cbSize = c.U16();
    // Both the declared extension size and the bytes really present must suffice. Otherwise
    // extended stays false, AviWaveFormatCode returns 0 and AviAudioBaseOf turns the format down.
    if (w.formatTag == AviWaveFormat::kFormatExtensible && w.cbSize >= AviWaveFormat::kExtensionBytes &&
        c.Has(AviWaveFormat::kExtensionBytes)) {
        w.validBitsPerSample = c.U16();
        w.channelMask = c.U32();
        c.Bytes(w.subFormat, sizeof w.subFormat);
        w.extended = true;
    }
    *format = w;
    return true;
}

uint32_t AviWaveFormatCode(const AviWaveFormat& w) {
    if (w.formatTag != AviWaveFormat::kFormatExtensible) return w.formatTag;
    if (!w.extended || std::memcmp(w.subFormat + 4, kSubFormatTail, sizeof kSubFormatTail) != 0) return 0;
    // The first four bytes hold the code in little-endian order: 01 00 00 00 gives 1, the same as
    // the plain PCM tag.
    return LoadLe32(w.subFormat);
}

const char* AviAudioBaseOf(const AviWaveFormat& w, QOVAudioBase* audio) {
    const uint32_t code = AviWaveFormatCode(w);
    const bool isFloat = code == AviWaveFormat::kFormatFloat;
    if (code != AviWaveFormat::kFormatPcm && !isFloat) return "compressed or unknown sample format";
    // Must come before the remainder and the division below, which would otherwise divide by zero.
    if (w.channels == 0 || w.samplesPerSec == 0) return "no channels or no sample rate";
    if (w.blockAlign % w.channels != 0) return "block size not a whole number of bytes per channel";
    const int bytes = w.blockAlign / w.channels;
    // Stereo 24-bit audio with 6-byte blocks passes: 6 / 2 = 3 and (24 + 7) / 8 = 3.
    if (bytes != (w.bitsPerSample + 7) / 8) return "block size and bits per sample disagree";
    if (isFloat ? bytes != 4 && bytes != 8 : bytes < 2 || bytes > 4) {
        return isFloat ? "float samples other than 32 or 64 bits" : "integer samples other than 16 to 32 bits";
    }
    *audio = QOVAudioBase(w.samplesPerSec, bytes, w.channels, 0, isFloat ? 1 : 0, 1);
    return nullptr;
}

bool AviWaveFormatForPcm(const QOVAudioBase& audio, AviWaveFormat* format) {
    const int64_t channels = audio.GetChannels();
    const int64_t bytes = audio.GetBytesPerSample();
    const uint64_t block = uint64_t(channels) * uint64_t(bytes);
    // The block and byte rate are limited to what their 16-bit and 32-bit fields can hold, and the
    // 64-bit product keeps the comparison exact. Two channels of 3 bytes at 48000 Hz give a block
    // of 6 and 288000 bytes per second.
    if (channels <= 0 || bytes < 2 || bytes > 4 || audio.GetFloat() || audio.GetBigEndian() ||
        audio.GetSampleRate() == 0 || block > 0xFFFF || block * audio.GetSampleRate() > 0xFFFFFFFFu) {
        return false;
    }
    AviWaveFormat w;
    w.formatTag = AviWaveFormat::kFormatPcm;
    w.channels = uint16_t(channels);
    w.samplesPerSec = audio.GetSampleRate();
    w.avgBytesPerSec = uint32_t(block * audio.GetSampleRate());
    w.blockAlign = uint16_t(block);
    // Bits are the full container width, so the result agrees with the check in AviAudioBaseOf
    // when it is read back.
    w.bitsPerSample = uint16_t(bytes * 8);
    *format = w;
    return true;
}
