#include "formats/aviformat.h"

#include "system/byteorder.h"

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
    if (offset + 4 > m_bytes.size()) return;
    StoreLe32(m_bytes.data() + offset, value);
}

void AviBytes::FixedText(const std::string& text, size_t size) {
    const size_t n = text.size() < size ? text.size() : size;
    m_bytes.insert(m_bytes.end(), text.begin(), text.begin() + std::string::difference_type(n));
    Zeros(size - n);
}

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
    for (int16_t v : h.frame) out.U16(uint16_t(v));
}

void AviPutBitmapInfo(AviBytes& out, const AviBitmapInfo& b) {
    out.U32(b.size);
    out.U32(uint32_t(b.width));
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

void AviPutWaveFormat(AviBytes& out, const AviWaveFormat& w) {
    out.U16(w.formatTag);
    out.U16(w.channels);
    out.U32(w.samplesPerSec);
    out.U32(w.avgBytesPerSec);
    out.U16(w.blockAlign);
    out.U16(w.bitsPerSample);
}
