/*
 * Keeps one scan order and tells whether a conversion between two orders must exchange the fields.
 */
#include "streams/values/interlace.h"

#include "system/mediaformat.h"

void StreamsInterlace::SetFieldOrder(int32_t order) {
    m_order = order >= kScanProgressive && order <= kScanUpperFieldFirst ? order : kScanProgressive;
}

bool StreamsInterlace::NeedsSwapWith(const StreamsInterlace& other) const { return NeedsSwap(other.m_order); }

// Progressive and the unset 3 match neither pair, so they answer false.
bool StreamsInterlace::NeedsSwap(int32_t order) const {
    return (m_order == kScanLowerFieldFirst && order == kScanUpperFieldFirst) ||
           (m_order == kScanUpperFieldFirst && order == kScanLowerFieldFirst);
}
