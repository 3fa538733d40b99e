// A list property of a record: element n is set with the record's ...N
// setter and read with its ...N reader.
//
// Setting an element at or beyond the end grows the list to n + 1 elements
// (new elements take the value T{}); the list holds at most kMax elements,
// so n at or above kMax answers STREAMS_OUT_OF_RANGE and stores nothing.
// Reading beyond the end answers STREAMS_OUT_OF_RANGE and leaves the output
// untouched. Copying the record copies the elements.
#pragma once

#include "streams/core/streamsresult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T, int kMax = 1024>
class StreamsPropertyList {
public:
    static constexpr int kMaxCount = kMax;

    int Set(int n, const T& value) {
        if (n < 0 || n >= kMax) return STREAMS_OUT_OF_RANGE;
        if (static_cast<size_t>(n) >= m_items.size()) m_items.resize(static_cast<size_t>(n) + 1);
        m_items[static_cast<size_t>(n)] = value;
        return STREAMS_OK;
    }

    int Get(int n, T& value) const {
        if (n < 0 || static_cast<size_t>(n) >= m_items.size()) return STREAMS_OUT_OF_RANGE;
        value = m_items[static_cast<size_t>(n)];
        return STREAMS_OK;
    }

    // Makes the list count elements long, keeping the first ones and adding
    // T{}. A count outside 0 to kMax empties the list (its default) and
    // answers STREAMS_OUT_OF_RANGE.
    int Resize(int64_t count) {
        if (count < 0 || count > kMax) {
            m_items.clear();
            return STREAMS_OUT_OF_RANGE;
        }
        m_items.resize(static_cast<size_t>(count));
        return STREAMS_OK;
    }

    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }
    const T& operator[](int n) const { return m_items[static_cast<size_t>(n)]; }

    bool operator==(const StreamsPropertyList& other) const { return m_items == other.m_items; }
    bool operator!=(const StreamsPropertyList& other) const { return !(*this == other); }

private:
    std::vector<T> m_items;
};
