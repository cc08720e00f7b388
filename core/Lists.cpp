/*
 * Links, unlinks and walks nodes that live inside the callers' own records, so nothing is
 * allocated or freed here. A list must be initialised before its first use, because inserts and
 * takes write through the header's marker pointers without null checks. Since the markers stand in
 * as neighbours at both ends, the first and last node need no special branches. The locked forms
 * hold ListAccess around the same pointer steps as their Unlocked twins.
 */
#include "core/Lists.h"

#include "core/Locks.h"

namespace {
inline void Count(int32_t* c, int32_t d) {
    if (c) *c += d;
}
} // namespace

void ListInitUnlocked(ListHeader* h, int32_t* count) {
    h->lh_Head = ListEnd(h);
    // Read as ln_Pred of the start marker and ln_Succ of the end marker; this null is what stops
    // ListPrev and ListNext.
    h->lh_Tail = nullptr;
    h->lh_TailPred = reinterpret_cast<ListNode*>(h);
    if (count) *count = 0;
}

void ListInit(ListHeader* h, int32_t* count) {
    ListAccessGuard guard(1);
    ListInitUnlocked(h, count);
}

// Leaves the node's own links as they were, so unlink a node once per insertion.
void ListUnlinkUnlocked(ListNode* node, int32_t* count) {
    ListNode* succ = node->ln_Succ;
    ListNode* pred = node->ln_Pred;
    if (pred) pred->ln_Succ = succ;
    if (succ) succ->ln_Pred = pred;
    Count(count, -1);
}

void ListUnlink(ListNode* node, int32_t* count) {
    ListAccessGuard guard(1);
    ListUnlinkUnlocked(node, count);
}

ListNode* ListTakeFirstUnlocked(ListHeader* h, int32_t* count) {
    // An empty list's lh_Head is the end marker, whose null successor would be dereferenced below.
    if (ListIsEmpty(h)) return nullptr;
    ListNode* node = h->lh_Head;
    h->lh_Head = node->ln_Succ;
    // With one node A, lh_Head is now the end marker, so this write lands in lh_TailPred and
    // ListIsEmpty turns true.
    h->lh_Head->ln_Pred = reinterpret_cast<ListNode*>(h);
    Count(count, -1);
    return node;
}

ListNode* ListTakeFirst(ListHeader* h, int32_t* count) {
    ListAccessGuard guard(1);
    return ListTakeFirstUnlocked(h, count);
}

ListNode* ListTakeLast(ListHeader* h, int32_t* count) {
    ListAccessGuard guard(1);
    if (ListIsEmpty(h)) return nullptr;
    ListNode* node = h->lh_TailPred;
    h->lh_TailPred = node->ln_Pred;
    h->lh_TailPred->ln_Succ = ListEnd(h);
    Count(count, -1);
    return node;
}

void ListPushFront(ListHeader* h, ListNode* node, int32_t* count) {
    ListAccessGuard guard(1);
    ListNode* first = h->lh_Head;
    node->ln_Succ = first;
    node->ln_Pred = reinterpret_cast<ListNode*>(h);
    // On an empty list this sets lh_TailPred, making the node the last one too.
    first->ln_Pred = node;
    h->lh_Head = node;
    Count(count, 1);
}

void ListPushBackUnlocked(ListHeader* h, ListNode* node, int32_t* count) {
    ListNode* last = h->lh_TailPred;
    node->ln_Succ = ListEnd(h);
    node->ln_Pred = last;
    last->ln_Succ = node;
    h->lh_TailPred = node;
    Count(count, 1);
}

void ListPushBack(ListHeader* h, ListNode* node, int32_t* count) {
    ListAccessGuard guard(1);
    ListPushBackUnlocked(h, node, count);
}

void ListInsertAfter(ListHeader* h, ListNode* node, ListNode* after, int32_t* count) {
    // The pushes below take the lock again as a nested level.
    ListAccessGuard guard(1);
    if (!after) {
        ListPushFront(h, node, count);
        return;
    }
    if (!after->ln_Succ) {
        // The end marker: only meaningful for an empty list, where the node becomes the only one.
        ListPushBack(h, node, count);
        return;
    }
    ListNode* succ = after->ln_Succ;
    node->ln_Succ = succ;
    node->ln_Pred = after;
    succ->ln_Pred = node;
    after->ln_Succ = node;
    Count(count, 1);
}

ListNode* ListPrev(ListNode* node) {
    if (!node || !node->ln_Pred) return nullptr;
    ListNode* pred = node->ln_Pred;
    return pred->ln_Pred ? pred : nullptr;  // the start marker has no predecessor
}

ListNode* ListNext(ListNode* node) {
    if (!node || !node->ln_Succ) return nullptr;
    ListNode* succ = node->ln_Succ;
    return succ->ln_Succ ? succ : nullptr;  // the end marker has no successor
}
