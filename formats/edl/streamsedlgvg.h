// CMX 3600 and GVG edit decision lists ("edl"). One event a line: event
// number, reel, channels, transition, then source in, source out, record
// in and record out. The dialect starts as GVG and becomes CMX 3600 at an
// "FCM:" line; it decides how channel fields beyond the CMX letter codes
// read. The frame-code line ("FCM: DROP FRAME", "DROP FRAME CODE") says
// whether the labels after it count drop frame, ":" or ";". Notes ("*")
// name the clip of the event above them: a cut its "FROM CLIP NAME", a
// transition (dissolve, wipe, key) its "TO CLIP NAME", the incoming clip
// whose source times the event holds. "AUD" lines add audio 3 and 4 to it.
#pragma once

#include "formats/edl/edltext.h"
#include "formats/edl/streamsedl.h"

#include <string>
#include <vector>

class StreamsEdlGvg : public StreamsEdl {
public:
    enum Dialect : int { kDialectGvg = 0, kDialectCmx3600 = 1 };

    // ChannelMask's answer for a field that names no channel.
    static constexpr int64_t kUnreadableChannels = -1;

    StreamsEdlGvg();

    // The track mask of a channel field in a dialect. The CMX letter codes
    // V, A, A2, AA, B, A/V, A2/V, AA/V and NONE mean the same in both;
    // other codes: CMX 3600 by the video bit and one audio bit per "A" in a
    // row, GVG by the video bit and the audio digits after the first "A".
    // kUnreadableChannels for a code that gives no channel but is not NONE.
    static int64_t ChannelMask(const std::string& field, int dialect);

protected:
    int Parse(const char* text, size_t length) override;

private:
    void ParseEvent(const EdlLine& line, const std::vector<std::string>& fields, int dialect);
    void ParseHeader(const std::string& text, int* dialect);
    void ParseNote(const EdlLine& line, const std::string& text);
    int m_latest = -1;
    bool m_latestIsTransition = false;
    // The frame code the list's last frame-code line named.
    bool m_dropFrame = false;
};
