// Whether the outside toolkits that some file and codec nodes stand on
// started with the program. Each flag is settled once, on first use, and
// read without a lock afterwards.
//
// QuickTime for Windows does not exist on this platform: its two flags (one
// for the QuickTime MOV reader and writer, one for the QuickTime codec node)
// stay clear, so those nodes register nothing and never open. The reference
// file node's flag is never set by anything either.
#pragma once

class StreamsQtInit {
public:
    StreamsQtInit();
    bool IsAvailable() const { return m_available; }

private:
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
