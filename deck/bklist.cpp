/*
 * Keeps entries in doubly linked lists whose nodes live inside the caller's own structures, so
 * nothing here allocates or frees them. A list has to go through bkListInit first: the calls that
 * take a list test its valid flag and answer 0 or null without it. Changing or reading the ends
 * happens under the list's section, which is recursive, so a caller may already hold it through
 * bkListLock.
 */
#include "deck/bklog.h"

namespace {

bool Valid(const BkList* list) { return list != nullptr && (list->flags & kBkListValid) != 0; }

// The caller holds the section. A missing neighbour means the entry sat at that end, so the list's
// own end pointer moves instead; for a sole entry both become null. Clearing owner is what lets
// the entry be appended again.
void Unlink(BkList* list, BkListEntry* entry) {
    if (entry->previous) {
        entry->previous->next = entry->next;
    } else {
        list->first = entry->next;
    }
    if (entry->next) {
        entry->next->previous = entry->previous;
    } else {
        list->last = entry->previous;
    }
    entry->previous = entry->next = nullptr;
    entry->owner = nullptr;
    if (list->count > 0) {
        --list->count;
    }
}

}  // namespace

int bkListInit(BkList* list) {
    if (list == nullptr) {
        return 0;
    }
    bkCriticalSectionInit(&list->section);
    list->first = list->last = nullptr;
    list->count = 0;
    list->flags = kBkListValid;
    return 1;
}

int bkListLock(BkList* list) {
    if (!Valid(list)) {
        return 0;
    }
    bkCriticalSectionEnter(&list->section);
    return 1;
}

int bkListUnlock(BkList* list) {
    if (!Valid(list)) {
        return 0;
    }
    bkCriticalSectionLeave(&list->section);
    return 1;
}

int bkListAppend(BkList* list, BkListEntry* entry) {
    // A non-null owner means the entry is still linked somewhere, so a new entry must start with
    // owner null.
    if (!Valid(list) || entry == nullptr || entry->owner != nullptr) {
        return 0;
    }
    BkSectionLock hold(&list->section);
    entry->previous = list->last;
    entry->next = nullptr;
    entry->owner = list;
    if (list->last) {
        list->last->next = entry;
    } else {
        list->first = entry;
    }
    list->last = entry;
    ++list->count;
    return 1;
}

BkListEntry* bkListRemoveFirst(BkList* list) {
    if (!Valid(list)) {
        return nullptr;
    }
    BkSectionLock hold(&list->section);
    BkListEntry* entry = list->first;
    if (entry) {
        Unlink(list, entry);
    }
    return entry;
}

BkListEntry* bkListRemoveLast(BkList* list) {
    if (!Valid(list)) {
        return nullptr;
    }
    BkSectionLock hold(&list->section);
    BkListEntry* entry = list->last;
    if (entry) {
        Unlink(list, entry);
    }
    return entry;
}

BkListEntry* bkListFirst(BkList* list) {
    if (!Valid(list)) {
        return nullptr;
    }
    BkSectionLock hold(&list->section);
    return list->first;
}

BkListEntry* bkListLast(BkList* list) {
    if (!Valid(list)) {
        return nullptr;
    }
    BkSectionLock hold(&list->section);
    return list->last;
}

// Takes no section, so a walk needs bkListLock around it when other threads can change the list.
BkListEntry* bkListNext(BkListEntry* entry) { return entry ? entry->next : nullptr; }
BkListEntry* bkListPrev(BkListEntry* entry) { return entry ? entry->previous : nullptr; }

int32_t bkListCount(BkList* list) {
    if (!Valid(list)) {
        return 0;
    }
    BkSectionLock hold(&list->section);
    return list->count;
}
