// Root of every framework node and record: an object known by its class name.
//
// Objects are told apart only by comparing class names. Each constructor
// writes its own name after its bases have run, so a finished object carries
// the name of its most derived class. A name must stay unique to one class.
#pragma once

#include <cstddef>
#include <cstdint>

class StreamsData;

class StreamsBase {
public:
    // The longest class name; the stored text has room for a terminator.
    static constexpr size_t kMaxName = 259;

    StreamsBase();
    virtual ~StreamsBase() = default;

    StreamsBase(const StreamsBase&) = delete;
    StreamsBase& operator=(const StreamsBase&) = delete;

    // Copies the text into the class name. A null text or one longer than
    // kMaxName is refused (false) and the name stays: a cut name would make
    // the object pass for another class.
    virtual bool SetName(const char* text);
    // Copies at most size - 1 characters and terminates; nothing at all for
    // size 0. False when the name did not fit whole.
    virtual bool GetName(char* buffer, size_t size) const;
    // Same class as the other object; false for a null pointer.
    virtual bool IsName(const StreamsBase* other) const;
    virtual bool IsName(const StreamsBase& other) const;
    // Exact, case-sensitive comparison; false for a null text.
    virtual bool IsName(const char* text) const;
    // The text occurs anywhere in the class name ("StreamsFile" for every
    // file node). False for a null text.
    virtual bool HasNamePart(const char* text) const;
    // True in a 64-bit build: run-time library loaders choose the 64-bit
    // library names with it.
    virtual bool Is64Bit() const;
    // Reserved slots, answering constants. They keep the order of the
    // virtual operations that node and record classes are written against;
    // nothing calls them.
    virtual bool ReservedFalse() const;
    virtual bool ReservedTrue() const;
    // Whole-record exchange. A node answers STREAMS_NOT_SUPPORTED for a
    // record class it does not handle; a record copies another record of
    // its own class (StreamsData).
    virtual int Query(StreamsData* record);
    virtual int Set(StreamsData* record);
    // The flag nodes test before writing timing and dump lines.
    virtual bool GetVerbose() const;
    virtual void SetVerbose(bool verbose);
    // Reserved slot; does nothing.
    virtual void ReservedHint(int32_t value);

protected:
    // The class name as stored, for logging and comparison.
    const char* ClassName() const { return m_name; }

private:
    char m_name[kMaxName + 1];
    bool m_verbose = false;
};
