// The file-node factory: creates file reader and writer nodes by class name
// and chooses the node for a file by its extension.
//
// The file nodes live in the file-format subsystem, which adds its classes
// here at start-up (its RegisterFileNodes calls AddStreamsFileClass); this
// code knows them by name only. The sixteen names below are the built-in
// file node classes, in the order of the media registry's entries, which is
// the order in which readers and writers are tried for an extension. A
// plug-in whose identity equals a class name replaces that class wherever
// it is created, once the media registry has been built (the plug-in list
// is filled then); a plug-in of that name that fails to load leaves the
// built-in class in place.
//
// Registration happens before the first use; creating and choosing nodes
// may then run on several threads at once.
#pragma once

#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/values/path.h"
#include "streams/io/streamsfile.h"
#include "streams/core/streamslib.h"

#include <cstdint>
#include <functional>

constexpr int kStreamsFileClassCount = 16;
extern const char* const kStreamsFileClasses[kStreamsFileClassCount];

// Makes a new node of one class (the caller owns it); null when it cannot.
using StreamsFileConstructor = std::function<StreamsFile*()>;

// Adds a class, or replaces the constructor of one added before.
// STREAMS_NOT_SUPPORTED for a name that is not one of the sixteen or an
// empty constructor.
int AddStreamsFileClass(const char* className, StreamsFileConstructor construct);
// Tests: forgets every class added.
void ClearStreamsFileClassesForTesting();

// A new node of the class named (exactly, case-sensitively), or null. The
// caller owns it. Its constructor has registered its capabilities.
StreamsLib* CreateStreamsFile(const StreamsPath& className);

// CreateStreamsFile, then Set (request), Set (media) when given, the I/O
// node at StreamsFile::Connection::Io, the clip's log sink at Log with the
// clip's verbose flag, and Open. The open node, or null when any step failed (the node is
// then closed and deleted).
StreamsLib* OpenStreamsFile(const StreamsPath& className, StreamsLib* clip, StreamsDataFile* request,
                            StreamsDataMedia* media, StreamsLib* io);

// The open reader or writer for path, or null. The registry's file-type
// entries whose extension is path's (ignoring case) are tried in registry
// order: first only those of the class the clip's settings choose for the
// extension (a "StreamsDataClip" queried from the clip: pairs of its lists
// NodeNames and Extensions), then all of them. A node's own Open refuses a
// direction it does not support, and the next entry is tried; before it
// is, the I/O node is moved back to the start and, when writing, emptied,
// so nothing a failed candidate did remains (null when that fails). flags (may
// be null) receives the file-type flags of the entry that produced the node.
// clip may be null: no explicit choice, no log sink.
StreamsLib* ChooseStreamsFile(StreamsLib* clip, const StreamsPath& path, StreamsDataFile* request,
                              StreamsDataMedia* media, StreamsLib* io, int64_t* flags);
