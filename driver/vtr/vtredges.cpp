#include "driver/vtr/vtredges.h"

#include <algorithm>

namespace {

// An hour of boundaries at 60 frames: enough for any test's ground truth.
constexpr size_t kMaxNoted = 1 << 18;

int64_t FloorDiv(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return int64_t(q);
}

}  // namespace

void VtrEdges::Reset(int64_t epoch, uint32_t num, uint32_t den) {
    m_epoch = epoch;
    m_num = num;
    m_den = den;
    m_noted.clear();
}

int64_t VtrEdges::Period(int64_t count) const {
    return FloorDiv(__int128(count) * 1000000000 * m_den, m_num);
}

void VtrEdges::Note(int64_t time) {
    if (m_noted.empty()) {
        // Number the first boundary as the own edge nearest to it.
        const int64_t k = FirstEdgeAfter(time - Period(1) / 2);
        m_noted.push_back(Noted{k, time});
        return;
    }
    // A copy: a gap clears the record before the next edge is numbered.
    const Noted last = m_noted.back();
    if (time <= last.time) return;
    const int64_t periods = std::max<int64_t>(1, FloorDiv(__int128(time - last.time) * m_num + 500000000LL * m_den,
                                                          __int128(1000000000) * m_den));
    if (periods != 1) m_noted.clear();  // a gap: start the record afresh
    m_noted.push_back(Noted{last.k + periods, time});
    if (m_noted.size() > kMaxNoted) m_noted.pop_front();
}

int64_t VtrEdges::EdgeTime(int64_t k) const {
    if (!Locked()) return OwnTime(k);
    const Noted& first = m_noted.front();
    const Noted& last = m_noted.back();
    if (k >= last.k) return last.time + Period(k - last.k);
    if (k >= first.k) return m_noted[size_t(k - first.k)].time;
    return first.time - Period(first.k - k);
}

int64_t VtrEdges::FirstEdgeAfter(int64_t t) const {
    if (Locked() && t >= m_noted.front().time && t < m_noted.back().time) {
        const auto it = std::upper_bound(m_noted.begin(), m_noted.end(), t,
                                         [](int64_t v, const Noted& n) { return v < n.time; });
        return it->k;
    }
    // Estimate, then settle on the exact edge.
    int64_t base = m_epoch, k0 = 0;
    if (Locked()) {
        base = t < m_noted.front().time ? m_noted.front().time : m_noted.back().time;
        k0 = t < m_noted.front().time ? m_noted.front().k : m_noted.back().k;
    }
    int64_t k = k0 + FloorDiv(__int128(t - base) * m_num, __int128(1000000000) * m_den);
    while (EdgeTime(k) <= t) ++k;
    while (EdgeTime(k - 1) > t) --k;
    return k;
}
