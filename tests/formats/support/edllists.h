// Edit lists read the way the bin and batch capture read them: written to a
// file, read through the batch node with a log sink, and shown as one text
// a event so that a test's table says what each event holds.
#pragma once

#include "streams/records/dataedl.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ReadListResult {
    int result = -1;
    std::vector<std::string> events;  // EdlEventText of each event
    std::vector<int64_t> rateCodes;   // the frame-rate code of each event
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> log;  // the lines the readers logged
    std::string logText;           // everything logged
};

// Writes bytes to the file name in folder, then reads it through an opened
// StreamsBatch (the file nodes and readers registered first).
ReadListResult ReadListFile(const std::string& folder, const std::string& name, const std::string& bytes);
// Reads the file at path as ReadListFile does.
ReadListResult ReadListPath(const std::string& path);

// The event's non-empty fields in a fixed order: "#=001 clip=SHOT 12
// tape=AX tracks=1 start=01:00:00:00 ...", then "drop", "generator" and
// "incomplete" for the flags set.
std::string EdlEventText(StreamsDataEdl& list, int n);

// The lines of a text that start with "line " (what the readers log about
// the list's lines).
std::vector<std::string> ListLogLines(const std::string& text);
