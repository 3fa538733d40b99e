/*
 * Turns an edit list file into plain strings that a test can compare. ReadListFile writes the
 * bytes and passes the path to ReadListPath, which reads it through a StreamsBatch into a
 * StreamsDataEdl, then renders each event with EdlEventText and filters the log with ListLogLines.
 * The file nodes have to be registered before the batch is used, which ReadListPath does itself.
 */
#include "tests/formats/support/edllists.h"

#include "streams/factory/streamsbatch.h"
#include "streams/records/datafile.h"
#include "system/widetext.h"
#include "tests/formats/support/filenodes.h"
#include "tests/formats/support/movreadsupport.h"

#include <fstream>
#include <sstream>

namespace {

std::string Text(StreamsDataEdl& list, int property, int n) {
    StreamsPath value;
    list.QueryTypePathN(property, value, n);
    return QOVUtf8FromWide(value.GetWide());
}

}  // namespace

// Text fields come first, then the numbers, then the flags; whatever is empty or 0 is left out. An
// event with clip A, tracks 1 and the drop flag reads "clip=A tracks=1 drop".
std::string EdlEventText(StreamsDataEdl& list, int n) {
    struct Field {
        const char* label;
        int property;
    };
    const Field fields[] = {
        {"#", StreamsDataEdl::Value3},       {"clip", StreamsDataEdl::ClipName},    {"name", StreamsDataEdl::Name},
        {"note", StreamsDataEdl::LogNote},   {"take", StreamsDataEdl::Take},        {"scene", StreamsDataEdl::Scene},
        {"tape", StreamsDataEdl::Tape},      {"start", StreamsDataEdl::MediaStart}, {"end", StreamsDataEdl::MediaEnd},
        {"in", StreamsDataEdl::In},          {"out", StreamsDataEdl::Out},          {"dur", StreamsDataEdl::Duration},
    };
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    for (const Field& field : fields) {
        const std::string value = Text(list, field.property, n);
        if (!value.empty()) add(std::string(field.label) + "=" + value);
    }
    int64_t value = 0;
    list.QueryType64N(StreamsDataEdl::Tracks, value, n);
    if (value != 0) add("tracks=" + std::to_string(value));
    // Reset before the query, so that a query that leaves value alone cannot repeat the track
    // number as a rate.
    value = 0;
    list.QueryType64N(StreamsDataEdl::RateCode, value, n);
    if (value != 0) add("fps=" + std::to_string(value));
    const Field flags[] = {
        {"drop", StreamsDataEdl::DropFrame},
        {"generator", StreamsDataEdl::Generator},
        {"incomplete", StreamsDataEdl::Flag19},
    };
    for (const Field& flag : flags) {
        value = 0;
        list.QueryType64N(flag.property, value, n);
        if (value != 0) add(flag.label);
    }
    return text;
}

std::vector<std::string> ListLogLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests the prefix alone and does not search the rest of the line.
        if (line.rfind("line ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

ReadListResult ReadListFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the file is read.
    std::ofstream(path, std::ios::binary) << bytes;
    return ReadListPath(path);
}

ReadListResult ReadListPath(const std::string& path) {
    ReadListResult out;
    // On failure result keeps its initial -1 and the lists stay empty.
    if (RegisterFileNodesForTest() != STREAMS_OK) return out;

    movr::LogSink log;
    StreamsBatch batch;
    batch.SetConnection(&log, StreamsLib::Connection::Log);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    batch.Set(&request);
    batch.Open();
    StreamsDataEdl list;
    out.result = batch.Read(&list);
    batch.Close();
    // The log sink is a local, so the batch lets go of it before the function ends.
    batch.ClearConnection(StreamsLib::Connection::Log);

    const int events = int(list.GetType64(StreamsDataEdl::EventCount));
    for (int n = 0; n < events; ++n) {
        out.events.push_back(EdlEventText(list, n));
        // Starts at -1, so an event whose query sets nothing is told apart from a rate code of 0.
        int64_t code = -1;
        list.QueryType64N(StreamsDataEdl::RateCode, code, n);
        out.rateCodes.push_back(code);
    }
    const int pairs = int(list.GetType64(StreamsDataEdl::PairCount));
    for (int n = 0; n < pairs; ++n) {
        out.pairs.emplace_back(Text(list, StreamsDataEdl::PairFirst, n), Text(list, StreamsDataEdl::PairSecond, n));
    }
    out.log = ListLogLines(log.text);
    out.logText = log.text;
    return out;
}
