// A file node of any kind wired to a file of its own through a file I/O
// node, as the clip wires it, with what it logs collected.
#pragma once

#include "streams/io/streamsfile.h"
#include "tests/formats/support/avitestfile.h"
#include "tests/formats/support/movreadsupport.h"

#include <memory>
#include <string>

class NodeOnFile {
public:
    // Takes the node.
    explicit NodeOnFile(StreamsFile* node);
    ~NodeOnFile();

    // Opens the file for writing with the media description, or for
    // reading; the node's answer (or the I/O node's, when the file cannot
    // be opened).
    int OpenWrite(const std::string& path, StreamsDataMedia media);
    int OpenRead(const std::string& path);
    // Reading with the media description the clip would hand over.
    int OpenRead(const std::string& path, StreamsDataMedia media);
    // Closes the node, then the I/O node; the node's answer.
    int Close();

    StreamsFile& Node() { return *m_node; }
    FailingIoFile& Io() { return m_io; }
    StreamsDataMedia Media();
    const std::string& LogText() const { return m_log.text; }
    int Read(StreamsData* record) { return m_node->Read(record); }
    int Write(StreamsData* record) { return m_node->Write(record); }

private:
    int Open(const std::string& path, bool write, StreamsDataMedia* media);

    FailingIoFile m_io;
    movr::LogSink m_log;
    std::unique_ptr<StreamsFile> m_node;
    bool m_ioOpen = false;
};
