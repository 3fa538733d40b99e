// The codec-node factory: creates the codec nodes of the codec pack by class
// name.
//
// The codec nodes live in the conversion subsystem, which adds its classes
// here at start-up (its RegisterCodecNodes calls AddStreamsCodecClass); this
// code knows them by name only. The five names below are the codec node
// classes in the order the codec pack creates them.
//
// Registration happens before the first pack opens; creating nodes may then
// run on several threads at once.
#pragma once

#include "streams/core/streamslib.h"

#include <functional>

constexpr int kStreamsCodecClassCount = 5;
extern const char* const kStreamsCodecClasses[kStreamsCodecClassCount];

// Makes a new codec node of one class (the caller owns it); null when it
// cannot.
using StreamsCodecConstructor = std::function<StreamsLib*()>;

// Adds a class, or replaces the constructor of one added before.
// STREAMS_NOT_SUPPORTED for a name that is not one of the five or an empty
// constructor.
int AddStreamsCodecClass(const char* className, StreamsCodecConstructor construct);
// Tests: forgets every class added.
void ClearStreamsCodecClassesForTesting();

// A new, unopened node of the class named (exactly, case-sensitively), or
// null when the class was not added. The caller owns it.
StreamsLib* CreateStreamsCodec(const char* className);
