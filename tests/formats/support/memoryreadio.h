// An I/O node over a block of memory, for feeding a file reader bytes that
// never touch the disk (the fuzz targets). It answers the position commands
// and buffer reads as the file I/O node does: seeks anywhere at or after 0,
// reads of at most the bytes left, none at or past the end.
#pragma once

#include "streams/io/streamsfile.h"
#include "streams/io/streamsio.h"

#include <cstddef>
#include <cstdint>

class MemoryReadIo : public StreamsIo {
public:
    // The bytes must outlive the node.
    MemoryReadIo(const uint8_t* data, size_t size) : m_data(data), m_size(int64_t(size)) {}

    int Set(StreamsData* record) override;
    int Read(StreamsData* record) override;

private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_position = 0;
};

// Connects node to io (of size bytes) and opens it for reading, as the
// clip does; the node's answer. The caller closes the node and clears the
// connection.
int OpenOverMemory(StreamsFile* node, MemoryReadIo* io, size_t size);
