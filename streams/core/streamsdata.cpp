/*
 * Answers a record's typed accessors from the property table of its class and copies records,
 * whole or one property at a time. An accessor looks up a row by index and kind, and the row finds
 * the field inside the record's block; the 64-bit pair also converts between int64_t and the
 * field's storage type. Without a table just property 0, the time stamp, is answered. Copies
 * assign the whole block when both records share this record's table, and otherwise go through the
 * virtual accessors, which lets overriding classes take part.
 */
#include "streams/core/streamsdata.h"

#include "streams/core/propertyrules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

StreamsData::StreamsData() : m_timeStamp(QOVTime::GetCounter()) { SetName("StreamsData"); }

// The default constructor runs first, so the time stamp and base name are set before the table is
// attached. The table is kept by address and must outlive the record.
StreamsData::StreamsData(const StreamsPropertyTable& table) : StreamsData() { m_table = &table; }

int StreamsData::Query(StreamsData* other) {
    // IsName also refuses a null pointer. Copy is virtual, so a class that overrides it changes
    // Query and Set together.
    if (!IsName(other)) return STREAMS_NOT_SUPPORTED;
    return Copy(this, other);
}

int StreamsData::Set(StreamsData* other) {
    if (!IsName(other)) return STREAMS_NOT_SUPPORTED;
    return Copy(other, this);
}

// Turns index and kind into a typed pointer into this record's block. The row hands out the field
// as void*, so the cast is unchecked: T must be the type that rows of this kind describe.
template <class T>
T* StreamsData::Writable(int index, Kind kind) {
    const StreamsProperty* row = m_table ? m_table->Find(index, kind) : nullptr;
    if (!row || row->access == StreamsProperty::Access::ReadOnly) return nullptr;
    return static_cast<T*>(row->field(m_table->Block(*this)));
}

template <class T>
T* StreamsData::Readable(int index, Kind kind) {
    const StreamsProperty* row = m_table ? m_table->Find(index, kind) : nullptr;
    if (!row || row->access == StreamsProperty::Access::WriteOnly) return nullptr;
    return static_cast<T*>(row->field(m_table->Block(*this)));
}

namespace {

template <class T>
int Store(T* field, const T& value) {
    // A null field stands for an absent index, a wrong kind and a forbidden direction alike, so
    // callers get one answer for all three.
    if (!field) return STREAMS_NOT_SUPPORTED;
    *field = value;
    return STREAMS_OK;
}

template <class T>
int Load(const T* field, T& value) {
    // The caller's value is left untouched when there is no field to read.
    if (!field) return STREAMS_NOT_SUPPORTED;
    value = *field;
    return STREAMS_OK;
}

// The value as the storage type keeps it.
template <class T>
T Narrow(int64_t value);
template <>
int64_t Narrow<int64_t>(int64_t value) { return value; }
template <>
int32_t Narrow<int32_t>(int64_t value) { return StreamsLow32(value); }
template <>
uint32_t Narrow<uint32_t>(int64_t value) { return StreamsLow32Unsigned(value); }

// Applies the row's rule to an integer on its way into the field. fallback is the property's
// default, handed to the range check for a value that is refused.
template <class T>
int StoreInteger(const StreamsProperty& row, T& field, const T& fallback, int64_t value) {
    switch (row.rule) {
    case StreamsProperty::Rule::Flag: field = static_cast<T>(StreamsFlag(value)); return STREAMS_OK;
    // The whole value is checked: a large number whose low bits happen to
    // fall inside the range is still out of it.
    case StreamsProperty::Rule::Range: return StreamsStoreInRange<T>(field, value, row.lo, row.hi, fallback);
    // The value is narrowed first, so the limits are applied to what the storage type can hold.
    case StreamsProperty::Rule::Clamp: return StreamsStoreClamped<T>(field, Narrow<T>(value), row.lo, row.hi);
    // Plain storage leaves the switch and is narrowed below without a check.
    case StreamsProperty::Rule::Store: break;
    }
    field = Narrow<T>(value);
    return STREAMS_OK;
}

// The double as an integer, truncated towards zero; values beyond the
// 64-bit range (and NaN) saturate instead of being undefined.
int64_t Truncate(double value) {
    // NaN compares false with both limits below and would reach the cast, so it is caught first
    // and answers 0.
    if (std::isnan(value)) return 0;
    // A double cannot hold 2^63 - 1, so this literal rounds up to 2^63, the first value the cast
    // could not take; >= therefore catches exactly the values that are too large.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

}  // namespace

// Writes a 64-bit value through a row in whatever form the field is stored. m_table must be set;
// SetType64 gets the row from it, which ensures that. The three integer storages obey the row's
// rule, while Fourcc, Pointer and Double take the value without a range check.
int StreamsData::SetRow64(const StreamsProperty& row, int64_t value) {
    if (row.access == StreamsProperty::Access::ReadOnly) return STREAMS_NOT_SUPPORTED;
    void* block = m_table->Block(*this);
    // The defaults block has the same layout as the record's block, so the same row.field finds
    // the property's default in it. The const is cast away for that call; the defaults are just
    // read here.
    void* defaults = const_cast<void*>(m_table->Defaults());
    using Storage = StreamsProperty::Storage;
    switch (row.storage) {
    case Storage::Int64:
        return StoreInteger(row, *static_cast<int64_t*>(row.field(block)), *static_cast<int64_t*>(row.field(defaults)), value);
    case Storage::Int32:
        return StoreInteger(row, *static_cast<int32_t*>(row.field(block)), *static_cast<int32_t*>(row.field(defaults)), value);
    case Storage::UInt32:
        return StoreInteger(row, *static_cast<uint32_t*>(row.field(block)), *static_cast<uint32_t*>(row.field(defaults)), value);
    case Storage::Fourcc: static_cast<StreamsFourcc*>(row.field(block))->Set(StreamsLow32Unsigned(value)); return STREAMS_OK;
    case Storage::Pointer: *static_cast<void**>(row.field(block)) = StreamsValuePointer(value); return STREAMS_OK;
    case Storage::Double: *static_cast<double*>(row.field(block)) = static_cast<double>(value); return STREAMS_OK;
    // Setting a count resizes the list behind it, and resize decides the answer. A row without
    // resize has a count that cannot be set.
    case Storage::Count: return row.resize ? row.resize(block, value) : STREAMS_NOT_SUPPORTED;
    default: return STREAMS_NOT_SUPPORTED;
    }
}

// The reverse of SetRow64: widens the stored field to 64 bits. value stays as it was when the row
// is write-only or its storage has no 64-bit form.
int StreamsData::QueryRow64(const StreamsProperty& row, int64_t& value) {
    if (row.access == StreamsProperty::Access::WriteOnly) return STREAMS_NOT_SUPPORTED;
    void* block = m_table->Block(*this);
    using Storage = StreamsProperty::Storage;
    switch (row.storage) {
    case Storage::Int64: value = *static_cast<int64_t*>(row.field(block)); return STREAMS_OK;
    case Storage::Int32: value = *static_cast<int32_t*>(row.field(block)); return STREAMS_OK;
    // Widened without a sign: a stored 4294967295 reads as 4294967295, not -1.
    case Storage::UInt32: value = *static_cast<uint32_t*>(row.field(block)); return STREAMS_OK;
    case Storage::Fourcc: value = static_cast<StreamsFourcc*>(row.field(block))->GetFourcc(); return STREAMS_OK;
    case Storage::Pointer: value = StreamsPointerValue(*static_cast<void**>(row.field(block))); return STREAMS_OK;
    // The fraction is dropped: 2.9 reads as 2 and -2.9 as -2.
    case Storage::Double: value = Truncate(*static_cast<double*>(row.field(block))); return STREAMS_OK;
    // Unlike resize, count is called without a null test, so a readable Count row must supply it.
    case Storage::Count: value = row.count(block); return STREAMS_OK;
    default: return STREAMS_NOT_SUPPORTED;
    }
}

int StreamsData::SetTypeMetadata(int index, const StreamsMetadata& value) {
    return Store(Writable<StreamsMetadata>(index, Kind::Metadata), value);
}
int StreamsData::SetTypeRect(int index, const StreamsRect& value) {
    return Store(Writable<StreamsRect>(index, Kind::Rect), value);
}
int StreamsData::SetTypePath(int index, const StreamsPath& value) {
    return Store(Writable<StreamsPath>(index, Kind::Path), value);
}
int StreamsData::SetTypeAudioBase(int index, const QOVAudioBase& value) {
    return Store(Writable<QOVAudioBase>(index, Kind::AudioBase), value);
}
int StreamsData::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    return Store(Writable<QOVTimeBase>(index, Kind::TimeBase), value);
}
int StreamsData::SetTypeColor(int index, const StreamsColor& value) {
    return Store(Writable<StreamsColor>(index, Kind::Color), value);
}
int StreamsData::SetTypePathN(int, const StreamsPath&, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetTypeFloatN(int, float, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetType64N(int, int64_t, int) { return STREAMS_NOT_SUPPORTED; }

// A row in the table comes before the built-in time stamp, so a table that describes property 0
// takes index 0 away from m_timeStamp. When the table reports unchanged values, the property is
// read before and after the store to find out whether it moved.
int StreamsData::SetType64(int index, int64_t value) {
    if (const StreamsProperty* row = m_table ? m_table->Find(index, Kind::Value64) : nullptr) {
        if (!m_table->reportsUnchanged()) return SetRow64(*row, value);
        int64_t before = 0;
        int64_t after = 0;
        // A property that cannot be read cannot be compared, so it is stored and answered plainly.
        if (QueryRow64(*row, before) != STREAMS_OK) return SetRow64(*row, value);
        const int rc = SetRow64(*row, value);
        // The comparison uses the value read back, not the one passed in, because the row's rule
        // may have altered it. A store that did not answer STREAMS_OK keeps its own code, even if
        // the field ends up with the value it had.
        if (rc == STREAMS_OK && QueryRow64(*row, after) == STREAMS_OK && after == before) return STREAMS_UNCHANGED;
        return rc;
    }
    if (index != 0) return STREAMS_NOT_SUPPORTED;
    m_timeStamp = value;
    return STREAMS_OK;
}

int StreamsData::SetTypeDouble(int index, double value) {
    return Store(Writable<double>(index, Kind::Double), value);
}
int StreamsData::QueryTypeMetadata(int index, StreamsMetadata& value) {
    return Load(Readable<StreamsMetadata>(index, Kind::Metadata), value);
}
int StreamsData::QueryTypeAudioBase(int index, QOVAudioBase& value) {
    return Load(Readable<QOVAudioBase>(index, Kind::AudioBase), value);
}
int StreamsData::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    return Load(Readable<QOVTimeBase>(index, Kind::TimeBase), value);
}
int StreamsData::QueryTypeRect(int index, StreamsRect& value) {
    return Load(Readable<StreamsRect>(index, Kind::Rect), value);
}
int StreamsData::QueryTypePath(int index, StreamsPath& value) {
    return Load(Readable<StreamsPath>(index, Kind::Path), value);
}
int StreamsData::QueryTypeColor(int index, StreamsColor& value) {
    return Load(Readable<StreamsColor>(index, Kind::Color), value);
}
int StreamsData::QueryTypePathN(int, StreamsPath&, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypeFloatN(int, float&, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryType64N(int, int64_t&, int) { return STREAMS_NOT_SUPPORTED; }

int StreamsData::QueryType64(int index, int64_t& value) {
    if (const StreamsProperty* row = m_table ? m_table->Find(index, Kind::Value64) : nullptr) {
        // The row's answer is final: a row that refuses the read does not fall back to the time
        // stamp.
        return QueryRow64(*row, value);
    }
    if (index != 0) return STREAMS_NOT_SUPPORTED;
    value = m_timeStamp;
    return STREAMS_OK;
}

int StreamsData::QueryTypeDouble(int index, double& value) {
    return Load(Readable<double>(index, Kind::Double), value);
}

int StreamsData::ReservedRecord(StreamsData*, int) { return STREAMS_NOT_SUPPORTED; }

int StreamsData::CopyPropertyFrom(StreamsData* source, int index) {
    return CopyProperty(source, this, index);
}

int StreamsData::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    // A table copied only whole offers no rows here, so single copies of its properties are
    // refused except for property 0, which is handled at the end.
    const bool byRow = m_table && !m_table->copiedOnlyWhole();
    // FindAny also returns hook rows, which Find skips; their values are then copied through the
    // accessors the record class overrides.
    if (const StreamsProperty* row = byRow ? m_table->FindAny(index) : nullptr) {
        if (!source || !destination) return STREAMS_NOT_SUPPORTED;
        switch (row->copy) {
        // Refused makes the copy fail, whereas Nothing reports success and leaves the destination
        // as it is.
        case StreamsProperty::Copy::Refused: return STREAMS_NOT_SUPPORTED;
        case StreamsProperty::Copy::Nothing: return STREAMS_OK;
        case StreamsProperty::Copy::ByKind: break;
        }
        const int rc = CopyPropertyOfKind(source, destination, index, row->kind);
        // A destination that already held the value has been copied correctly, so
        // STREAMS_UNCHANGED becomes STREAMS_OK for tables that use that answer.
        return rc == STREAMS_UNCHANGED && m_table->reportsUnchanged() ? STREAMS_OK : rc;
    }
    if (index != 0) return STREAMS_NOT_SUPPORTED;
    return CopyPropertyOfKind(source, destination, 0, Kind::Value64);
}

int StreamsData::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (m_table && !m_table->copiedOnlyWhole()) {
        if (!source || !destination) return STREAMS_NOT_SUPPORTED;
        if (source == destination) return STREAMS_OK;
        // One index may have several rows of different kinds, which stand next to each other
        // because Check enforces the order. Rows 1, 1, 2 copy property 1 once and then property 2.
        // The start at -1 keeps property 0 from being skipped.
        int previous = -1;
        for (const StreamsProperty& row : *m_table) {
            if (row.index == previous) continue;
            previous = row.index;
            // The first row of an index decides whether it is copied, and CopyProperty finds that
            // same row through FindAny.
            if (row.inWholeCopy) CopyProperty(source, destination, row.index);
        }
        // Property 0 in the table is no time stamp: it was copied above.
        if (m_table->Find(0, Kind::Value64)) return STREAMS_OK;
    }
    return CopyPropertyOfKind(source, destination, 0, Kind::Value64);
}

int StreamsData::CopyRequest(StreamsData* source, StreamsData* destination) {
    // A negative request index means the table names no request property. Having nothing to copy
    // counts as success, and the two records are not looked at.
    if (!m_table || m_table->request() < 0) return STREAMS_OK;
    return CopyPropertyOfKind(source, destination, m_table->request(), Kind::Value64);
}

int32_t StreamsData::GetTypeInt(int index) {
    int64_t value = 0;
    const int rc = QueryType64(index, value);
    SetLastResult(rc);
    // The cast through uint32_t keeps the low 32 bits: 4294967301 (2^32 + 5) gives 5, and
    // 4294967295 gives -1.
    return rc == STREAMS_OK ? static_cast<int32_t>(static_cast<uint32_t>(value)) : 0;
}

intptr_t StreamsData::GetTypePointer(int index) {
    int64_t value = 0;
    const int rc = QueryType64(index, value);
    SetLastResult(rc);
    return rc == STREAMS_OK ? static_cast<intptr_t>(value) : 0;
}

int StreamsData::AddData(StreamsData*, bool) { return STREAMS_NOT_SUPPORTED; }
StreamsData* StreamsData::GetData(int) { return nullptr; }
int StreamsData::GetCount() { return 0; }
int64_t StreamsData::GetSequence() { return 0; }
int StreamsData::ReservedValueA(int32_t, int64_t) { return STREAMS_OK; }
int StreamsData::ReservedValueB(int32_t, int64_t) { return STREAMS_OK; }

int StreamsData::Stamp() {
    StampOnly();
    return STREAMS_OK;
}

// Both steps use the virtual accessors, so hooks and the row's rule apply to the sum, and the
// answer is that of SetType64: it can be STREAMS_OUT_OF_RANGE or STREAMS_UNCHANGED.
int StreamsData::AddToType64(int index, int64_t delta) {
    int64_t value = 0;
    const int rc = QueryType64(index, value);
    if (rc != STREAMS_OK) return rc;
    // Wrapping addition: a counter at its limit wraps instead of trapping.
    return SetType64(index, static_cast<int64_t>(static_cast<uint64_t>(value) + static_cast<uint64_t>(delta)));
}

int StreamsData::Copy(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (m_table) {
        const int rc = CheckCopy(source, destination);
        if (rc != STREAMS_OK) return rc;
        // A record that merely carries the class name (a stand-in for one
        // inside a plug-in) has another table, or none.
        if (source->m_table != m_table || destination->m_table != m_table) return CopyProperties(source, destination);
        // Both records use this table here, so their blocks are the same struct and can be
        // assigned as a whole. A record copied onto itself needs no assignment.
        if (source != destination) m_table->Assign(m_table->Block(*destination), m_table->Block(*source));
    }
    // The time stamp lives outside the block, so Assign does not carry it.
    destination->m_timeStamp = source->m_timeStamp;
    return STREAMS_OK;
}

// 0 may be a stored value as well as a failure; GetLastResult tells them apart. The next Get
// helper on this record overwrites that result.
int64_t StreamsData::GetType64(int index) {
    int64_t value = 0;
    const int rc = QueryType64(index, value);
    SetLastResult(rc);
    return rc == STREAMS_OK ? value : 0;
}

bool StreamsData::GetTypeBool(int index) { return GetTypeInt(index) != 0; }

QOVTimeBase StreamsData::GetTypeTimeBase(int index) {
    QOVTimeBase value;
    const int rc = QueryTypeTimeBase(index, value);
    SetLastResult(rc);
    // An overriding accessor may have written part of the value before it failed, so the default
    // is restored. The Get helpers below do the same.
    if (rc != STREAMS_OK) value = QOVTimeBase();
    return value;
}

QOVAudioBase StreamsData::GetTypeAudioBase(int index) {
    QOVAudioBase value;
    const int rc = QueryTypeAudioBase(index, value);
    SetLastResult(rc);
    if (rc != STREAMS_OK) value = QOVAudioBase();
    return value;
}

StreamsPath StreamsData::GetTypePath(int index) {
    StreamsPath value;
    const int rc = QueryTypePath(index, value);
    SetLastResult(rc);
    if (rc != STREAMS_OK) value = StreamsPath();
    return value;
}

StreamsRect StreamsData::GetTypeRect(int index) {
    StreamsRect value;
    const int rc = QueryTypeRect(index, value);
    SetLastResult(rc);
    if (rc != STREAMS_OK) value = StreamsRect();
    return value;
}

StreamsMetadata StreamsData::GetTypeMetadata(int index) {
    StreamsMetadata value;
    const int rc = QueryTypeMetadata(index, value);
    SetLastResult(rc);
    if (rc != STREAMS_OK) value = StreamsMetadata();
    return value;
}

// Reads from the source and writes to the destination through their virtual accessors, so neither
// needs a table or a particular class. If the read fails, its code is returned and the destination
// is not touched.
int StreamsData::CopyPropertyOfKind(StreamsData* source, StreamsData* destination, int index, Kind kind) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    int rc = STREAMS_NOT_SUPPORTED;
    switch (kind) {
    case Kind::Value64: {
        int64_t v = 0;
        rc = source->QueryType64(index, v);
        // Among the kinds, this one alone also leaves the read's answer in the source's last
        // result.
        source->SetLastResult(rc);
        return rc == STREAMS_OK ? destination->SetType64(index, v) : rc;
    }
    case Kind::Rect: {
        StreamsRect v;
        rc = source->QueryTypeRect(index, v);
        return rc == STREAMS_OK ? destination->SetTypeRect(index, v) : rc;
    }
    case Kind::Path: {
        StreamsPath v;
        rc = source->QueryTypePath(index, v);
        return rc == STREAMS_OK ? destination->SetTypePath(index, v) : rc;
    }
    case Kind::TimeBase: {
        QOVTimeBase v;
        rc = source->QueryTypeTimeBase(index, v);
        return rc == STREAMS_OK ? destination->SetTypeTimeBase(index, v) : rc;
    }
    case Kind::AudioBase: {
        QOVAudioBase v;
        rc = source->QueryTypeAudioBase(index, v);
        return rc == STREAMS_OK ? destination->SetTypeAudioBase(index, v) : rc;
    }
    case Kind::Color: {
        StreamsColor v;
        rc = source->QueryTypeColor(index, v);
        return rc == STREAMS_OK ? destination->SetTypeColor(index, v) : rc;
    }
    case Kind::Metadata: {
        StreamsMetadata v;
        rc = source->QueryTypeMetadata(index, v);
        return rc == STREAMS_OK ? destination->SetTypeMetadata(index, v) : rc;
    }
    case Kind::Double: {
        double v = 0.0;
        rc = source->QueryTypeDouble(index, v);
        return rc == STREAMS_OK ? destination->SetTypeDouble(index, v) : rc;
    }
    case Kind::None:
        break;
    }
    return STREAMS_NOT_SUPPORTED;
}

int StreamsData::CopyPropertyBytes(StreamsData* source, StreamsData* destination, int sizeIndex, int addressIndex) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    int64_t size = 0;
    int rc = source->QueryType64(sizeIndex, size);
    if (rc != STREAMS_OK) return rc;
    // The size is set before the destination's address is asked for, because a record that
    // allocates on a size change has its final buffer only afterwards.
    rc = destination->SetType64(sizeIndex, size);
    // An empty block is complete once its size is set, so neither record needs an address for it.
    if (rc != STREAMS_OK || size == 0) return rc;
    int64_t from = 0;
    int64_t to = 0;
    if ((rc = source->QueryType64(addressIndex, from)) != STREAMS_OK) return rc;
    if ((rc = destination->QueryType64(addressIndex, to)) != STREAMS_OK) return rc;
    if (from == 0 || to == 0) return STREAMS_BAD_DATA;
    // Two records may answer the same address, which leaves nothing to move. memmove also copes
    // with ranges that partly overlap.
    if (from != to) std::memmove(reinterpret_cast<void*>(intptr_t(to)), reinterpret_cast<const void*>(intptr_t(from)), size_t(size));
    return STREAMS_OK;
}

int StreamsData::CopyPropertiesUpTo(StreamsData* source, StreamsData* destination, int last) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    // Starts at 1 and includes last; a last below 1 copies none here. The call is virtual, so a
    // class's own CopyProperty handles each index.
    for (int index = 1; index <= last; ++index) CopyProperty(source, destination, index);
    // Named with its class to bypass virtual dispatch: an override of CopyProperties built on this
    // method would otherwise call itself without end.
    return StreamsData::CopyProperties(source, destination);
}

int StreamsData::CheckCopy(const StreamsData* source, const StreamsData* destination) const {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (!IsName(source) || !IsName(destination)) return STREAMS_NOT_SUPPORTED;
    return STREAMS_OK;
}

void StreamsData::ResetProperties() {
    if (m_table) m_table->Assign(m_table->Block(*this), m_table->Defaults());
}

void StreamsData::StampOnly() {
    m_timeStamp = QOVTime::GetCounter();
    SetLastResult(STREAMS_OK);
}

// Finds the first row of the index that can serve the kind. The scan goes on after a row of
// another kind, since one index may have several.
const StreamsProperty* StreamsPropertyTable::Find(int index, StreamsPropertyKind kind) const {
    for (const StreamsProperty& row : *this) {
        // Hook rows are invisible here, so an index the record class does not answer itself ends
        // in STREAMS_NOT_SUPPORTED instead of reaching a field.
        if (row.index != index || row.storage == StreamsProperty::Storage::Hook) continue;
        if (row.kind == kind) return &row;
        // A property stored as a double also answers the 64-bit accessors, with SetRow64 and
        // QueryRow64 converting it.
        if (kind == StreamsPropertyKind::Value64 && row.storage == StreamsProperty::Storage::Double) return &row;
    }
    return nullptr;
}

// Ignores kind and includes hook rows. When an index has several rows, the first one supplies the
// copy rule and the kind that is copied.
const StreamsProperty* StreamsPropertyTable::FindAny(int index) const {
    for (const StreamsProperty& row : *this) {
        if (row.index == index) return &row;
    }
    return nullptr;
}

void StreamsPropertyTable::Check(const void* owner) const {
    int previous = -1;
    for (const StreamsProperty& row : *this) {
        // A wrong row would read and write another struct's memory: stop
        // before the first record is used.
        const bool foreign = row.owner && row.owner != owner;
        // Owners are compared as addresses, and a row without an owner passes. Equal neighbouring
        // indexes are allowed: 1, 2, 2, 3 passes, while 1, 3, 2 stops at the last row.
        if (foreign || row.index < previous) {
            std::fprintf(stderr, "property table: row %d %s\n", row.index,
                         foreign ? "names a member of another struct" : "is out of index order");
            std::abort();
        }
        previous = row.index;
    }
}
