/*
 * Translates typed record properties to and from the plain C arguments of a plug-in's data
 * functions. A setter takes the value apart into scalars or text and passes them on with the
 * record handle; a query collects the answer in local variables and then rebuilds the value from
 * them. The entry point is looked up on every call and nothing is cached, so the plug-in loader
 * and the record behind the handle must both outlive the glue.
 */
#include "streams/plugin/pluginglue.h"

#include "system/widetext.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kTextBytes = kQOVPluginTextBytes;

// The path as the plug-in takes it; false when it does not fit the buffer.
bool PathText(const StreamsPath& path, char (&buffer)[kTextBytes]) {
    const std::string text = QOVUtf8FromWide(path.GetWide());
    // The limit counts UTF-8 bytes, not characters, and leaves room for the terminator: 4095 bytes
    // pass, 4096 are refused. Refusing matters because a cut path could name another file.
    if (text.size() >= kTextBytes) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

StreamsDataDynlibGlue::StreamsDataDynlibGlue(const char* className, DynlibPlugin* plugin, intptr_t data)
    : m_plugin(plugin), m_data(data) {
    SetName(className);
}

int StreamsDataDynlibGlue::SetType64(int index, int64_t value) {
    // Null both when the glue has no plug-in and when the library lacks the function, so one test
    // covers the two cases.
    auto set = Entry<QOVDataSetType64Fn>(kQOVDataSetType64);
    return set ? set(m_data, index, value) : STREAMS_NOT_SUPPORTED;
}

int StreamsDataDynlibGlue::SetTypeRect(int index, const StreamsRect& value) {
    auto set = Entry<QOVDataSetTypeRectFn>(kQOVDataSetTypeRect);
    if (!set) return STREAMS_NOT_SUPPORTED;
    return set(m_data, index, value.GetLeft(), value.GetTop(), value.GetRight(), value.GetBottom());
}

int StreamsDataDynlibGlue::SetTypePath(int index, const StreamsPath& value) {
    auto set = Entry<QOVDataSetTypePathFn>(kQOVDataSetTypePath);
    if (!set) return STREAMS_NOT_SUPPORTED;
    char text[kTextBytes];
    if (!PathText(value, text)) return STREAMS_NO_ROOM;
    return set(m_data, index, text);
}

int StreamsDataDynlibGlue::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    auto set = Entry<QOVDataSetTypeTimeBaseFn>(kQOVDataSetTypeTimeBase);
    if (!set) return STREAMS_NOT_SUPPORTED;
    return set(m_data, index, value.GetFrameTimeScale(), value.GetFrameDuration());
}

int StreamsDataDynlibGlue::SetTypeAudioBase(int index, const QOVAudioBase& value) {
    auto set = Entry<QOVDataSetTypeAudioBaseFn>(kQOVDataSetTypeAudioBase);
    if (!set) return STREAMS_NOT_SUPPORTED;
    return set(m_data, index, int32_t(value.GetSampleRate()), value.GetBytesPerSample(), value.GetChannels(),
               value.GetBigEndian(), value.GetFloat(), value.GetSampleFlag());
}

int StreamsDataDynlibGlue::SetTypeColor(int index, const StreamsColor& value) {
    // The colour goes through the loader's own helper instead of Entry, so the missing plug-in has
    // to be caught here.
    if (!m_plugin) return STREAMS_NOT_SUPPORTED;
    double c[4] = {0, 0, 0, 0};
    // Converts to 8-bit RGB whatever range the colour is held in, because DataSetTypeColor labels
    // the numbers as range 0.
    value.Get(&c[0], &c[1], &c[2], &c[3], kColorRgb8);
    return m_plugin->DataSetTypeColor(m_data, index, c[0], c[1], c[2], c[3]);
}

int StreamsDataDynlibGlue::SetTypeMetadata(int index, const StreamsMetadata& value) {
    auto set = Entry<QOVDataSetTypeMetadataFn>(kQOVDataSetTypeMetadata);
    for (int item = 0; item < StreamsMetadata::kItemCount; ++item) {
        char text[kTextBytes];
        // A longer item goes cut to what the buffer holds.
        value.GetText(text, sizeof text, item);
        if (set) set(m_data, index, item, text);
    }
    return STREAMS_OK;
}

int StreamsDataDynlibGlue::SetTypePathN(int, const StreamsPath&, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsDataDynlibGlue::SetTypeFloatN(int, float, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsDataDynlibGlue::SetType64N(int, int64_t, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsDataDynlibGlue::SetTypeDouble(int, double) { return STREAMS_NOT_SUPPORTED; }
int StreamsDataDynlibGlue::QueryTypeFloatN(int, float&, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsDataDynlibGlue::QueryTypeDouble(int, double&) { return STREAMS_NOT_SUPPORTED; }

int StreamsDataDynlibGlue::QueryType64(int index, int64_t& value) {
    auto query = Entry<QOVDataQueryType64Fn>(kQOVDataQueryType64);
    if (!query) return STREAMS_NOT_SUPPORTED;
    // The plug-in works on a copy that starts with the caller's value; the caller's variable
    // changes only when the answer is STREAMS_OK.
    int64_t v = value;
    const int rc = query(m_data, index, &v);
    if (rc == STREAMS_OK) value = v;
    return rc;
}

int StreamsDataDynlibGlue::QueryType64N(int index, int64_t& value, int n) {
    auto query = Entry<QOVDataQueryType64NFn>(kQOVDataQueryType64N);
    if (!query) return STREAMS_NOT_SUPPORTED;
    int64_t v = value;
    const int rc = query(m_data, index, &v, n);
    if (rc == STREAMS_OK) value = v;
    return rc;
}

int StreamsDataDynlibGlue::QueryTypePath(int index, StreamsPath& value) {
    auto query = Entry<QOVDataQueryTypePathFn>(kQOVDataQueryTypePath);
    char text[kTextBytes] = {};
    // Without the function the buffer stays zeroed, so the caller gets an empty path along with
    // STREAMS_NOT_SUPPORTED.
    const int rc = query ? query(m_data, index, text, int32_t(sizeof text)) : STREAMS_NOT_SUPPORTED;
    // Ends the text even if the plug-in filled all 4096 bytes without a terminator; Set would
    // otherwise read past the buffer.
    text[kTextBytes - 1] = '\0';
    value.Set(text);
    return rc;
}

int StreamsDataDynlibGlue::QueryTypePathN(int index, StreamsPath& value, int n) {
    auto query = Entry<QOVDataQueryTypePathNFn>(kQOVDataQueryTypePathN);
    char text[kTextBytes] = {};
    // Here n picks the list element and comes after the buffer size, whereas QueryType64N passes
    // it after the value pointer.
    const int rc = query ? query(m_data, index, text, int32_t(sizeof text), n) : STREAMS_NOT_SUPPORTED;
    text[kTextBytes - 1] = '\0';
    value.Set(text);
    return rc;
}

int StreamsDataDynlibGlue::QueryTypeRect(int index, StreamsRect& value) {
    auto query = Entry<QOVDataQueryTypeRectFn>(kQOVDataQueryTypeRect);
    if (!query) return STREAMS_NOT_SUPPORTED;
    // The zeros give defined edges if a plug-in answers 0 without writing all four.
    int32_t l = 0, t = 0, r = 0, b = 0;
    const int rc = query(m_data, index, &l, &t, &r, &b);
    if (rc == STREAMS_OK) value.Set(l, t, r, b);  // Set keeps it normalised
    return rc;
}

int StreamsDataDynlibGlue::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    auto query = Entry<QOVDataQueryTypeTimeBaseFn>(kQOVDataQueryTypeTimeBase);
    if (!query) return STREAMS_NOT_SUPPORTED;
    // The interface answers a time base in 32-bit values although its setter takes 64-bit ones,
    // hence the narrower locals.
    int32_t scale = 0, duration = 0;
    const int rc = query(m_data, index, &scale, &duration);
    if (rc == STREAMS_OK) value.SetFrameRate(scale, duration);
    return rc;
}

int StreamsDataDynlibGlue::QueryTypeAudioBase(int index, QOVAudioBase& value) {
    auto query = Entry<QOVDataQueryTypeAudioBaseFn>(kQOVDataQueryTypeAudioBase);
    if (!query) return STREAMS_NOT_SUPPORTED;
    int32_t rate = 0, bytes = 0, channels = 0, bigEndian = 0, isFloat = 0, flag = 0;
    const int rc = query(m_data, index, &rate, &bytes, &channels, &bigEndian, &isFloat, &flag);
    // All six fields wait in locals until the answer is known, so a failure cannot leave the audio
    // base half changed.
    if (rc != STREAMS_OK) return rc;
    // Reverses the int32_t cast made in SetTypeAudioBase.
    value.SetSampleRate(uint32_t(rate));
    value.SetBytesPerSample(bytes);
    value.SetChannels(channels);
    value.SetBigEndian(bigEndian);
    value.SetFloat(isFloat);
    value.SetSampleFlag(flag);
    return rc;
}

int StreamsDataDynlibGlue::QueryTypeColor(int index, StreamsColor& value) {
    auto query = Entry<QOVDataQueryTypeColorFn>(kQOVDataQueryTypeColor);
    if (!query) return STREAMS_NOT_SUPPORTED;
    double c[4] = {0, 0, 0, 0};
    int32_t range = 0;
    const int rc = query(m_data, index, &c[0], &c[1], &c[2], &c[3], &range);
    // Unlike the setter, the query lets the plug-in choose the range, and the colour is stored in
    // the one it reports; if it writes none, range 0 applies.
    if (rc == STREAMS_OK) value.Set(c[0], c[1], c[2], c[3], range);
    return rc;
}

int StreamsDataDynlibGlue::QueryTypeMetadata(int index, StreamsMetadata& value) {
    auto query = Entry<QOVDataQueryTypeMetadataFn>(kQOVDataQueryTypeMetadata);
    if (!query) return STREAMS_NOT_SUPPORTED;
    // Items succeed or fail one by one, and the last failure becomes the result. If only item 2
    // answers 3, items 0, 1 and 3 to 6 are still updated, item 2 keeps its old text and the result
    // is 3.
    int result = STREAMS_OK;
    for (int item = 0; item < StreamsMetadata::kItemCount; ++item) {
        char text[kTextBytes] = {};
        const int rc = query(m_data, index, item, text, int32_t(sizeof text));
        if (rc == STREAMS_OK) {
            text[kTextBytes - 1] = '\0';
            value.SetText(text, item);
        } else {
            result = rc;
        }
    }
    return result;
}
