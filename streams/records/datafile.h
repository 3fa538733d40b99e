// A request to open one file, and what opening it learnt.
//
//   1  the file's path (SetTypePath)                                     empty
//   2  open for writing: the I/O node creates the folder and the file (flag) 0
//   3  open for reading (flag)                                                0
//   4  creation time, seconds since 1970; filled when opened for reading     0
//   5  modification time, seconds since 1970; filled likewise                 0
//   6  file size in bytes; filled likewise                                    0
//   7  delete the file when it is closed (flag)                               0
//   8  carried and copied (flag)                                              0
//   9  carried and copied                                                     0
//  10  open without system buffering (flag)                                   0
//
// Flags store 1 for any non-zero value.
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataFile : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Path = 1,
        Write = 2,
        Read = 3,
        Created = 4,
        Modified = 5,
        Size = 6,
        DeleteOnClose = 7,
        Flag8 = 8,
        Value9 = 9,
        Unbuffered = 10,
    };

    StreamsDataFile();

    // Every property back to its default; the time stamp stays.
    virtual void Reset();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsPath path;
        int32_t write = 0;
        int32_t read = 0;
        int64_t created = 0;
        int64_t modified = 0;
        int64_t size = 0;
        int32_t deleteOnClose = 0;
        int32_t flag8 = 0;
        int64_t value9 = 0;
        int32_t unbuffered = 0;
    };

    Properties m_p;
};
