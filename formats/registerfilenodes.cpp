#include "formats/registerfilenodes.h"

#include "formats/streamsfileavi.h"
#include "formats/streamsfilecin.h"
#include "formats/streamsfiledpx.h"
#include "formats/streamsfilemcref.h"
#include "formats/streamsfilemov.h"
#include "formats/streamsfilerawa.h"
#include "formats/streamsfilerawv.h"
#include "formats/streamsfilewav.h"
#include "streams/factory/filefactory.h"

#include <new>

int RegisterFileNodes() {
    // In the order of the factory's class table, the order in which it
    // tries them for an extension.
    struct Entry {
        const char* name;
        StreamsFileConstructor construct;
    };
    const Entry entries[] = {
        {"StreamsFileAvi", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileAvi); }},
        {"StreamsFileCin", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileCin); }},
        {"StreamsFileDpx", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileDpx); }},
        {"StreamsFileMov", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileMov); }},
        {"StreamsFileWav", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileWav); }},
        {"StreamsFileRawA", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileRawA); }},
        {"StreamsFileRawV", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileRawV); }},
        {"StreamsFileMcRef", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileMcRef); }},
    };
    int result = STREAMS_OK;
    for (const Entry& e : entries) {
        const int rc = AddStreamsFileClass(e.name, e.construct);
        if (result == STREAMS_OK) result = rc;
    }
    return result;
}
