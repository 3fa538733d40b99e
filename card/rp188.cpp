#include "card/rp188.h"

#include <algorithm>

namespace {

struct RateRow {
    uint32_t fps;
    bool dropFrame;
    bool highRate;      // 50 and 60: the frame digits count frame pairs
    bool fieldInWord2;  // 25 and 50 keep the field bit in the hours word
    int cardFrameRate;  // the card's frame-rate code, for the rate value
};

// Indexed by rate code; row 0 serves every code outside 1-7.
constexpr RateRow kRates[8] = {
    {30, false, false, false, 0},
    {24, false, false, false, 6},
    {25, false, false, true, 5},
    {30, false, false, false, 3},
    {30, true, false, false, 3},
    {50, false, true, true, 8},
    {60, false, true, false, 1},
    {60, true, true, false, 1},
};

const RateRow& RateOf(int rateCode) {
    return rateCode >= 1 && rateCode <= 7 ? kRates[rateCode] : kRates[0];
}

// Two BCD digits that the words carry in their binary-group bits.
uint32_t RateValue(int cardFrameRate) {
    switch (cardFrameRate) {
    case 1:
    case 2: return 0x60;
    case 3:
    case 4: return 0x30;
    case 5: return 0x25;
    case 6:
    case 7: return 0x24;
    case 8: return 0x50;
    case 13:
    case 14: return 0x15;
    default: return 0;
    }
}

char* PutTwoDigits(char* out, int value) {
    out[0] = char('0' + value / 10);
    out[1] = char('0' + value % 10);
    return out + 2;
}

}  // namespace

CRP188::CRP188(uint32_t frameCount, int rateCode) : m_rateCode(rateCode) {
    const RateRow& rate = RateOf(rateCode);
    const uint32_t fps = rate.fps;
    const uint32_t framesPerMinute = fps * 60;
    uint32_t hours, minutes, seconds, frames;

    if (!rate.dropFrame) {
        const uint32_t count = frameCount % (fps * 86400);
        hours = count / (fps * 3600);
        const uint32_t rest = count % (fps * 3600);
        minutes = rest / framesPerMinute;
        seconds = rest % framesPerMinute / fps;
        frames = rest % fps;
    } else {
        // Frame labels 0 and 1 (0 to 3 at 60) are skipped at the start of
        // every minute except each tenth, so a ten-minute block holds one
        // full minute and nine short ones.
        const uint32_t dropped = rateCode == 7 ? 4 : 2;
        const uint32_t shortMinute = framesPerMinute - dropped;
        const uint32_t tenMinutes = 9 * shortMinute + framesPerMinute;
        const uint32_t hour = 6 * tenMinutes;
        const uint32_t count = frameCount % (24 * hour);
        hours = count / hour;
        minutes = 10 * (count % hour / tenMinutes);
        uint32_t r = count % hour % tenMinutes;
        if (r >= framesPerMinute) {
            minutes += (r - framesPerMinute) / shortMinute + 1;
            r = (r - framesPerMinute) % shortMinute;
        }
        if (minutes % 10 == 0) {
            seconds = r / fps;
            frames = r % fps;
        } else {
            // The first second of a short minute is short by the dropped labels.
            seconds = 0;
            if (r >= fps - dropped) {
                seconds = (r - (fps - dropped)) / fps + 1;
                r = (r - (fps - dropped)) % fps;
            }
            frames = seconds == 0 ? r + dropped : r;
        }
    }
    SetFields(int(frames), int(seconds), int(minutes), int(hours));
}

void CRP188::SetFields(int frames, int seconds, int minutes, int hours) {
    const RateRow& rate = RateOf(m_rateCode);
    const int fps = int(rate.fps);

    seconds += frames / fps;
    frames %= fps;
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    hours %= 24;

    // A label that drop frame skips becomes the first one that exists.
    if (minutes % 10 != 0 && seconds == 0) {
        if (m_rateCode == 4 && frames < 2) frames = 2;
        if (m_rateCode == 7 && frames < 4) frames = 4;
    }

    m_hours = hours;
    m_minutes = minutes;
    m_seconds = seconds;
    m_frames = frames;
    m_dropFrame = rate.dropFrame ? 1 : 0;
    m_colourFrame = 0;
    m_userFlag1 = 0;
    m_userFlag2 = 0;

    char* out = PutTwoDigits(m_text, hours);
    *out++ = ':';
    out = PutTwoDigits(out, minutes);
    *out++ = ':';
    out = PutTwoDigits(out, seconds);
    *out++ = rate.dropFrame ? ';' : ':';
    out = PutTwoDigits(out, frames);
    *out = '\0';
    m_userText[0] = '\0';

    int frameDigits = frames;
    m_field = 0;
    if (rate.highRate) {
        const int frame = std::min(frames, fps - 1);
        frameDigits = frame / 2;
        m_field = frame & 1;
    }

    const uint32_t rateValue = RateValue(rate.cardFrameRate);
    uint32_t low = uint32_t(frameDigits % 10) | uint32_t(frameDigits / 10) << 8;
    low |= uint32_t(m_userFlag1) << 4 | uint32_t(m_userFlag2) << 5;
    low |= uint32_t(m_dropFrame) << 10 | uint32_t(m_colourFrame) << 11;
    low |= uint32_t(seconds % 10) << 16 | uint32_t(seconds / 10) << 24;
    low |= (rateValue & 0xF) << 20 | (rateValue >> 4) << 28;

    uint32_t high = uint32_t(minutes % 10) | uint32_t(minutes / 10) << 8;
    high |= uint32_t(hours % 10) << 16 | uint32_t(hours / 10) << 24;

    if (rate.fieldInWord2) {
        high |= uint32_t(m_field) << 27;
    } else {
        low |= uint32_t(m_field) << 27;
    }

    m_words[0] = 0;
    m_words[1] = low;
    m_words[2] = high;
    m_valid = true;
}

bool CRP188::GetRP188Words(uint32_t* words) const {
    if (words == nullptr) return false;
    words[0] = m_words[0];
    words[1] = m_words[1];
    words[2] = m_words[2];
    return m_valid;
}
