/*
 * Builds the records and frames that tests hand to a device node, retries against the node or the
 * simulated card until a frame is captured, queued or shown, and decodes what came back. The retry
 * loops take STREAMS_RING_EMPTY as the one result worth another try, and a different result goes
 * straight to the caller. Read-back has two halves: pixel and sample readers that recover a frame
 * number or a tone position from raw bytes, and timecode helpers that bring libavutil counts and
 * RP 188 words to the same text form. CheckShownInOrder joins the latter two by comparing their
 * texts.
 */
#include "tests/card/support/devicesim.h"

#include "driver/sim/simsignal.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datacontrol.h"
#include "streams/values/fourcc.h"
#include "system/qovtime.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <cstdio>
#include <cstring>
#include <sstream>

void FillDeviceRecord(StreamsDataDevice* record, int board, uint32_t key, int direction, int64_t features,
                      int pixelFormat, int videoFormat) {
    record->SetType64(StreamsDataDevice::Board, board);
    record->SetType64(StreamsDataDevice::AppKey, key);
    record->SetType64(StreamsDataDevice::Direction, direction);
    record->SetType64(StreamsDataDevice::Features, features);
    record->SetType64(StreamsDataDevice::PixelFormat, pixelFormat);
    record->SetType64(StreamsDataDevice::VideoFormat, videoFormat);
}

std::unique_ptr<StreamsDataFrame> MakeFrame(bool video, bool audio, bool ancillary) {
    auto frame = std::make_unique<StreamsDataFrame>();
    // The order is video, audio, ancillary, so a record's index depends on which ones were asked
    // for. Look records up by name, as RequestFrame does, and not by a fixed index.
    if (video) frame->AddData(new StreamsDataVideoImage, false);
    if (audio) frame->AddData(new StreamsDataBlip, false);
    if (ancillary) frame->AddData(new StreamsDataAncillary, false);
    return frame;
}

void RequestFrame(StreamsDataFrame* frame, int64_t n) {
    for (int i = 0; i < frame->GetCount(); ++i) {
        StreamsData* r = frame->GetData(i);
        // The same number goes into whichever field the record kind uses: Frame for video and
        // ancillary, Position for audio. Records of another kind stay untouched.
        if (r->IsName("StreamsDataVideoImage")) r->SetType64(StreamsDataVideoImage::Frame, n);
        if (r->IsName("StreamsDataBlip")) r->SetType64(StreamsDataBlip::Position, n);
        if (r->IsName("StreamsDataAncillary")) r->SetType64(StreamsDataAncillary::Frame, n);
    }
}

int ReadCapturedFrame(StreamsDevice* node, StreamsDataFrame* frame, int tries, CaptureWaits* waits) {
    // Starting from "empty" lets the loop begin, and makes zero tries answer STREAMS_RING_EMPTY
    // without a Read.
    int rc = STREAMS_RING_EMPTY;
    for (int i = 0; i < tries && rc == STREAMS_RING_EMPTY; ++i) {
        rc = node->Read(frame);
        if (rc != STREAMS_RING_EMPTY) break;
        StreamsDataControl wait(StreamsDataControl::Command, kCommandWaitInputVertical);
        // A failed wait is counted but does not end the loop, since the next Read decides. The
        // wait also follows the last empty Read: with tries = 3 and a ring that stays empty there
        // are three reads and three waits.
        const int waited = node->Write(&wait);
        if (waits) {
            ++waits->waits;
            if (waited != STREAMS_OK) ++waits->timedOut;
        }
    }
    return rc;
}

void Describe2vuyPicture(StreamsDataVideoImage* video, int width, int height, const QOVTimeBase& rate,
                         bool dropFrame) {
    // Two bytes a pixel with no padding at the end of a row: 1920 pixels give 3840 bytes, and 1080
    // such rows give a size of 4147200.
    const int rowBytes = width * 2;
    video->SetType64(StreamsDataVideoImage::Width, width);
    video->SetType64(StreamsDataVideoImage::Height, height);
    video->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
    video->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    // Widened before the multiplication, so a large raster does not overflow int.
    video->SetType64(StreamsDataVideoImage::Size, int64_t(rowBytes) * height);
    video->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, rate);
    video->SetType64(StreamsDataVideoImage::DropFrame, dropFrame ? 1 : 0);
}

int WritePlayoutFrame(StreamsDevice* node, StreamsDataFrame* frame) {
    int rc = STREAMS_RING_EMPTY;
    // 5000 tries with a sleep of 1 ms after each empty answer make up the five seconds. Errors end
    // the loop at once and are returned.
    for (int tries = 0; rc == STREAMS_RING_EMPTY && tries < 5000; ++tries) {
        rc = node->Write(frame);
        if (rc == STREAMS_RING_EMPTY) QOVTime::SleepMicroseconds(1000);
    }
    return rc;
}

bool WaitUntilShown(SimCardId card, uint32_t ring, uint32_t frames) {
    for (int tries = 0; tries < 5000 && SimSystem::Get().RingState(card, ring).processed < frames; ++tries) {
        QOVTime::SleepMicroseconds(1000);
    }
    // Asks for equality although the loop stops at "at least": a ring that has gone past the count
    // answers false. Pass the exact number of frames the ring is to show.
    return SimSystem::Get().RingState(card, ring).processed == frames;
}

std::string CheckShownInOrder(const std::vector<SimSinkRecord>& records, uint32_t firstStamp,
                              uint32_t firstTimecode) {
    // An empty list passes, so a caller that expects frames has to check the number of records
    // itself.
    for (size_t n = 0; n < records.size(); ++n) {
        const SimSinkRecord& r = records[n];
        const std::string at = "frame " + std::to_string(n) + ": ";
        // Tested before the stamp, so a repeated frame is reported as a repeat and not as a wrong
        // stamp.
        if (r.repeat) return at + "repeated";
        if (r.stamp != firstStamp + n) return at + "stamp " + std::to_string(r.stamp);
        // At 30 the frame digits are taken as they stand, which suits 29.97 drop frame. The
        // separator is part of the text, so a missing drop-frame flag fails too. With
        // firstTimecode 1799, record 1 must read 00:01:00;02.
        const std::string shown = Rp188Text(r.rp188, 30);
        if (shown != DropFrameText(firstTimecode + uint32_t(n))) return at + "timecode " + shown;
    }
    return "";
}

std::string PathText(const StreamsPath& path) {
    // Four bytes is the longest UTF-8 form of a character, and one more holds the closing zero.
    // The text is cut back to its real length afterwards; a failed Get gives the same empty text
    // as an empty path.
    std::string text(path.GetLength() * 4 + 1, '\0');
    if (!path.Get(&text[0], text.size())) return "";
    text.resize(std::strlen(text.c_str()));
    return text;
}

StreamsDataVideoImage* VideoOf(StreamsDataFrame* frame, int n) {
    // The name passed to FindData is what justifies the cast, so the name and the type must change
    // together.
    return static_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", n));
}

StreamsDataBlip* AudioOf(StreamsDataFrame* frame) {
    return static_cast<StreamsDataBlip*>(frame->FindData("StreamsDataBlip", 0));
}

namespace {

// Luma of pixel x of a stored line, on a 0-255 scale.
int LumaAt(uint32_t fourcc, const uint8_t* line, int x) {
    // The bytes run Cb Y Cr Y, so luma sits at the odd offsets: pixel 8 is byte 17.
    if (fourcc == StreamsFourccCode("2vuy")) return line[2 * x + 1];
    // Green stands in for luma, which is enough for a code made of black and white blocks, where
    // the colour channels are equal.
    if (fourcc == StreamsFourccCode("BGRA")) return line[4 * x + 1];
    if (fourcc == StreamsFourccCode("v210")) {
        // Six pixels in four little-endian words of three 10-bit samples:
        // Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5.
        static const int kWord[6] = {0, 1, 1, 2, 3, 3};
        // Pixel 8 falls in the second group (byte 16 on) at position 2, so it is word 1 shifted by
        // 20, which is Y2.
        static const int kShift[6] = {10, 0, 20, 10, 0, 20};
        const uint8_t* group = line + (x / 6) * 16;
        uint32_t word;
        std::memcpy(&word, group + 4 * kWord[x % 6], 4);
        // Dropping the two low bits brings 10-bit levels to the 8-bit scale: 64 becomes 16 and 940
        // becomes 235.
        return int((word >> kShift[x % 6]) & 0x3FF) >> 2;
    }
    return -1;
}

}  // namespace

int64_t ReadFrameCode(StreamsDataVideoImage* video) {
    const uint8_t* picture = video->GetPicture();
    if (!picture) return -1;
    const int64_t rowBytes = video->GetType64(StreamsDataVideoImage::RowBytes);
    const int64_t vanc = video->GetType64(StreamsDataVideoImage::VancLines);
    const uint32_t fourcc = uint32_t(video->GetType64(StreamsDataVideoImage::PixelFormat));
    // Needs at least nine lines below the VANC lines and, as the last block is read at pixel 504,
    // a width of 505 pixels or more.
    const uint8_t* line = picture + (vanc + 8) * rowBytes;
    uint32_t code = 0;
    for (int k = 0; k < 32; ++k) {
        const int y = LumaAt(fourcc, line, 16 * k + 8);
        // The wide limits accept black and white in video range (16 and 235) as well as full range
        // (0 and 255). The test for a negative value catches a pixel format LumaAt does not know.
        if (y < 0 || (y > 40 && y < 200)) return -1;
        // The first block ends up as the top bit. Frame 5 has just blocks 29 and 31 white. The
        // 64-bit result keeps all 32-bit codes apart from -1.
        code = code << 1 | (y >= 200 ? 1u : 0u);
    }
    return code;
}

void ToneChecker::Add(const uint8_t* bytes, size_t size) {
    // Bytes beyond the last whole 32-bit sample are dropped. While the total stays within the room
    // reserved by the constructor, the resize below does not reallocate.
    const size_t n = size / 4;
    const size_t at = m_samples.size();
    m_samples.resize(at + n);
    std::memcpy(m_samples.data() + at, bytes, n * 4);
}

std::string ToneChecker::Check() const {
    const size_t frames = SampleFrames();
    if (frames == 0) return "no audio";
    // The tones repeat every 48 samples and the counter every 256.
    constexpr uint64_t kPeriod = 768;
    // Tells whether the first count sample frames equal the generated tones from index start on,
    // in all channels. 768 is the least common multiple of 48 and 256, so trying 768 starts covers
    // each possible phase.
    auto matches = [&](uint64_t start, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            for (int c = 0; c < m_channels; ++c) {
                if (m_samples[i * size_t(m_channels) + size_t(c)] != SimToneSample(uint32_t(c), start + i, true)) {
                    return false;
                }
            }
        }
        return true;
    };
    const size_t probe = std::min<size_t>(frames, kPeriod);
    for (uint64_t start = 0; start < kPeriod; ++start) {
        if (!matches(start, probe)) continue;
        // The start is settled, so this pass over the whole stream names the first frame and
        // channel that differ. A fault within the first 768 frames does not get here: no start
        // fits then, and the last line answers.
        for (size_t i = 0; i < frames; ++i) {
            for (int c = 0; c < m_channels; ++c) {
                if (m_samples[i * size_t(m_channels) + size_t(c)] != SimToneSample(uint32_t(c), start + i, true)) {
                    std::ostringstream text;
                    text << "sample frame " << i << " channel " << c << " breaks the tone";
                    return text.str();
                }
            }
        }
        return "";
    }
    return "the first samples are not the tones";
}

std::string DropFrameText(uint32_t count) {
    AVTimecode tc;
    // The start frame is 0, so the count runs from 00:00:00;00. Count 1799 is 00:00:59;29 and 1800
    // is 00:01:00;02, as two numbers are skipped each minute except every tenth.
    if (av_timecode_init(&tc, AVRational{30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME, 0, nullptr) < 0) return "";
    char text[AV_TIMECODE_STR_SIZE];
    return av_timecode_make_string(&tc, text, int(count));
}

uint32_t DropFrameCount(const char* text) {
    AVTimecode tc;
    // The separator decides the counting: 00:01:00;02 gives 1800, while 00:01:00:02 is read as
    // non-drop and gives 1802. Text that cannot be parsed gives 0, the same as midnight.
    if (av_timecode_init_from_string(&tc, AVRational{30000, 1001}, text, nullptr) < 0) return 0;
    return uint32_t(tc.start);
}

std::string TimecodeText(uint32_t count, int rateNum, int rateDen, bool dropFrame) {
    AVTimecode tc;
    // libavutil refuses some pairs, such as drop frame at 25 frames a second, and the answer is
    // then empty.
    if (av_timecode_init(&tc, AVRational{rateNum, rateDen}, dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0,
                         nullptr) < 0) {
        return "";
    }
    char text[AV_TIMECODE_STR_SIZE];
    return av_timecode_make_string(&tc, text, int(count));
}

std::string Rp188Text(const uint32_t words[3], int framesPerSecond) {
    const uint32_t low = words[1];
    const uint32_t high = words[2];
    auto digits = [](uint32_t word, int unitsAt, int tensAt, uint32_t tensMask) {
        // Units take four bits; the tens mask is narrower to keep out flag bits that share the
        // byte, such as the drop-frame bit 10 above the frame tens. Words 0x402 and 0x1 read as
        // 00:01:00;02.
        return int((word >> unitsAt) & 0xF) + 10 * int((word >> tensAt) & tensMask);
    };
    int frames = digits(low, 0, 8, 0x3);
    const int seconds = digits(low, 16, 24, 0x7);
    const int minutes = digits(high, 0, 8, 0x7);
    const int hours = digits(high, 16, 24, 0x3);
    const bool drop = (low >> 10) & 1;
    if (framesPerSecond > 30) {
        // The flag is in the minutes-and-hours word at 50 frames a second and in the
        // frames-and-seconds word at the other high rates. At 60, digits 14 with the flag set give
        // frame 29.
        const uint32_t field = framesPerSecond == 50 ? (high >> 27) & 1 : (low >> 27) & 1;
        frames = 2 * frames + int(field);
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d%c%02d", hours, minutes, seconds, drop ? ';' : ':', frames);
    return text;
}
