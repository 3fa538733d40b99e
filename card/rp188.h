// RP 188 ancillary timecode as the card's Ringfeed transfer carries it with a
// played-out frame: three 32-bit words, built from a frame count and a rate.
//
// Word 1 is the low half of the SMPTE 12M timecode address (frames and
// seconds, with the drop-frame flag and the rate in its binary-group bits),
// word 2 the high half (minutes and hours); word 0 is always 0. At 50 and 60
// frames a second the frame digits count frame pairs and a field bit tells
// the two frames of a pair apart: in word 2 at 50, in word 1 at 60.
//
// Rate codes: 1 24, 2 25, 3 30, 4 30 drop frame (29.97), 5 50, 6 60,
// 7 60 drop frame (59.94); any other code is counted as 30 without a rate.
#pragma once

#include <cstdint>

class CRP188 {
public:
    CRP188(uint32_t frameCount, int rateCode);
    virtual ~CRP188() = default;

    // Copies words 0, 1 and 2 in that order; answers the valid flag. A null
    // pointer gets nothing and answers false.
    bool GetRP188Words(uint32_t* words) const;

    // "hh:mm:ss:ff", or "hh:mm:ss;ff" for drop frame; ff is the frame of the
    // second, not the frame pair.
    const char* GetText() const { return m_text; }
    int GetRateCode() const { return m_rateCode; }
    int GetHours() const { return m_hours; }
    int GetMinutes() const { return m_minutes; }
    int GetSeconds() const { return m_seconds; }
    int GetFrames() const { return m_frames; }
    int GetFieldFlag() const { return m_field; }
    bool IsDropFrame() const { return m_dropFrame != 0; }
    const char* GetUserText() const { return m_userText; }

private:
    void SetFields(int frames, int seconds, int minutes, int hours);

    int m_rateCode;
    bool m_valid = false;
    char m_text[16] = {};
    // User-bit text; the words carry no user bits, so it stays empty.
    char m_userText[16] = {};
    int m_hours = 0;
    int m_minutes = 0;
    int m_seconds = 0;
    int m_frames = 0;
    uint32_t m_words[3] = {};
    uint8_t m_dropFrame = 0;
    uint8_t m_colourFrame = 0;
    uint8_t m_userFlag1 = 0;
    uint8_t m_userFlag2 = 0;
    int m_field = 0;
};
