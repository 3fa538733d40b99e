/*
 * Packs video and audio settings into a media description, supplies a fixed audio format, and
 * polls conditions against a deadline.
 */
#include "tests/engine/support/capturefakerig.h"

#include "system/qovtime.h"

StreamsDataMedia CaptureMedia(int width, int height, uint32_t fourcc, int fieldOrder, const QOVAudioBase& audio) {
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, width);
    media.SetType64(StreamsDataMedia::Height, height);
    media.SetType64(StreamsDataMedia::VideoFormat, fourcc);
    media.SetType64(StreamsDataMedia::FieldOrder, fieldOrder);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
    return media;
}

QOVAudioBase FakeDeviceAudio() { return QOVAudioBase(48000, 4, 8, 0, 0, 1); }

// Tests the condition at least once, even with ms at 0, and can overrun ms by a pollMs sleep.
bool WaitUntil(const std::function<bool()>& condition, int ms, int pollMs) {
    const int64_t end = QOVTime::GetCounterMilliseconds() + ms;
    while (!condition()) {
        // Tested again because it may have come true since the loop's check.
        if (QOVTime::GetCounterMilliseconds() > end) return condition();
        QOVTime::SleepMilliseconds(pollMs);
    }
    return true;
}
