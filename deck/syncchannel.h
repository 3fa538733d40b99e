// Sync channels: the per-channel state block of the deck core (status
// record, time stamp of the deck's current frame, last LTC and VITC read),
// kept in a process-wide table of slots and shared by reference count.
#pragma once

#include "deck/bqwcommand.h"

#include <cstdint>

constexpr int kSyncChannelSlots = 257;
// An external channel n uses slot n + 64.
constexpr int kSyncChannelExternalBase = 64;
constexpr size_t kSyncStateAreaSize = 8244;

struct SyncChannelBlock {
    // Low 32 bits of the core's clock at the start of the deck's current
    // frame; whoever reads it rebuilds the full stamp from the clock.
    int32_t timeStamp;
    // Word 1, LTC timecode, LTC user bits, VITC timecode, VITC user bits,
    // then zeros.
    int32_t state[kSyncStateAreaSize / 4];
    BQWCommand status;
    int32_t* value1Redirect;
};

class CDSyncChannel;

class CMediaCmd {
public:
    explicit CMediaCmd(BQWCommand* record) : m_record(record) {}
    virtual ~CMediaCmd() { m_record = nullptr; }
    // Hands out the record with a clean header, tag and size.
    virtual BQWCommand* CopyCommand(BQWCommand* destination);

protected:
    BQWCommand* m_record;
};

class CDSyncChannelBase : public CMediaCmd {
public:
    CDSyncChannelBase(SyncChannelBlock* block, int slot);
    ~CDSyncChannelBase() override = default;

    BQWCommand* CopyCommand(BQWCommand* destination) override { return CMediaCmd::CopyCommand(destination); }
    virtual int32_t PeekValue1();
    virtual void* CopyState(void* destination);
    virtual BQWCommand* StoreCommand(const BQWCommand* source);
    virtual void SetTimeStamp(int32_t value) { m_block->timeStamp = value; }
    virtual int32_t GetTimeStamp() { return m_block->timeStamp; }
    virtual void SetValue1(int32_t value) { *Value1() = value; }
    virtual int32_t GetValue1() { return *Value1(); }
    virtual void SetLtcTimecode(int32_t value) { m_block->state[kLtcTimecode] = value; }
    virtual int32_t GetLtcTimecode() { return m_block->state[kLtcTimecode]; }
    virtual void SetLtcUserBits(int32_t value) { m_block->state[kLtcUserBits] = value; }
    virtual int32_t GetLtcUserBits() { return m_block->state[kLtcUserBits]; }
    virtual void SetVitcTimecode(int32_t value) { m_block->state[kVitcTimecode] = value; }
    virtual int32_t GetVitcTimecode() { return m_block->state[kVitcTimecode]; }
    virtual void SetVitcUserBits(int32_t value) { m_block->state[kVitcUserBits] = value; }
    virtual int32_t GetVitcUserBits() { return m_block->state[kVitcUserBits]; }

    int32_t ReferenceCount() const { return m_references; }
    int Slot() const { return m_slot; }

private:
    friend CDSyncChannel* AcquireSyncChannel(int);
    friend void ReleaseSyncChannel(CDSyncChannelBase*);
    enum StateWord { kWord1 = 0, kLtcTimecode = 1, kLtcUserBits = 2, kVitcTimecode = 3, kVitcUserBits = 4 };
    int32_t* Value1();

    SyncChannelBlock* m_block;
    int32_t m_references = 1;
    int m_slot;
};

class CDSyncChannel : public CDSyncChannelBase {
public:
    using CDSyncChannelBase::CDSyncChannelBase;
};

// The slot's object, created over a zeroed block when the slot is empty;
// null for an index outside the table.
CDSyncChannel* AcquireSyncChannel(int slot);
void ReleaseSyncChannel(CDSyncChannelBase* channel);
