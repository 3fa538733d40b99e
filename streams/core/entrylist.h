// The entry lists of the records whose list elements hold several fields
// (file types, events, status entries): the property selects the field, the
// element number the entry.
//
// A setter first makes sure entry n exists: the list grows to n + 1 entries,
// new ones default-constructed, up to kMax entries; n at or above kMax (or
// negative) answers STREAMS_OUT_OF_RANGE and changes nothing. A reader first
// checks that entry n exists (STREAMS_OUT_OF_RANGE otherwise) and leaves the
// caller's output untouched when it does not.
//
// Also the helpers that copy a list field by field through the accessors of
// two records, for copies into a record that only carries the class name.
#pragma once

#include "streams/core/streamsdata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T, int kMax = 1024>
class StreamsEntryList {
public:
    static constexpr int kMaxCount = kMax;

    // Makes entry n exist; STREAMS_OUT_OF_RANGE for n outside 0 to kMax - 1.
    int Ensure(int n) {
        if (n < 0 || n >= kMax) return STREAMS_OUT_OF_RANGE;
        if (static_cast<size_t>(n) >= m_items.size()) m_items.resize(static_cast<size_t>(n) + 1);
        return STREAMS_OK;
    }

    // STREAMS_OK when entry n exists, else STREAMS_OUT_OF_RANGE.
    int Check(int n) const {
        return n >= 0 && static_cast<size_t>(n) < m_items.size() ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
    }

    // Makes the list count entries long, keeping the first ones. A count
    // outside 0 to kMax empties the list (its default) and answers
    // STREAMS_OUT_OF_RANGE.
    int Resize(int64_t count) {
        if (count < 0 || count > kMax) {
            m_items.clear();
            return STREAMS_OUT_OF_RANGE;
        }
        m_items.resize(static_cast<size_t>(count));
        return STREAMS_OK;
    }

    // Appends all of the other list's entries, or none when the result would
    // hold more than kMax (STREAMS_OUT_OF_RANGE).
    int Append(const StreamsEntryList& other) {
        if (m_items.size() + other.m_items.size() > static_cast<size_t>(kMax)) return STREAMS_OUT_OF_RANGE;
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
        return STREAMS_OK;
    }

    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }
    T& operator[](int n) { return m_items[static_cast<size_t>(n)]; }
    const T& operator[](int n) const { return m_items[static_cast<size_t>(n)]; }

    bool operator==(const StreamsEntryList& other) const { return m_items == other.m_items; }
    bool operator!=(const StreamsEntryList& other) const { return !(*this == other); }

private:
    std::vector<T> m_items;
};

// Elements 0 to count - 1 of a text (or 64-bit) list property from source
// into destination, through the accessors. Answers the first failure.
inline int StreamsCopyPathElements(StreamsData* source, StreamsData* destination, int index, int64_t count) {
    for (int n = 0; n < count; ++n) {
        StreamsPath value;
        int rc = source->QueryTypePathN(index, value, n);
        if (rc == STREAMS_OK) rc = destination->SetTypePathN(index, value, n);
        if (rc != STREAMS_OK) return rc;
    }
    return STREAMS_OK;
}

inline int StreamsCopy64Elements(StreamsData* source, StreamsData* destination, int index, int64_t count) {
    for (int n = 0; n < count; ++n) {
        int64_t value = 0;
        int rc = source->QueryType64N(index, value, n);
        if (rc == STREAMS_OK) rc = destination->SetType64N(index, value, n);
        if (rc != STREAMS_OK) return rc;
    }
    return STREAMS_OK;
}
