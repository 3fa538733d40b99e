/*
 * Opens a file node on an I/O node and a log sink of its own. Open describes the path and
 * direction in one request, opens the I/O node with it, then hands the same request to the file
 * node. The connections have to stand before the node's own Open runs. Close ends the node first
 * and the I/O after it, and the destructor repeats that for a test that leaves early.
 */
#include "tests/formats/support/nodeonfile.h"

#include "streams/records/datafile.h"

NodeOnFile::NodeOnFile(StreamsFile* node) : m_node(node) {}

NodeOnFile::~NodeOnFile() {
    Close();
    m_node->ClearConnection(StreamsFile::Connection::Log);
    m_node->ClearConnection(StreamsFile::Connection::Io);
}

int NodeOnFile::OpenWrite(const std::string& path, StreamsDataMedia media) { return Open(path, true, &media); }

int NodeOnFile::OpenRead(const std::string& path) { return Open(path, false, nullptr); }

int NodeOnFile::OpenRead(const std::string& path, StreamsDataMedia media) { return Open(path, false, &media); }

int NodeOnFile::Open(const std::string& path, bool write, StreamsDataMedia* media) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(write ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
    int rc = m_io.Set(&request);
    if (rc == STREAMS_OK) rc = m_io.Open();
    if (rc != STREAMS_OK) return rc;
    // Set before the node opens, so that Close still shuts the I/O when the node refuses the file.
    m_ioOpen = true;
    m_io.Query(&request);
    m_node->SetConnection(&m_log, StreamsFile::Connection::Log);
    m_node->SetConnection(&m_io, StreamsFile::Connection::Io);
    m_node->Set(&request);
    if (media) m_node->Set(media);
    return m_node->Open();
}

int NodeOnFile::Close() {
    const int rc = m_node->Close();
    if (m_ioOpen) {
        m_io.Close();
        m_ioOpen = false;
    }
    return rc;
}

StreamsDataMedia NodeOnFile::Media() {
    StreamsDataMedia media;
    m_node->Query(&media);
    return media;
}
