// The edit-list reader factory: creates the list readers by class name.
//
// The readers live in the file-format subsystem, which adds its classes
// here at start-up (its RegisterFileNodes calls AddStreamsEdlClass); this
// code knows them by name only. The four names below are the readers in
// the order the batch node asks them, which is also the reader index it
// stamps on each file type.
//
// Registration happens before the first use; creating readers may then run
// on several threads at once.
#pragma once

#include "streams/core/streamslib.h"

#include <functional>

constexpr int kStreamsEdlClassCount = 4;
extern const char* const kStreamsEdlClasses[kStreamsEdlClassCount];

// Makes a new reader (the caller owns it); null when it cannot.
using StreamsEdlConstructor = std::function<StreamsLib*()>;

// Adds a class, or replaces the constructor of one added before.
// STREAMS_NOT_SUPPORTED for a name that is not one of the four or an empty
// constructor.
int AddStreamsEdlClass(const char* className, StreamsEdlConstructor construct);

// A new reader of the class at index 0 to 3 of kStreamsEdlClasses, or null
// (another index, or a class nobody added). The caller owns it.
StreamsLib* CreateStreamsEdl(int index);
