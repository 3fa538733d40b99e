#include "streams/values/interlace.h"

void StreamsInterlace::SetFieldOrder(int32_t order) { m_order = order >= 0 && order <= 2 ? order : 0; }

bool StreamsInterlace::NeedsSwapWith(const StreamsInterlace& other) const { return NeedsSwap(other.m_order); }

bool StreamsInterlace::NeedsSwap(int32_t order) const {
    return (m_order == 1 && order == 2) || (m_order == 2 && order == 1);
}
