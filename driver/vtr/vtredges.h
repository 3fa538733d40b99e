// The frame edges of the simulated deck: edge k at epoch + k x T, T the exact
// period of the tape's rate; or, genlocked to a card whose video runs at the
// tape's rate, the card's frame boundaries as it raised them (later ones
// extrapolated from the last by whole periods; the card, counting its
// interrupts from an origin, may raise one a nanosecond off that, so a time
// given for an edge not raised yet is settled once it is: IsNoted).
#pragma once

#include <cstdint>
#include <deque>

class VtrEdges {
public:
    // Own edges of a rate num/den from epoch; forgets the noted boundaries.
    void Reset(int64_t epoch, uint32_t num, uint32_t den);
    // A card's frame boundary at time t (in order); used while `locked`.
    void Note(int64_t time);
    // Boundaries noted under the other setting are not this one's.
    void SetLocked(bool locked) {
        if (locked != m_locked) m_noted.clear();
        m_locked = locked;
    }
    bool Locked() const { return m_locked && !m_noted.empty(); }

    int64_t EdgeTime(int64_t k) const;
    // Edge k's time is the card's own (it raised it), not extrapolated.
    bool IsNoted(int64_t k) const { return Locked() && k >= m_noted.front().k && k <= m_noted.back().k; }
    // Edge k lies after the last one the card raised.
    bool IsAhead(int64_t k) const { return Locked() && k > m_noted.back().k; }
    // The first edge strictly after t.
    int64_t FirstEdgeAfter(int64_t t) const;
    int64_t Period(int64_t count) const;  // floor(count x T) in ns

private:
    struct Noted {
        int64_t k;
        int64_t time;
    };
    int64_t OwnTime(int64_t k) const { return m_epoch + Period(k); }

    int64_t m_epoch = 0;
    uint32_t m_num = 30, m_den = 1;
    bool m_locked = false;
    std::deque<Noted> m_noted;  // consecutive k
};
