// A descriptor of a byte block that belongs to somebody else: log text,
// serial bytes, file I/O. It never allocates or frees the bytes.
//
//   1  fill: writes the value's low byte over the whole block (write only)
//   2  address of the bytes (the whole pointer)                        0
//   3  length in bytes (0 or more; a negative length stores 0, answers 8)
//   4  bytes transferred, filled by the node that read or wrote       0
//
// Copy copies the address, the length and the count, never the bytes.
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataBuffer : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Fill = 1,
        Address = 2,
        Length = 3,
        Transferred = 4,
    };

    StreamsDataBuffer();
    // Points at length bytes at data, 0 transferred.
    StreamsDataBuffer(void* data, int64_t length);

    // Property 1 fills the bytes; the others are answered from the table.
    int SetType64(int index, int64_t value) override;

    // Direct views of properties 2 to 4 for the nodes that move the bytes.
    void* GetPointer() const { return m_p.address; }
    int64_t GetLength() const { return m_p.length; }
    int64_t GetTransferred() const { return m_p.transferred; }
    void SetTransferred(int64_t count) { m_p.transferred = count; }

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        void* address = nullptr;
        int64_t length = 0;
        int64_t transferred = 0;
    };

    Properties m_p;
};
