/*
 * Hands out shared channel objects by slot and copies their status records and state words.
 * Acquiring an empty slot zeroes its block and builds a channel over it; further acquires only
 * count a reference, and the release that drops the last one empties the slot. The table mutex
 * covers acquire and release, not the accessors that work on a block.
 */
#include "deck/syncchannel.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

struct SlotTable {
    std::mutex mutex;  // acquire and release may come from several threads
    CDSyncChannel* slots[kSyncChannelSlots] = {};
    SyncChannelBlock blocks[kSyncChannelSlots] = {};
};

SlotTable& Table() {
    static SlotTable* table = new SlotTable;  // lives to the end of the process
    return *table;
}

void Stamp(BQWCommand* record) {
    record->tag = kBQWCommandTag;
    record->size = kBQWCommandSize;
}

}  // namespace

BQWCommand* CMediaCmd::CopyCommand(BQWCommand* destination) {
    // The header is cleared in the kept record itself, not just in the copy.
    m_record->header[0] = m_record->header[1] = m_record->header[2] = 0;
    Stamp(m_record);
    std::memcpy(destination, m_record, sizeof *destination);
    return destination;
}

CDSyncChannelBase::CDSyncChannelBase(SyncChannelBlock* block, int slot)
    : CMediaCmd(&block->status), m_block(block), m_slot(slot) {}

int32_t* CDSyncChannelBase::Value1() {
    if (m_block->value1Redirect == nullptr) {
        m_block->value1Redirect = &m_block->state[kWord1];
    }
    return m_block->value1Redirect;
}

int32_t CDSyncChannelBase::PeekValue1() {
    // Reads without installing the redirect, unlike Value1.
    return m_block->value1Redirect ? *m_block->value1Redirect : m_block->state[kWord1];
}

void* CDSyncChannelBase::CopyState(void* destination) {
    std::memcpy(destination, m_block->state, sizeof m_block->state);
    return destination;
}

BQWCommand* CDSyncChannelBase::StoreCommand(const BQWCommand* source) {
    // The source may be this very status record, which memmove allows.
    std::memmove(&m_block->status, source, sizeof m_block->status);
    Stamp(&m_block->status);
    return &m_block->status;
}

CDSyncChannel* AcquireSyncChannel(int slot) {
    if (slot < 0 || slot >= kSyncChannelSlots) {
        return nullptr;
    }
    SlotTable& table = Table();
    std::lock_guard<std::mutex> hold(table.mutex);
    if (CDSyncChannel* existing = table.slots[slot]) {
        ++existing->m_references;
        return existing;
    }
    // The block outlives its channels, so what an earlier one left must go.
    std::memset(&table.blocks[slot], 0, sizeof table.blocks[slot]);
    CDSyncChannel* channel = new (std::nothrow) CDSyncChannel(&table.blocks[slot], slot);
    table.slots[slot] = channel;
    return channel;
}

void ReleaseSyncChannel(CDSyncChannelBase* channel) {
    if (channel == nullptr) {
        return;
    }
    SlotTable& table = Table();
    std::lock_guard<std::mutex> hold(table.mutex);
    if (channel->m_references > 0) {
        --channel->m_references;
    }
    if (channel->m_references > 0) {
        return;
    }
    // Cleared under the same lock as the delete, or an acquire could pick up a dying channel.
    if (table.slots[channel->m_slot] == channel) {
        table.slots[channel->m_slot] = nullptr;
    }
    delete channel;
}
