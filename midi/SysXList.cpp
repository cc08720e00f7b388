/*
 * Keeps SysEx blocks in a doubly linked list whose header serves as the node at both ends, so
 * linking needs no special case for an empty list. Nodes point into the header, so an initialised
 * list must stay at its address. A zeroed header counts as not yet initialised.
 */
#include "midi/SysXList.h"

#include <new>

namespace {

SysXEntry* TailNode(SysXList* list) { return reinterpret_cast<SysXEntry*>(&list->sxl_Tail); }
SysXEntry* HeadNode(SysXList* list) { return reinterpret_cast<SysXEntry*>(&list->sxl_Head); }

}  // namespace

// Frees nothing: entries still linked would be lost.
void InitProjectSysXList(SysXList* list) {
    list->sxl_Head = TailNode(list);
    list->sxl_Tail = nullptr;
    list->sxl_TailPred = HeadNode(list);
    list->sxl_Count = 0;
}

void FreeSysXEntry(SysXEntry* entry) {
    if (!entry) return;
    delete[] entry->sxe_Data;
    delete entry;
}

void ClearProjectSysXList(SysXList* list) {
    if (!list->sxl_Head) {
        InitProjectSysXList(list);
        return;
    }
    // The loop ends at the header's tail node, whose next is null; next is read before the entry
    // is freed.
    for (SysXEntry* e = list->sxl_Head; e && e->sxe_Next;) {
        SysXEntry* next = e->sxe_Next;
        FreeSysXEntry(e);
        e = next;
    }
    InitProjectSysXList(list);
}

SysXEntry* FindSysXEntry(const SysXList* list, uint32_t key) {
    if (!list || !list->sxl_Head) return nullptr;
    for (SysXEntry* e = list->sxl_Head; e->sxe_Next; e = e->sxe_Next)
        if (e->sxe_Key == key) return e;
    return nullptr;
}

SysXEntry* NewSysXEntry(SysXList* list, uint32_t size, uint32_t key, uint32_t flags) {
    if (!list->sxl_Head) InitProjectSysXList(list);
    auto* e = new (std::nothrow) SysXEntry{};
    if (!e) return nullptr;
    // Size 0 still allocates one byte, while sxe_Length stays 0.
    e->sxe_Data = new (std::nothrow) uint8_t[size ? size : 1];
    if (!e->sxe_Data) {
        delete e;
        return nullptr;
    }
    e->sxe_Flags = flags | kSysXLinked;
    e->sxe_Key = key;
    e->sxe_Length = size;
    SysXEntry* pred = list->sxl_TailPred;
    e->sxe_Prev = pred;
    e->sxe_Next = TailNode(list);
    // In an empty list pred is the header itself, so this sets sxl_Head.
    pred->sxe_Next = e;
    list->sxl_TailPred = e;
    ++list->sxl_Count;
    return e;
}
