// Whether the outside toolkits that some file and codec nodes stand on
// started with the program. Each flag is settled once, on first use, and
// read without a lock afterwards.
//
// QuickTime: each of the two start-up objects (one for the QuickTime MOV
// reader and writer, one for the QuickTime codec node) loads the QuickTime
// layer and initialises its media layer on first use; its flag is set when
// that succeeded. Each ends its own initialisation at exit. Without the
// layer both flags stay clear, so those nodes register nothing and never
// open. The reference file node's flag is never set by anything.
#pragma once

class DynlibQt;

class StreamsQtInit {
public:
    StreamsQtInit();
    ~StreamsQtInit();
    StreamsQtInit(const StreamsQtInit&) = delete;
    StreamsQtInit& operator=(const StreamsQtInit&) = delete;

    bool IsAvailable() const { return m_available; }
    // The started layer, every entry point resolved (so that callers on
    // several threads only read it); null when QuickTime did not start.
    DynlibQt* Layer() const { return m_available ? m_layer : nullptr; }

private:
    DynlibQt* m_layer = nullptr;
    bool m_available = false;
};

class StreamsMcRefInit {
public:
    bool IsAvailable() const { return m_available; }

private:
    bool m_available = false;
};

// For StreamsFileQt.
const StreamsQtInit& StreamsQtInitForFiles();
// For the QuickTime codec node.
const StreamsQtInit& StreamsQtInitForCodecs();
// For StreamsFileMcRef.
const StreamsMcRefInit& StreamsMcRefAvailability();
