#include "tests/engine/support/capturefakerig.h"

#include "system/qovtime.h"

StreamsDataMedia CaptureMedia(int width, int height, uint32_t fourcc, int fieldOrder, const QOVAudioBase& audio) {
    StreamsDataMedia media;
    media.SetType64(13, width);
    media.SetType64(14, height);
    media.SetType64(2, fourcc);
    media.SetType64(9, fieldOrder);
    media.SetTypeAudioBase(7, audio);
    return media;
}

QOVAudioBase FakeDeviceAudio() { return QOVAudioBase(48000, 4, 8, 0, 0, 1); }

bool WaitUntil(const std::function<bool()>& condition, int ms) {
    const int64_t end = QOVTime::GetCounterMilliseconds() + ms;
    while (!condition()) {
        if (QOVTime::GetCounterMilliseconds() > end) return condition();
        QOVTime::SleepMilliseconds(1);
    }
    return true;
}
