#include "app/viewer/deckstatus.h"

#include "app/guinames.h"
#include "app/services/datasingleton.h"
#include "app/viewer/viewerstate.h"
#include "streams/core/streamsresult.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataprotocolstatus.h"

#include <QEventLoop>
#include <QMetaType>
#include <QTimer>

namespace {

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

}  // namespace

const char QmrDeckStatus::kOfflineText[] = "Device offline";

QmrDeckStatus::QmrDeckStatus(QmrViewerState* bridge, QObject* parent) : QObject(parent), m_bridge(bridge) {
    // The position crosses threads under the name the signal and the
    // transport's slot spell (int64_t is long here, qint64 long long).
    qRegisterMetaType<int64_t>("int64_t");
}

void QmrDeckStatus::start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = false;
    }
    emit started();
}

void QmrDeckStatus::stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
}

bool QmrDeckStatus::quitting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quit;
}

bool QmrDeckStatus::isTapePosition(int64_t position, int64_t framesPerSecond) {
    return position >= 0 && position < framesPerSecond * kSecondsPerDay;
}

void QmrDeckStatus::readStatus() {
    StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
    // Whatever kept the answer from the deck (no engine, a command that was
    // not sent, a time-out), the deck is not in our hands.
    if (m_bridge->Read(&status) != STREAMS_OK) {
        emit statusUpdated(QString::fromLatin1(kOfflineText), kDeviceStatusOffline);
        return;
    }
    const StreamsPath text = status.GetTypePath(StreamsDataControl::StatusText);
    emit statusUpdated(QString::fromWCharArray(text.GetWide()), status.GetTypeInt(StreamsDataControl::DeviceStatus));
}

int64_t QmrDeckStatus::readOffset(int64_t& offset) {
    StreamsDataProtocolStatus protocol;
    m_bridge->Query(&protocol);
    const QOVTimeBase deck = protocol.GetTypeTimeBase(StreamsDataProtocolStatus::TimeBase);
    StreamsDataControl position(StreamsDataControl::Command, kCommandQueryPosition);
    position.SetTypeTimeBase(StreamsDataControl::TimeBase, deck);
    // 0: the deck node's last reading; any other speed asks the deck anew.
    position.SetType64(StreamsDataControl::Speed, 0);
    if (m_bridge->Read(&position) == STREAMS_OK) {
        const int64_t read = int32_t(position.GetType64(StreamsDataControl::Argument));
        const int64_t duration = deck.GetFrameDuration();
        const int64_t framesPerSecond =
            duration > 0 ? (deck.GetFrameTimeScale() + duration - 1) / duration : 0;
        if (isTapePosition(read, framesPerSecond)) offset = read;
    }
    if (offset < 0) return offset;
    const QOVTimeBase clip = m_bridge->modeRecord(m_bridge->mode()).timeBase;
    return QMR::isHighRateOnDeck(deck, clip) ? offset * 2 : offset;
}

void QmrDeckStatus::doWork() {
    int64_t pass = 0;
    int64_t offset = -1;
    bool quit = quitting();
    while (!quit) {
        const bool deckBusy = QmrDataSingleton::isCapturing() || QmrDataSingleton::deckControlActive();
        if (!deckBusy && pass % kStatusEveryPasses == 0) readStatus();
        if (m_bridge->deckOnline()) emit offsetUpdated(readOffset(offset));
        // Waiting in an event loop lets the thread's queued events run.
        QEventLoop wait;
        QTimer::singleShot(kPassMilliseconds, &wait, &QEventLoop::quit);
        wait.exec();
        ++pass;
        quit = quitting();
    }
    emit finished();
}
