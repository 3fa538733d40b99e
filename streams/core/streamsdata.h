// The property record: what framework nodes exchange.
//
// Property 0 is the time stamp (the raw monotonic counter at construction or
// Stamp). Each record class numbers its own properties from 1 and describes
// them in a table (streams/core/propertytable.h), which the accessors below
// answer from; an index the table does not hold ends here, where everything
// but property 0 of SetType64/QueryType64 answers STREAMS_NOT_SUPPORTED. A
// setter given a value out of range stores the property's default and
// answers STREAMS_OUT_OF_RANGE unless the record's table says the value is
// clamped (streams/core/propertyrules.h).
//
// Each value kind has exactly one setter and one reader, so a setter called
// through a StreamsData reference always reaches the record's own property.
//
// Writing a record class: keep the properties in a struct member with their
// defaults (copying it copies contents, never a pointer); describe each
// property by a row of the class's table and hand the table to the
// constructor of StreamsData. Override an accessor only for the indexes the
// table marks as hooks (views, blocks that allocate, lists: see
// streams/core/propertylist.h and entrylist.h) and hand the other indexes to
// StreamsData; build a Copy that must do more than copy the struct on
// CopyRecord.
//
// A record holds no lock; it belongs to one thread at a time. It is created
// by the caller for one exchange, handed to a node by pointer and destroyed
// by the caller; a node copies what it keeps. The one exception is the last
// result: the Get helpers write it even when they only read, and a record a
// node keeps (a device's settings, a shared frame) is read by two threads at
// once, so it is a relaxed atomic; it only ever reports what this thread's
// own last call answered when nobody else uses the record.
#pragma once

#include "streams/values/color.h"
#include "streams/values/metadata.h"
#include "streams/values/path.h"
#include "streams/values/rect.h"
#include "streams/core/propertytable.h"
#include "streams/core/streamsbase.h"
#include "streams/core/streamsresult.h"
#include "system/mediaformat_audio.h"
#include "system/qovtime.h"

#include <atomic>
#include <cstdint>

class StreamsData : public StreamsBase {
public:
    // The one property every record has; record classes number theirs
    // from 1 in their own enum Property.
    enum : int { TimeStamp = 0 };

    StreamsData();
    ~StreamsData() override = default;

    // Whole-record copy between records of the same class: Query copies this
    // record into the other, Set the other into this one. Another class
    // answers STREAMS_NOT_SUPPORTED and changes neither.
    int Query(StreamsData* other) override;
    int Set(StreamsData* other) override;

    // Typed accessors, in their fixed order. n is a list element.
    virtual int SetTypeMetadata(int index, const StreamsMetadata& value);
    virtual int SetTypeRect(int index, const StreamsRect& value);
    virtual int SetTypePath(int index, const StreamsPath& value);
    virtual int SetTypeAudioBase(int index, const QOVAudioBase& value);
    virtual int SetTypeTimeBase(int index, const QOVTimeBase& value);
    virtual int SetTypeColor(int index, const StreamsColor& value);
    virtual int SetTypePathN(int index, const StreamsPath& value, int n);
    virtual int SetTypeFloatN(int index, float value, int n);
    virtual int SetType64N(int index, int64_t value, int n);
    // Index 0 is the time stamp.
    virtual int SetType64(int index, int64_t value);
    virtual int SetTypeDouble(int index, double value);
    virtual int QueryTypeMetadata(int index, StreamsMetadata& value);
    virtual int QueryTypeAudioBase(int index, QOVAudioBase& value);
    virtual int QueryTypeTimeBase(int index, QOVTimeBase& value);
    virtual int QueryTypeRect(int index, StreamsRect& value);
    virtual int QueryTypePath(int index, StreamsPath& value);
    virtual int QueryTypeColor(int index, StreamsColor& value);
    virtual int QueryTypePathN(int index, StreamsPath& value, int n);
    virtual int QueryTypeFloatN(int index, float& value, int n);
    virtual int QueryType64N(int index, int64_t& value, int n);
    // Index 0 is the time stamp.
    virtual int QueryType64(int index, int64_t& value);
    virtual int QueryTypeDouble(int index, double& value);

    // Reserved slot; answers STREAMS_NOT_SUPPORTED.
    virtual int ReservedRecord(StreamsData* record, int index);

    // CopyProperty (source, this, index).
    virtual int CopyPropertyFrom(StreamsData* source, int index);
    // One property, through the typed accessors of both records, so the
    // destination may be any record that answers to the class's indexes.
    // The table says how; without a row, property 0 only.
    virtual int CopyProperty(StreamsData* source, StreamsData* destination, int index);
    // Every property a copy of the record carries, one by one in the
    // table's order (answers of single properties ignored), then the time
    // stamp, unless the table gives property 0 a meaning of its own.
    virtual int CopyProperties(StreamsData* source, StreamsData* destination);
    // The properties that make up a read request (the frame or sample
    // position wanted), as the table names it; else nothing.
    virtual int CopyRequest(StreamsData* source, StreamsData* destination);

    // The low 32 bits of QueryType64 (index), 0 when it failed; the
    // accessor's answer becomes the last result.
    virtual int32_t GetTypeInt(int index);
    // The whole pointer-sized value of a property that holds an address or
    // handle; 0 when it failed. The answer becomes the last result.
    virtual intptr_t GetTypePointer(int index);

    // Container records (StreamsDataFrame). Here: STREAMS_NOT_SUPPORTED,
    // null and 0.
    virtual int AddData(StreamsData* record, bool borrowed);
    virtual StreamsData* GetData(int i);
    virtual int GetCount();
    virtual int64_t GetSequence();

    // Reserved slots; answer 0.
    virtual int ReservedValueA(int32_t a, int64_t b);
    virtual int ReservedValueB(int32_t a, int64_t b);

    // Time stamp := now, last result := 0. The frame records also reset
    // every property to its default.
    virtual int Stamp();
    // QueryType64 then SetType64 of the sum; a failing read is answered
    // unchanged and nothing is set.
    virtual int AddToType64(int index, int64_t delta);
    // Every property of the class from source into destination. Both must
    // carry this record's class name (else STREAMS_NOT_SUPPORTED). A record
    // with a table copies its properties struct, then the time stamp; one
    // that merely carries the name is copied property by property. Without
    // a table: the time stamp.
    virtual int Copy(StreamsData* source, StreamsData* destination);

    // Helpers that answer the value and leave the accessor's code in the
    // last result; on failure they answer the default named.
    int64_t GetType64(int index);                 // 0
    bool GetTypeBool(int index);                  // GetTypeInt (index) != 0
    QOVTimeBase GetTypeTimeBase(int index);       // QOVTimeBase default
    QOVAudioBase GetTypeAudioBase(int index);     // 48000 Hz, 2 bytes, 0 channels
    StreamsPath GetTypePath(int index);           // empty
    StreamsRect GetTypeRect(int index);           // 0, 0, 0, 0
    StreamsMetadata GetTypeMetadata(int index);   // seven empty items
    int GetLastResult() const { return m_lastResult.load(std::memory_order_relaxed); }

protected:
    // A record whose properties the table describes.
    explicit StreamsData(const StreamsPropertyTable& table);

    // Copies one property of the given value kind through the accessors;
    // record classes build their CopyProperty on it.
    using Kind = StreamsPropertyKind;
    static int CopyPropertyOfKind(StreamsData* source, StreamsData* destination, int index, Kind kind);
    // Sizes the destination like the source (the 64-bit property sizeIndex)
    // and copies that many bytes between the addresses each record answers
    // for addressIndex. STREAMS_BAD_DATA when a non-zero size has no address.
    static int CopyPropertyBytes(StreamsData* source, StreamsData* destination, int sizeIndex, int addressIndex);
    // CopyProperty for indexes 1 to last, then the time stamp.
    int CopyPropertiesUpTo(StreamsData* source, StreamsData* destination, int last);
    // STREAMS_OK when both records are non-null and carry this record's class
    // name, else STREAMS_NOT_SUPPORTED.
    int CheckCopy(const StreamsData* source, const StreamsData* destination) const;
    // The whole-record Copy of a record class T: both records must carry this
    // record's class name; copyBlock (const T& source, T& destination)
    // copies the class's own storage and answers a code; then the time
    // stamp. A record that merely carries T's name without being a T (a
    // stand-in for a record inside a plug-in) is copied property by property.
    template <class T, class CopyBlock>
    int CopyRecord(StreamsData* source, StreamsData* destination, CopyBlock copyBlock) {
        const int rc = CheckCopy(source, destination);
        if (rc != STREAMS_OK) return rc;
        T* s = dynamic_cast<T*>(source);
        T* d = dynamic_cast<T*>(destination);
        if (!s || !d) return CopyProperties(source, destination);
        if (s != d) {
            const int copied = copyBlock(static_cast<const T&>(*s), *d);
            if (copied != STREAMS_OK) return copied;
        }
        destination->m_timeStamp = source->m_timeStamp;
        return STREAMS_OK;
    }
    // Resets the time stamp and the last result without touching properties.
    void StampOnly();
    // Every property of the table back to its default; the time stamp stays.
    void ResetProperties();
    void SetLastResult(int result) { m_lastResult.store(result, std::memory_order_relaxed); }

    int64_t m_timeStamp;

private:
    // The table's answers for the rows it holds.
    int SetRow64(const StreamsProperty& row, int64_t value);
    int QueryRow64(const StreamsProperty& row, int64_t& value);
    // The member of a value row, or null when the row is absent or cannot
    // be written (read) that way.
    template <class T>
    T* Writable(int index, Kind kind);
    template <class T>
    T* Readable(int index, Kind kind);

    // Set once by the record's constructor; records are not copied as a
    // whole (StreamsBase is not copyable), so it never points at another
    // class's table.
    const StreamsPropertyTable* m_table = nullptr;
    std::atomic<int> m_lastResult{STREAMS_OK};
};
