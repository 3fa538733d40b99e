/*
 * Holds three settings of an engine, two integers and a clip path, in a payload reached through
 * the generic record interface. The typed setters and queries handle the record's own indexes and
 * hand others to StreamsData, while the copy functions work either property by property or on the
 * whole payload.
 */
#include "engine/enginedatamerrow.h"

EngineDataMerrow::EngineDataMerrow() : m_payload(new Payload) { SetName("EngineDataMerrow"); }

EngineDataMerrow::~EngineDataMerrow() = default;

// The name is checked first, so a null or a record of another kind is refused before anything is
// copied.
int EngineDataMerrow::Set(StreamsData* record) {
    if (!record || !record->IsName("EngineDataMerrow")) return STREAMS_NOT_SUPPORTED;
    return Copy(record);
}

int EngineDataMerrow::SetType64(int index, int64_t value) {
    switch (index) {
    case Engine: m_payload->kind = value; return STREAMS_OK;
    case DeckDriven: m_payload->deckDriven = value; return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int EngineDataMerrow::QueryType64(int index, int64_t& value) {
    switch (index) {
    case Engine: value = m_payload->kind; return STREAMS_OK;
    case DeckDriven: value = m_payload->deckDriven; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int EngineDataMerrow::SetTypePath(int index, const StreamsPath& value) {
    if (index != ClipPath) return StreamsData::SetTypePath(index, value);
    m_payload->path = value;
    return STREAMS_OK;
}

int EngineDataMerrow::QueryTypePath(int index, StreamsPath& value) {
    if (index != ClipPath) return StreamsData::QueryTypePath(index, value);
    value = m_payload->path;
    return STREAMS_OK;
}

// The kind passed on must match the typed accessors that serve the index: 64-bit values for two, a
// path for the third.
int EngineDataMerrow::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == Engine || index == DeckDriven) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    if (index == ClipPath) return CopyPropertyOfKind(source, destination, index, Kind::Path);
    return StreamsData::CopyProperty(source, destination, index);
}

int EngineDataMerrow::CopyProperties(StreamsData* source, StreamsData* destination) {
    // DeckDriven is the upper bound, so a property with a higher index would not be copied.
    return CopyPropertiesUpTo(source, destination, DeckDriven);
}

int EngineDataMerrow::Copy(StreamsData* source, StreamsData* destination) {
    // Assigns the payload's contents, not the pointer, so each record keeps its own.
    return CopyRecord<EngineDataMerrow>(source, destination, [](const EngineDataMerrow& s, EngineDataMerrow& d) {
        *d.m_payload = *s.m_payload;
        return STREAMS_OK;
    });
}

int EngineDataMerrow::Copy(StreamsData* source) { return Copy(source, this); }
