/* The plug-in interface: the 28 functions a plug-in library exports, by name
 * and with C linkage, so that a file reader or writer can be added without
 * rebuilding the program. A plug-in is a "*.so" file in the plugins/ folder
 * beside the program; one whose identity begins with "StreamsFile" is used
 * as a file node of that class name.
 *
 * Inside, a plug-in hosts node and record instances of its own; the program
 * reaches them only through these functions, by handle. Handles are
 * pointer-sized, so a plug-in may use its objects' addresses as handles;
 * property indexes and list elements are 32-bit; 64-bit values are signed
 * and passed by value; texts are zero-terminated UTF-8. Every function
 * answers a result code of the framework (0 success, 3 not supported, ...).
 *
 * Text buffers the program passes are 256 bytes (identity) or 4096 bytes
 * (paths, metadata items) and zeroed; a plug-in writes at most size - 1
 * characters and the terminator.
 *
 * Lists travel only from the plug-in to the program: there is no setter of
 * list elements, floats or doubles.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0: the identity (class name of the node the plug-in provides); any answer
 * but 0 rejects the library. */
typedef int32_t (*QOVLibGetIdFn)(char* buffer, int32_t size);
/* 1: creates a node instance and writes its handle. */
typedef int32_t (*QOVLibInitializeFn)(intptr_t* library);
/* 2: ends the node instance; the answer is ignored. */
typedef int32_t (*QOVLibFinalizeFn)(intptr_t library);
/* 3: its answer is the node's Open result. */
typedef int32_t (*QOVLibOpenFn)(intptr_t library);
/* 4: part of the interface; never called. */
typedef int32_t (*QOVLibCloseFn)(intptr_t library);
/* 5 to 8: the node takes, fills, reads into or writes the record. */
typedef int32_t (*QOVLibSetFn)(intptr_t library, intptr_t data);
typedef int32_t (*QOVLibQueryFn)(intptr_t library, intptr_t data);
typedef int32_t (*QOVLibReadFn)(intptr_t library, intptr_t data);
typedef int32_t (*QOVLibWriteFn)(intptr_t library, intptr_t data);
/* 9: part of the interface; never called. */
typedef int32_t (*QOVLibDoFn)(intptr_t library, intptr_t in, intptr_t out);
/* 10: a record instance of the class; a handle of 0 means the plug-in has
 * no record of that class. */
typedef int32_t (*QOVDataInitializeFn)(const char* className, intptr_t* data);
/* 11: ends the record instance; the answer is ignored. */
typedef int32_t (*QOVDataFinalizeFn)(intptr_t data);
typedef int32_t (*QOVDataSetType64Fn)(intptr_t data, int32_t index, int64_t value);
/* The colour always arrives in range 0 (8-bit RGB, alpha 0-255). */
typedef int32_t (*QOVDataSetTypeColorFn)(intptr_t data, int32_t index, double c0, double c1, double c2,
                                         double c3, int32_t range);
typedef int32_t (*QOVDataSetTypePathFn)(intptr_t data, int32_t index, const char* text);
typedef int32_t (*QOVDataSetTypeRectFn)(intptr_t data, int32_t index, int32_t left, int32_t top, int32_t right,
                                        int32_t bottom);
typedef int32_t (*QOVDataSetTypeTimeBaseFn)(intptr_t data, int32_t index, int64_t scale, int64_t duration);
typedef int32_t (*QOVDataSetTypeAudioBaseFn)(intptr_t data, int32_t index, int32_t sampleRate,
                                             int32_t bytesPerSample, int32_t channels, int32_t bigEndian,
                                             int32_t isFloat, int32_t sampleFlag);
/* Called once for each item 0 to 6. */
typedef int32_t (*QOVDataSetTypeMetadataFn)(intptr_t data, int32_t index, int32_t item, const char* text);
typedef int32_t (*QOVDataQueryType64Fn)(intptr_t data, int32_t index, int64_t* value);
typedef int32_t (*QOVDataQueryType64NFn)(intptr_t data, int32_t index, int64_t* value, int32_t n);
typedef int32_t (*QOVDataQueryTypePathNFn)(intptr_t data, int32_t index, char* buffer, int32_t size, int32_t n);
typedef int32_t (*QOVDataQueryTypeColorFn)(intptr_t data, int32_t index, double* c0, double* c1, double* c2,
                                           double* c3, int32_t* range);
typedef int32_t (*QOVDataQueryTypePathFn)(intptr_t data, int32_t index, char* buffer, int32_t size);
typedef int32_t (*QOVDataQueryTypeRectFn)(intptr_t data, int32_t index, int32_t* left, int32_t* top,
                                          int32_t* right, int32_t* bottom);
typedef int32_t (*QOVDataQueryTypeTimeBaseFn)(intptr_t data, int32_t index, int32_t* scale, int32_t* duration);
typedef int32_t (*QOVDataQueryTypeAudioBaseFn)(intptr_t data, int32_t index, int32_t* sampleRate,
                                               int32_t* bytesPerSample, int32_t* channels, int32_t* bigEndian,
                                               int32_t* isFloat, int32_t* sampleFlag);
typedef int32_t (*QOVDataQueryTypeMetadataFn)(intptr_t data, int32_t index, int32_t item, char* buffer,
                                              int32_t size);

/* Places of the functions in the loader's entry table. */
enum QOVPluginEntry {
    kQOVLibGetId = 0,
    kQOVLibInitialize,
    kQOVLibFinalize,
    kQOVLibOpen,
    kQOVLibClose,
    kQOVLibSet,
    kQOVLibQuery,
    kQOVLibRead,
    kQOVLibWrite,
    kQOVLibDo,
    kQOVDataInitialize,
    kQOVDataFinalize,
    kQOVDataSetType64,
    kQOVDataSetTypeColor,
    kQOVDataSetTypePath,
    kQOVDataSetTypeRect,
    kQOVDataSetTypeTimeBase,
    kQOVDataSetTypeAudioBase,
    kQOVDataSetTypeMetadata,
    kQOVDataQueryType64,
    kQOVDataQueryType64N,
    kQOVDataQueryTypePathN,
    kQOVDataQueryTypeColor,
    kQOVDataQueryTypePath,
    kQOVDataQueryTypeRect,
    kQOVDataQueryTypeTimeBase,
    kQOVDataQueryTypeAudioBase,
    kQOVDataQueryTypeMetadata,
    kQOVPluginEntryCount
};

/* Buffer sizes the program passes. */
enum { kQOVPluginIdBytes = 256, kQOVPluginTextBytes = 4096 };

#ifdef __cplusplus
}
#endif
