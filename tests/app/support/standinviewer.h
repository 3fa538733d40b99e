// A viewer on the recording bridge, for the viewer's unit tests: the bin
// and the mode control are real, the bridge records the GUI thread's calls
// and answers what the test primes. The deck-status worker's questions
// from its own thread are answered "no deck" and not recorded, so the
// record a test reads is the GUI's alone.
#pragma once

#include "app/viewer/viewer.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "mediabin/binpanel.h"
#include "tests/app/support/recordingbridge.h"

#include <memory>
#include <vector>

namespace apptest {

class GuiThreadBridge : public RecordingBridge {
public:
    int Query(StreamsData* record) override;
    int Read(StreamsData* record) override;

private:
    static bool onGuiThread();
};

// One control command the viewer wrote, as the tests compare them.
struct WrittenCommand {
    int64_t command = 0;
    int64_t argument = 0;
    int64_t speed = 0;
};

class StandInViewer {
public:
    struct Capabilities {
        bool capture = true;
        bool play = true;
    };
    StandInViewer(QmrViewerMode mode, Capabilities capabilities);
    StandInViewer(QmrViewerMode mode) : StandInViewer(mode, Capabilities{}) {}
    ~StandInViewer();

    QmrViewer& viewer() { return *m_viewer; }
    GuiThreadBridge& bridge() { return *m_bridge; }
    QmrBrowser& bin() { return m_bin; }
    QovSegmentControl& modeControl() { return m_modeControl; }

    std::vector<WrittenCommand> commands() const;
    // A clip loaded as the bin loads one: source bin, change 1.
    void loadFromBin(const QString& path, int64_t mediaOut, int64_t markIn, int64_t markOut);

private:
    QmrBrowser m_bin;
    QovSegmentControl m_modeControl;
    GuiThreadBridge* m_bridge = nullptr;
    std::unique_ptr<QmrViewer> m_viewer;
};

}  // namespace apptest
