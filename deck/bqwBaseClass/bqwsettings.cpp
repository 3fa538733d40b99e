/*
 * Finds the table row that serves a value command and runs its get or set. Both searches begin at
 * the table of the channel's actual class and follow the base links, moving on when a table has no
 * row or leaves the operation empty.
 */
#include "deck/bqwBaseClass/bqwsettings.h"

#include <algorithm>
#include <cstring>

const BQWValueRow* BQWValueTable::Find(int32_t command) const {
    const BQWValueRow* end = rows + count;
    const BQWValueRow* at =
        std::upper_bound(rows, end, command, [](int32_t c, const BQWValueRow& row) { return c < row.first; });
    if (at == rows) {
        return nullptr;
    }
    // Steps back to the last row starting at or below the command. With rows 3-6 and 9-10, command
    // 8 reaches 3-6 and, being past 6, finds nothing.
    --at;
    return command <= at->last ? at : nullptr;
}

int BQWValueNotSupported(CBQWSettings&, int32_t, BQWValueArgs&) { return -1; }

CBQWSettings::CBQWSettings() {
    for (BQWCommand& stored : m_stored) {
        std::memset(&stored, 0, sizeof stored);
        stored.ValueCommand = -1;
    }
}

int CBQWSettings::ValueGet(int32_t command, BQWValueArgs& args) {
    for (const BQWValueTable* table = &ValueTable(); table != nullptr; table = table->base) {
        const BQWValueRow* row = table->Find(command);
        if (row != nullptr && row->get != nullptr) {
            return row->get(*this, command, args);
        }
    }
    return -1;
}

int CBQWSettings::ValueSet(int32_t command, BQWValueArgs& args) {
    for (const BQWValueTable* table = &ValueTable(); table != nullptr; table = table->base) {
        const BQWValueRow* row = table->Find(command);
        if (row != nullptr && row->set != nullptr) {
            return row->set(*this, command, args);
        }
    }
    return -1;
}
