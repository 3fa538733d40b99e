/*
 * Builds a real viewer around a recording bridge and keeps a pointer to that bridge for the test.
 * The viewer makes the bridge through a factory callback and owns it, so the pointer is good only
 * as long as the viewer lives. Query and Read are filtered by calling thread; Set and Write are
 * recorded from whichever thread they come.
 */
#include "tests/app/support/standinviewer.h"

#include "streams/records/datacontrol.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QCoreApplication>
#include <QThread>

namespace apptest {

// The application object must exist, because its thread is taken as the GUI thread.
bool GuiThreadBridge::onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

int GuiThreadBridge::Query(StreamsData* record) {
    return onGuiThread() ? RecordingBridge::Query(record) : STREAMS_NOT_SUPPORTED;
}

int GuiThreadBridge::Read(StreamsData* record) {
    return onGuiThread() ? RecordingBridge::Read(record) : STREAMS_NOT_SUPPORTED;
}

StandInViewer::StandInViewer(QmrViewerMode mode, Capabilities capabilities) {
    // The viewer is handed the mode control in its constructor, so the segments are added first.
    m_modeControl.addSegment(QStringLiteral("Capture"));
    m_modeControl.addSegment(QStringLiteral("Playback"));
    m_modeControl.addSegment(QStringLiteral("Output"));
    m_viewer = std::make_unique<QmrViewer>(&m_modeControl, nullptr, Qt::WindowFlags(), -1, mode,
                                           [this, capabilities](StreamsLib*) {
                                               auto bridge = std::make_unique<GuiThreadBridge>();
                                               // Set before the viewer receives the bridge, so it
                                               // never sees one without its capabilities.
                                               bridge->setCapabilityBytes(capabilities.capture, capabilities.play,
                                                                          false);
                                               m_bridge = bridge.get();
                                               return bridge;
                                           });
    m_bin.setViewer(m_viewer.get());
}

StandInViewer::~StandInViewer() {
    // The bin lets go of the viewer before the viewer is destroyed, so it is not left with a
    // dangling pointer.
    m_bin.setViewer(nullptr);
    m_viewer.reset();
}

std::vector<WrittenCommand> StandInViewer::commands() const {
    std::vector<WrittenCommand> out;
    // StreamsDataControl has an entry among the bridge's record makers, so these logged records
    // are not null.
    for (const auto& call : m_bridge->callsOf("Write", "StreamsDataControl")) {
        WrittenCommand c;
        call.record->QueryType64(StreamsDataControl::Command, c.command);
        call.record->QueryType64(StreamsDataControl::Argument, c.argument);
        call.record->QueryType64(StreamsDataControl::Speed, c.speed);
        out.push_back(c);
    }
    return out;
}

// Goes in through changedEditInfo, without touching the bin itself. The time base is 30000/1001,
// about 29.97 frames per second.
void StandInViewer::loadFromBin(const QString& path, int64_t mediaOut, int64_t markIn, int64_t markOut) {
    m_viewer->changedEditInfo(QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 1,
                                          QmrViewerMode::Playback, path, 0, mediaOut, markIn, markOut, false,
                                          QOVTimeBase(30000, 1001)));
}

}  // namespace apptest
