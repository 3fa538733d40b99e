// What the codec nodes share beyond their base: the row of a codec's format
// table from which its capability entries are made, the display width a
// source's pixel aspect gives, and the copying of frame properties from
// source to target.
#pragma once

#include "streams/records/datacodecfeatures.h"
#include "streams/core/streamsdata.h"

#include <cstdint>
#include <initializer_list>

// One conversion a codec node offers.
struct StreamsCodecRow {
    uint32_t source;
    uint32_t target;
    StreamsCodecDirection direction;
    const char* name;
    int32_t codedWidth;   // 0 for any
    int32_t codedHeight;  // 0 for any
    int32_t displayWidth;
    int32_t displayHeight;
    int32_t fieldOrder;  // kScan* codes; 3 leaves it unset
};

// Appends an entry for the row, of the codec family named; answers the
// first failure of the record's setters.
int AddCodecEntry(StreamsDataCodecFeatures& features, const StreamsCodecRow& row, const char* family);
// Appends a status text.
int AddCodecText(StreamsDataCodecFeatures& features, const char* text);

// The source's width stretched by its pixel aspect (the rectangle's width
// over its height); the width itself when the rectangle has no height.
int64_t DisplayWidthOf(StreamsData* image);

// Copies each property named from the source into the target.
void CopyImageProperties(StreamsData* target, StreamsData* source, std::initializer_list<int> properties);
