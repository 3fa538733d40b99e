// The table a record class describes its properties with: one row per
// property, naming the index, the member that stores it and the rule its
// setter follows. StreamsData answers the typed accessors, CopyProperty,
// CopyProperties, CopyRequest, Copy and the reset of every record that has a
// table from it, so a record class states its layout once.
//
// A row is built by StreamsPropertyRow<Properties>, where Properties is the
// struct that holds the record's properties with their defaults:
//
//   Row::Member<&Properties::frames>(Frames).InRange(0, INT64_MAX)
//
// The storage follows from the member's type: int64_t keeps the whole value;
// int32_t and uint32_t keep the low 32 bits and read back sign- or
// zero-extended; StreamsFourcc keeps the low 32 bits as a code; void* keeps
// the pointer-sized value; double also answers the 64-bit accessors
// (truncated towards zero, saturating); the value types answer their own
// accessor. A member of another struct than the table's does not compile,
// and a table whose rows belong to another record's struct stops the
// program when the record is first constructed.
//
// Rules (streams/core/propertyrules.h): InRange stores the default of the
// property (the struct's member initialiser) and answers
// STREAMS_OUT_OF_RANGE for a value outside; Clamped stores the nearest
// accepted value (a 32-bit property is cut to 32 bits first); Flag stores 1
// for any non-zero value.
//
// A property whose accessors need more than a member (a view into another
// property, a block that allocates, a list element) is a Hook row: the record
// overrides the accessor for that index and hands the other indexes to
// StreamsData. The row still tells CopyProperty which accessor family to copy
// it through and CopyProperties whether to copy it.
#pragma once

#include "streams/values/color.h"
#include "streams/values/fourcc.h"
#include "streams/values/metadata.h"
#include "streams/values/path.h"
#include "streams/values/rect.h"
#include "system/mediaformat_audio.h"
#include "system/qovtime.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class StreamsData;

// The accessor family a property is read and written with.
enum class StreamsPropertyKind : uint8_t { None, Value64, Rect, Path, TimeBase, AudioBase, Color, Metadata, Double };

struct StreamsProperty {
    enum class Storage : uint8_t {
        Hook, Int64, Int32, UInt32, Fourcc, Pointer, Double, Rect, Path, TimeBase, AudioBase, Color, Metadata, Count
    };
    enum class Rule : uint8_t { Store, Range, Clamp, Flag };
    enum class Access : uint8_t { ReadWrite, ReadOnly, WriteOnly };
    // How CopyProperty treats the property: through its accessor family;
    // refused (STREAMS_NOT_SUPPORTED: a view or count that another property
    // carries); or answered STREAMS_OK without copying.
    enum class Copy : uint8_t { ByKind, Refused, Nothing };

    int index = 0;
    StreamsPropertyKind kind = StreamsPropertyKind::None;
    Storage storage = Storage::Hook;
    Rule rule = Rule::Store;
    Access access = Access::ReadWrite;
    Copy copy = Copy::ByKind;
    // Copied by CopyProperties; false for views that copying would disturb.
    bool inWholeCopy = true;
    int64_t lo = 0;
    int64_t hi = 0;
    // The member inside the properties struct, for member rows.
    void* (*field)(void* block) = nullptr;
    // Count rows: the list's length, and its resize when the count may be set.
    int64_t (*count)(const void* block) = nullptr;
    int (*resize)(void* block, int64_t count) = nullptr;
    // The properties struct the member belongs to; checked against the table.
    const void* owner = nullptr;

    constexpr StreamsProperty InRange(int64_t low, int64_t high) const { return WithRule(Rule::Range, low, high); }
    constexpr StreamsProperty Clamped(int64_t low, int64_t high) const { return WithRule(Rule::Clamp, low, high); }
    constexpr StreamsProperty Flag() const { return WithRule(Rule::Flag, 0, 1); }
    constexpr StreamsProperty ReadOnly() const { return With(&StreamsProperty::access, Access::ReadOnly); }
    constexpr StreamsProperty WriteOnly() const { return With(&StreamsProperty::access, Access::WriteOnly); }
    constexpr StreamsProperty NotCopied() const { return With(&StreamsProperty::copy, Copy::Refused); }
    constexpr StreamsProperty CopiedAsNothing() const { return With(&StreamsProperty::copy, Copy::Nothing); }
    // Copied by CopyProperty alone, left out of CopyProperties.
    constexpr StreamsProperty NotInWholeCopy() const { return With(&StreamsProperty::inWholeCopy, false); }

private:
    // This row with one member changed.
    template <class T>
    constexpr StreamsProperty With(T StreamsProperty::*member, T value) const {
        StreamsProperty row = *this;
        row.*member = value;
        return row;
    }
    constexpr StreamsProperty WithRule(Rule r, int64_t low, int64_t high) const {
        StreamsProperty row = *this;
        row.rule = r;
        row.lo = low;
        row.hi = high;
        return row;
    }
};

namespace streams_table_detail {

template <class M>
struct MemberOf;
template <class T, class C>
struct MemberOf<T C::*> {
    using Type = T;
    using Owner = C;
};

template <class P>
struct OwnerTag {
    static constexpr char tag = 0;
};

template <class T>
struct StorageOf;
template <> struct StorageOf<int64_t> { static constexpr auto value = StreamsProperty::Storage::Int64; };
template <> struct StorageOf<int32_t> { static constexpr auto value = StreamsProperty::Storage::Int32; };
template <> struct StorageOf<uint32_t> { static constexpr auto value = StreamsProperty::Storage::UInt32; };
template <> struct StorageOf<StreamsFourcc> { static constexpr auto value = StreamsProperty::Storage::Fourcc; };
template <> struct StorageOf<void*> { static constexpr auto value = StreamsProperty::Storage::Pointer; };
template <> struct StorageOf<double> { static constexpr auto value = StreamsProperty::Storage::Double; };
template <> struct StorageOf<StreamsRect> { static constexpr auto value = StreamsProperty::Storage::Rect; };
template <> struct StorageOf<StreamsPath> { static constexpr auto value = StreamsProperty::Storage::Path; };
template <> struct StorageOf<QOVTimeBase> { static constexpr auto value = StreamsProperty::Storage::TimeBase; };
template <> struct StorageOf<QOVAudioBase> { static constexpr auto value = StreamsProperty::Storage::AudioBase; };
template <> struct StorageOf<StreamsColor> { static constexpr auto value = StreamsProperty::Storage::Color; };
template <> struct StorageOf<StreamsMetadata> { static constexpr auto value = StreamsProperty::Storage::Metadata; };

constexpr StreamsPropertyKind KindOf(StreamsProperty::Storage storage) {
    switch (storage) {
    case StreamsProperty::Storage::Rect: return StreamsPropertyKind::Rect;
    case StreamsProperty::Storage::Path: return StreamsPropertyKind::Path;
    case StreamsProperty::Storage::TimeBase: return StreamsPropertyKind::TimeBase;
    case StreamsProperty::Storage::AudioBase: return StreamsPropertyKind::AudioBase;
    case StreamsProperty::Storage::Color: return StreamsPropertyKind::Color;
    case StreamsProperty::Storage::Metadata: return StreamsPropertyKind::Metadata;
    case StreamsProperty::Storage::Double: return StreamsPropertyKind::Double;
    case StreamsProperty::Storage::Hook: return StreamsPropertyKind::None;
    default: return StreamsPropertyKind::Value64;
    }
}

template <auto M>
void* Field(void* block) {
    using Owner = typename MemberOf<decltype(M)>::Owner;
    return &(static_cast<Owner*>(block)->*M);
}

template <auto M, size_t I>
void* Element(void* block) {
    using Owner = typename MemberOf<decltype(M)>::Owner;
    return &(static_cast<Owner*>(block)->*M)[I];
}

template <auto M>
int64_t Count(const void* block) {
    using Owner = typename MemberOf<decltype(M)>::Owner;
    return (static_cast<const Owner*>(block)->*M).Count();
}

template <auto M>
int Resize(void* block, int64_t count) {
    using Owner = typename MemberOf<decltype(M)>::Owner;
    return (static_cast<Owner*>(block)->*M).Resize(count);
}

template <class P>
constexpr StreamsProperty Row(int index, StreamsProperty::Storage storage, void* (*field)(void*)) {
    StreamsProperty row;
    row.index = index;
    row.kind = KindOf(storage);
    row.storage = storage;
    row.field = field;
    row.owner = &OwnerTag<P>::tag;
    return row;
}

}  // namespace streams_table_detail

// Row builders for the properties struct P.
template <class P>
struct StreamsPropertyRow {
    // The member M of P.
    template <auto M>
    static constexpr StreamsProperty Member(int index) {
        using Traits = streams_table_detail::MemberOf<decltype(M)>;
        static_assert(std::is_same<typename Traits::Owner, P>::value, "a row must name a member of its table's struct");
        return streams_table_detail::Row<P>(index, streams_table_detail::StorageOf<typename Traits::Type>::value,
                                            &streams_table_detail::Field<M>);
    }

    // Element I of the array member M of P.
    template <auto M, size_t I>
    static constexpr StreamsProperty Element(int index) {
        using Traits = streams_table_detail::MemberOf<decltype(M)>;
        using Array = typename Traits::Type;
        static_assert(std::is_same<typename Traits::Owner, P>::value, "a row must name a member of its table's struct");
        static_assert(I < std::extent<Array>::value, "the element lies outside the array");
        return streams_table_detail::Row<P>(
            index, streams_table_detail::StorageOf<std::remove_extent_t<Array>>::value,
            &streams_table_detail::Element<M, I>);
    }

    // The length of the list member M (read only).
    template <auto M>
    static constexpr StreamsProperty CountOf(int index) {
        using Traits = streams_table_detail::MemberOf<decltype(M)>;
        static_assert(std::is_same<typename Traits::Owner, P>::value, "a row must name a member of its table's struct");
        StreamsProperty row = streams_table_detail::Row<P>(index, StreamsProperty::Storage::Count, nullptr);
        row.count = &streams_table_detail::Count<M>;
        row.access = StreamsProperty::Access::ReadOnly;
        return row;
    }

    // The length of the list member M, which setting resizes.
    template <auto M>
    static constexpr StreamsProperty SizeOf(int index) {
        StreamsProperty row = CountOf<M>(index);
        row.resize = &streams_table_detail::Resize<M>;
        row.access = StreamsProperty::Access::ReadWrite;
        return row;
    }

    // A property the record's own accessors answer; copied through kind.
    static constexpr StreamsProperty Hook(int index, StreamsPropertyKind kind) {
        StreamsProperty row;
        row.index = index;
        row.kind = kind;
        return row;
    }
};

// One record class's table: its rows in index order and where its
// properties struct lives.
class StreamsPropertyTable {
public:
    // The table of Record, whose properties struct is the member Block.
    // Stops the program when a row belongs to another struct or the rows are
    // out of index order.
    template <class Record, auto Block, size_t N>
    static StreamsPropertyTable Of(const StreamsProperty (&rows)[N]) {
        using P = typename streams_table_detail::MemberOf<decltype(Block)>::Type;
        static const P defaults{};
        StreamsPropertyTable table;
        table.m_rows = rows;
        table.m_count = static_cast<int>(N);
        table.m_block = &BlockOf<Record, Block>;
        table.m_assign = &Assign<P>;
        table.m_defaults = &defaults;
        table.Check(&streams_table_detail::OwnerTag<P>::tag);
        return table;
    }

    // Setters answer STREAMS_UNCHANGED when the stored value stays as it was,
    // and CopyProperty counts that as success.
    StreamsPropertyTable& ReportsUnchanged() {
        m_reportsUnchanged = true;
        return *this;
    }
    // A record copied only as a whole: CopyProperty refuses every property
    // but the time stamp, which is all CopyProperties copies.
    StreamsPropertyTable& CopiedOnlyWhole() {
        m_copiedOnlyWhole = true;
        return *this;
    }
    // The property CopyRequest copies (the position a read asks for).
    StreamsPropertyTable& Request(int index) {
        m_request = index;
        return *this;
    }

    const StreamsProperty* begin() const { return m_rows; }
    const StreamsProperty* end() const { return m_rows + m_count; }
    // The row of index answering to the accessor family kind, or null; a
    // double also answers the 64-bit accessors. Hook rows are not found.
    const StreamsProperty* Find(int index, StreamsPropertyKind kind) const;
    // The first row of index, hook rows included, or null.
    const StreamsProperty* FindAny(int index) const;

    void* Block(StreamsData& record) const { return m_block(record); }
    const void* Defaults() const { return m_defaults; }
    void Assign(void* to, const void* from) const { m_assign(to, from); }
    bool reportsUnchanged() const { return m_reportsUnchanged; }
    bool copiedOnlyWhole() const { return m_copiedOnlyWhole; }
    int request() const { return m_request; }

private:
    template <class Record, auto Block>
    static void* BlockOf(StreamsData& record) {
        return &(static_cast<Record&>(record).*Block);
    }
    template <class P>
    static void Assign(void* to, const void* from) {
        *static_cast<P*>(to) = *static_cast<const P*>(from);
    }
    void Check(const void* owner) const;

    const StreamsProperty* m_rows = nullptr;
    int m_count = 0;
    void* (*m_block)(StreamsData&) = nullptr;
    void (*m_assign)(void*, const void*) = nullptr;
    const void* m_defaults = nullptr;
    bool m_reportsUnchanged = false;
    bool m_copiedOnlyWhole = false;
    int m_request = -1;
};
