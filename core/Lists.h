#pragma once
// Doubly linked lists whose header serves as both end markers (lh_Head/lh_Tail is the start
// node, lh_Tail/lh_TailPred the end node). Records that live in lists put their two link
// pointers first. The node count is kept by the list's owner; every operation takes a
// pointer to it and skips it when null.
//
// thread: any. The changing operations take ListAccess unless named Unlocked.
#include <cstdint>

struct ListNode {
    ListNode* ln_Succ;
    ListNode* ln_Pred;
};

struct ListHeader {
    ListNode* lh_Head;
    ListNode* lh_Tail;  // always null
    ListNode* lh_TailPred;
};

// A record whose first two members are its links, seen as a list node.
template <class T>
inline ListNode* AsNode(T* record) { return reinterpret_cast<ListNode*>(record); }
template <class T>
inline T* FromNode(ListNode* node) { return reinterpret_cast<T*>(node); }

// The end marker of a list (what lh_Head reads when the list is empty).
inline ListNode* ListEnd(ListHeader* h) { return reinterpret_cast<ListNode*>(&h->lh_Tail); }
inline bool ListIsEmpty(const ListHeader* h) { return h->lh_TailPred == reinterpret_cast<const ListNode*>(h); }
// First real node, or null.
inline ListNode* ListFirst(ListHeader* h) { return ListIsEmpty(h) ? nullptr : h->lh_Head; }
inline ListNode* ListLast(ListHeader* h) { return ListIsEmpty(h) ? nullptr : h->lh_TailPred; }

void ListInit(ListHeader* h, int32_t* count);
void ListInitUnlocked(ListHeader* h, int32_t* count);
void ListUnlink(ListNode* node, int32_t* count);
// For a list another lock guards (the page list is PageAccess's): no ListAccess, so the
// holder of that lock never waits for ListAccess while a ListAccess holder waits for it.
void ListUnlinkUnlocked(ListNode* node, int32_t* count);
void ListPushBackUnlocked(ListHeader* h, ListNode* node, int32_t* count);
ListNode* ListTakeFirstUnlocked(ListHeader* h, int32_t* count);
ListNode* ListTakeFirst(ListHeader* h, int32_t* count);
ListNode* ListTakeLast(ListHeader* h, int32_t* count);
void ListPushFront(ListHeader* h, ListNode* node, int32_t* count);
void ListPushBack(ListHeader* h, ListNode* node, int32_t* count);
// No `after`: to the front. `after` the end marker of an empty list: the only node.
void ListInsertAfter(ListHeader* h, ListNode* node, ListNode* after, int32_t* count);
// Neighbours of a real node, null at the ends and for null. No lock: walkers that other
// threads may disturb hold ListAccess themselves.
ListNode* ListPrev(ListNode* node);
ListNode* ListNext(ListNode* node);
