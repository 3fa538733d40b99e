/*
 * Compares, stores and reads out a fixed set of texts by index. One range check guards each
 * indexed access.
 */
#include "streams/values/metadata.h"

#include <cstring>

namespace {

bool IsItem(int i) { return i >= 0 && i < StreamsMetadata::kItemCount; }

}  // namespace

bool StreamsMetadata::operator==(const StreamsMetadata& other) const {
    for (int i = 0; i < kItemCount; ++i) {
        if (m_items[i] != other.m_items[i]) return false;
    }
    return true;
}

bool StreamsMetadata::SetText(const char* text, int i) {
    if (!IsItem(i)) return false;
    m_items[i] = text ? text : "";
    return true;
}

bool StreamsMetadata::GetText(char* buffer, size_t size, int i) const {
    if (!buffer || size == 0) return false;
    // Clearing first terminates whatever is copied and empties the buffer for a bad index. With
    // size 3, "reel" leaves "re" and answers false.
    std::memset(buffer, 0, size);
    if (!IsItem(i)) return false;
    const std::string& item = m_items[i];
    const size_t n = item.size() < size - 1 ? item.size() : size - 1;
    std::memcpy(buffer, item.data(), n);
    return n == item.size();
}

bool StreamsMetadata::HasText(int i) const { return IsItem(i) && !m_items[i].empty(); }
