// The field order a codec entry serves, in the scan-mode codes: 0
// progressive, 1 lower field first, 2 upper field first. A new value holds
// 3, "not set", until SetFieldOrder stores a real order.
#pragma once

#include <cstdint>

class StreamsInterlace {
public:
    static constexpr int32_t kNotSet = 3;

    StreamsInterlace() = default;
    StreamsInterlace(const StreamsInterlace& other) = default;
    StreamsInterlace& operator=(const StreamsInterlace& other) = default;
    virtual ~StreamsInterlace() = default;

    // 0, 1 and 2 are stored as they are; anything else becomes 0.
    virtual void SetFieldOrder(int32_t order);
    virtual int32_t GetFieldOrder() const { return m_order; }
    // True when one order is lower-first and the other upper-first: the
    // lines of one field must move to the other to convert between them.
    virtual bool NeedsSwapWith(const StreamsInterlace& other) const;
    virtual bool NeedsSwap(int32_t order) const;

    bool operator==(const StreamsInterlace& other) const { return m_order == other.m_order; }
    bool operator!=(const StreamsInterlace& other) const { return m_order != other.m_order; }

private:
    int32_t m_order = kNotSet;
};
