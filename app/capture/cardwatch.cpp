/*
 * Keeps one capture-direction device node open on the followed card and runs the refresh timer.
 * setDevice swaps the node and starts the timer, release drops both, and videoFormat goes back
 * through setDevice when it reads 0. formatChanged builds on videoFormat, so even a check can
 * reopen the node.
 */
#include "app/capture/cardwatch.h"

#include "app/services/datasingleton.h"
#include "card/devicechannel.h"
#include "card/devicefactory.h"
#include "card/streamsdevice.h"
#include "streams/records/datadevice.h"
#include "streams/values/fourcc.h"

#include <QTimer>

namespace {

constexpr int64_t kDeviceFeatures = kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode;

}  // namespace

QmrCardWatch::QmrCardWatch(QObject* parent) : QObject(parent) {
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &QmrCardWatch::tick);
}

QmrCardWatch::~QmrCardWatch() {
    QOVAutoLock lock(&m_lock);
    closeDevice();
}

// The index is recorded even when the node cannot be created or opened, so the timer still runs
// and videoFormat can try again later. A change to -1 closes the node but starts the timer all the
// same.
bool QmrCardWatch::setDevice(int deviceIndex) {
    if (deviceIndex == m_deviceIndex) return false;
    QOVAutoLock lock(&m_lock);
    closeDevice();
    if (deviceIndex >= 0) {
        StreamsDeviceFactory factory;
        m_node.reset(factory.CreateDevice(uint32_t(deviceIndex), StreamsDeviceFactory::kCardNodeFlag));
        if (m_node) {
            StreamsDataDevice device;
            device.SetType64(StreamsDataDevice::Board, deviceIndex);
            device.SetType64(StreamsDataDevice::AppKey, StreamsFourccCode(kAppSignature));
            device.SetType64(StreamsDataDevice::Direction, kDeviceDirectionCapture);
            device.SetType64(StreamsDataDevice::Features, kDeviceFeatures);
            m_node->Set(&device);
            m_deviceOpen = m_node->OpenDevice(0) == 0;
        }
    }
    m_deviceIndex = deviceIndex;
    m_timer->start(kRefreshMilliseconds);
    return true;
}

bool QmrCardWatch::release(int deviceIndex) {
    if (deviceIndex != m_deviceIndex) return false;
    QOVAutoLock lock(&m_lock);
    m_timer->stop();
    closeDevice();
    m_deviceIndex = -1;
    return true;
}

// Callers hold the lock. A node whose opening failed is closed here too.
void QmrCardWatch::closeDevice() {
    m_deviceOpen = false;
    if (m_node) m_node->Close();
    m_node.reset();
}

int QmrCardWatch::videoFormat() {
    QOVAutoLock lock(&m_lock);
    if (m_deviceIndex < 0) return 0;
    int format = m_node && m_deviceOpen ? m_node->GetVideoFormat() : 0;
    if (format == 0) {
        const int index = m_deviceIndex;
        // setDevice returns early for the index already followed, so it is cleared first.
        // setDevice also takes the lock again, which therefore has to allow nesting on one thread.
        m_deviceIndex = -1;
        setDevice(index);
        format = m_deviceOpen ? m_node->GetVideoFormat() : 0;
    }
    return format;
}

int QmrCardWatch::pixelFormat() {
    QOVAutoLock lock(&m_lock);
    return m_node && m_deviceOpen ? m_node->GetPixelFormat() : 0;
}

bool QmrCardWatch::formatChanged() {
    // A batch from tape runs without the page's own flag, on the
    // process-wide one: its first tick at the new raster would store a
    // codec choice under the running batch, and that store's flush to disk
    // waits behind the captured files' writes on the GUI thread.
    if (m_deviceIndex < 0 || m_formatHeld || QmrDataSingleton::isCapturing()) return false;
    // The seen format is not updated here, so the answer stays true until setFormatSeen is given
    // the format the card shows.
    return videoFormat() != m_formatSeen;
}
