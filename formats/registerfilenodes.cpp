#include "formats/registerfilenodes.h"

#include "formats/streamsfileavi.h"
#include "formats/streamsfilebmp.h"
#include "formats/streamsfilecin.h"
#include "formats/streamsfiledpx.h"
#include "formats/streamsfilelibtiff.h"
#include "formats/streamsfilemcref.h"
#include "formats/streamsfilemov.h"
#include "formats/streamsfilerawa.h"
#include "formats/streamsfilerawv.h"
#include "formats/streamsfiletga.h"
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
        {"StreamsFileBmp", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileBmp); }},
        {"StreamsFileCin", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileCin); }},
        {"StreamsFileDpx", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileDpx); }},
        {"StreamsFileMov", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileMov); }},
        {"StreamsFileTga", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileTga); }},
        {"StreamsFileWav", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileWav); }},
        {"StreamsFileRawA", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileRawA); }},
        {"StreamsFileRawV", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileRawV); }},
        {"StreamsFileMcRef", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileMcRef); }},
        {"StreamsFileLibTiff", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileLibTiff); }},
    };
    int result = STREAMS_OK;
    for (const Entry& e : entries) {
        const int rc = AddStreamsFileClass(e.name, e.construct);
        if (result == STREAMS_OK) result = rc;
    }
    return result;
}
