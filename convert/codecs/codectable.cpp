/*
 * Builds capability records and picture properties for the codec nodes. A format row becomes one
 * entry of a StreamsDataCodecFeatures, written property by property at a single index, and status
 * texts are appended to their own list. Two small helpers derive a display width and copy chosen
 * properties between records.
 */
#include "convert/codecs/codectable.h"

#include "streams/records/datavideoimage.h"
#include "streams/values/path.h"

int AddCodecEntry(StreamsDataCodecFeatures& features, const StreamsCodecRow& row, const char* family) {
    using F = StreamsDataCodecFeatures;
    // Read once, before the first setter, so that every property of the row lands at the same new
    // index. A setter that fails ends the work at once, and the properties already set stay in the
    // record.
    const int n = features.GetEntryCount();
    const struct {
        int property;
        int64_t value;
    } values[] = {
        {F::Source, row.source},
        {F::Target, row.target},
        {F::CodedWidth, row.codedWidth},
        {F::CodedHeight, row.codedHeight},
        {F::DisplayWidth, row.displayWidth},
        {F::DisplayHeight, row.displayHeight},
        {F::Direction, row.direction},
    };
    for (const auto& v : values) {
        const int rc = features.SetType64N(v.property, v.value, n);
        if (rc != STREAMS_OK) return rc;
    }
    if (row.fieldOrder != 3) {
        const int rc = features.SetType64N(F::FieldOrder, row.fieldOrder, n);
        if (rc != STREAMS_OK) return rc;
    }
    const int rc = features.SetTypePathN(F::Name, StreamsPath(row.name), n);
    if (rc != STREAMS_OK) return rc;
    return features.SetTypePathN(F::Family, StreamsPath(family), n);
}

int AddCodecText(StreamsDataCodecFeatures& features, const char* text) {
    return features.SetTypePathN(StreamsDataCodecFeatures::StatusTexts, StreamsPath(text), features.GetTextCount());
}

int64_t DisplayWidthOf(StreamsData* image) {
    const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
    const StreamsRect aspect = image->GetTypeRect(StreamsDataVideoImage::PixelAspect);
    // Multiplying before dividing keeps the fraction: width 1440 with a 4 by 3 aspect gives 5760 /
    // 3 = 1920.
    if (aspect.GetHeight() == 0) return width;
    return width * aspect.GetWidth() / aspect.GetHeight();
}

void CopyImageProperties(StreamsData* target, StreamsData* source, std::initializer_list<int> properties) {
    for (int property : properties) target->CopyPropertyFrom(source, property);
}
