/*
 * Hands two tables of name and constructor pairs to the factories, file nodes first and edit-list
 * readers second. One template helper walks both tables, and both walks share one result, so the
 * caller learns of the first failure in either. The position of an entry matters in both tables:
 * it sets the order of trial for files and the index for readers. The code here calls no
 * constructor itself.
 */
#include "formats/registerfilenodes.h"

#include "formats/streamsfileavi.h"
#include "formats/streamsfilebmp.h"
#include "formats/streamsfilecin.h"
#include "formats/streamsfiledpx.h"
#include "formats/streamsfileff.h"
#include "formats/streamsfilelibtiff.h"
#include "formats/streamsfilemagick.h"
#include "formats/streamsfilemcref.h"
#include "formats/streamsfilemov.h"
#include "formats/streamsfileqt.h"
#include "formats/edl/streamsedlale.h"
#include "formats/edl/streamsedlfcp.h"
#include "formats/edl/streamsedlflex.h"
#include "formats/edl/streamsedlgvg.h"
#include "formats/streamsfilerawa.h"
#include "formats/streamsfilerawv.h"
#include "formats/streamsfilescc.h"
#include "formats/streamsfiletga.h"
#include "formats/streamsfilewav.h"
#include "streams/factory/edlfactory.h"
#include "streams/factory/filefactory.h"

#include <new>

namespace {

// Adds each (name, constructor) entry; *result keeps the first failure.
template <typename Entries, typename Add>
void AddEach(const Entries& entries, Add add, int* result) {
    // A failure does not end the loop: the entries behind it are still handed to add, so one
    // refused class does not keep out the rest.
    for (const auto& e : entries) {
        const int rc = add(e.name, e.construct);
        // Only STREAMS_OK is overwritten. If the second and the fourth entry fail, the code of the
        // second is what remains.
        if (*result == STREAMS_OK) *result = rc;
    }
}

}  // namespace

int RegisterFileNodes() {
    // In the order of the factory's class table, the order in which it
    // tries them for an extension.
    struct Entry {
        const char* name;
        StreamsFileConstructor construct;
    };
    // An entry placed ahead of another is asked first for an extension that both claim. The cast
    // gives the lambdas one return type, the base class pointer, and the nothrow form of new
    // yields null when memory runs out, so whoever calls a constructor must check for it.
    const Entry entries[] = {
        {"StreamsFileAvi", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileAvi); }},
        {"StreamsFileBmp", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileBmp); }},
        {"StreamsFileCin", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileCin); }},
        {"StreamsFileDpx", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileDpx); }},
        {"StreamsFileMov", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileMov); }},
        {"StreamsFileTga", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileTga); }},
        {"StreamsFileWav", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileWav); }},
        {"StreamsFileQt", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileQt); }},
        {"StreamsFileMagick", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileMagick); }},
        {"StreamsFileFF", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileFF); }},
        {"StreamsFileScc", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileScc); }},
        {"StreamsFileRawA", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileRawA); }},
        {"StreamsFileRawV", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileRawV); }},
        {"StreamsFileMcRef", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileMcRef); }},
        {"StreamsFileLibTiff", [] { return static_cast<StreamsFile*>(new (std::nothrow) StreamsFileLibTiff); }},
    };
    int result = STREAMS_OK;
    AddEach(entries, AddStreamsFileClass, &result);

    // The edit-list readers, by the batch node's reader index.
    struct Reader {
        const char* name;
        StreamsEdlConstructor construct;
    };
    // StreamsEdlAle is entry 0 and StreamsEdlFcp entry 3. Inserting a reader before the end would
    // shift the index of those behind it.
    const Reader readers[] = {
        {"StreamsEdlAle", [] { return static_cast<StreamsLib*>(new (std::nothrow) StreamsEdlAle); }},
        {"StreamsEdlGvg", [] { return static_cast<StreamsLib*>(new (std::nothrow) StreamsEdlGvg); }},
        {"StreamsEdlFlex", [] { return static_cast<StreamsLib*>(new (std::nothrow) StreamsEdlFlex); }},
        {"StreamsEdlFcp", [] { return static_cast<StreamsLib*>(new (std::nothrow) StreamsEdlFcp); }},
    };
    // Runs even when a file class was refused; result then still holds that earlier code.
    AddEach(readers, AddStreamsEdlClass, &result);
    return result;
}
