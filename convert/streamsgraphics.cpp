#include "convert/streamsgraphics.h"

#include <cstring>
#include <vector>

void StreamsGraphics::SetBuffer(int width, int height, uint8_t* buffer, int64_t rowBytes, const StreamsFourcc& format) {
    m_bounds.SetHorizontal(0, width);
    m_bounds.SetVertical(0, height);
    m_buffer = buffer;
    m_rowBytes = rowBytes;
    m_format = format;
}

void StreamsGraphics::FillRect(const StreamsRect& rect) {
    if (!m_buffer) return;
    StreamsRect r = rect;
    // Rows and columns before the buffer's start are not the picture's, even
    // when the bounds reach there.
    StreamsRect inside(0, 0, m_bounds.GetRight(), m_bounds.GetBottom());
    if (!m_bounds.ClipRect(&r) || !inside.ClipRect(&r)) return;
    const int width = int(m_bounds.GetRight());
    const int64_t rowBytes = m_format.GetRowBytes(width);
    if (rowBytes <= 0) return;
    std::vector<uint8_t>& row = m_fillRow;
    row.assign(size_t(rowBytes), 0);
    // Whole groups (pixel pairs of 8-bit 4:2:2), so a row's last partial
    // group is painted too.
    int group = m_format.GetGroupPixels() > 0 ? m_format.GetGroupPixels() : 1;
    if (m_format.GetColorModel() == kColorModelYcc && m_format.GetBitsPerComponent() == 8) group = 2;
    m_format.FillPixels(row.data(), (width + group - 1) / group * group, m_fill);
    const int64_t from = r.GetLeft() > 0 ? m_format.GetRowBytes(r.GetLeft()) : 0;
    int64_t to = m_format.GetRowBytes(r.GetRight());
    if (to > rowBytes) to = rowBytes;
    if (to > m_rowBytes) to = m_rowBytes;
    if (to <= from) return;
    for (int32_t y = r.GetTop(); y < r.GetBottom(); ++y) {
        std::memcpy(m_buffer + y * m_rowBytes + from, row.data() + from, size_t(to - from));
    }
}

void StreamsGraphics::FillOutside(const StreamsRect& rect) {
    StreamsRect r = rect;
    if (!m_bounds.ClipRect(&r)) {
        // A rectangle wholly outside leaves nothing of the bounds inside it.
        FillRect(m_bounds);
        return;
    }
    const int32_t left = m_bounds.GetLeft(), right = m_bounds.GetRight();
    FillRect(StreamsRect(left, m_bounds.GetTop(), right, r.GetTop()));
    FillRect(StreamsRect(left, r.GetTop(), r.GetLeft(), r.GetBottom()));
    FillRect(StreamsRect(r.GetRight(), r.GetTop(), right, r.GetBottom()));
    FillRect(StreamsRect(left, r.GetBottom(), right, m_bounds.GetBottom()));
}
