#pragma once
// The guarded doubly linked list with an iteration cursor that holds chain children,
// parameter buffers and presets. Every step takes the list's re-entrant critical section;
// PushCursor keeps it entered until the matching PopCursor, so a whole walk between them is
// one step for other threads, and nested walks on one thread get their cursor back.
//
// thread: any. Walking and the cursor stack allocate nothing; insertion allocates one element
// once the list's own room for its first few is taken.
#include <cstdint>

#include "platform/base/Thread.h"

class CMRListElem {
public:
    CMRListElem() : m_Prev(this), m_Next(this), m_Data(this) {}
    // Links the new element right after `after`.
    CMRListElem(CMRListElem* after, void* data);
    virtual ~CMRListElem();
    void* GetData() const { return m_Data; }
    void* SetData(void* d) {
        void* old = m_Data;
        m_Data = d;
        return old;
    }
    CMRListElem* GetNext() const { return m_Next == this ? nullptr : m_Next; }
    CMRListElem* GetPrev() const { return m_Prev == this ? nullptr : m_Prev; }

    CMRListElem* m_Prev;
    CMRListElem* m_Next;
    void* m_Data;
};

class CMRListBase {
public:
    CMRListBase() = default;
    CMRListBase(const CMRListBase&) = delete;
    CMRListBase& operator=(const CMRListBase&) = delete;
    virtual ~CMRListBase();

    void Enter() { m_Section.Enter(); }
    void Leave() { m_Section.Leave(); }

    // 0 when no element could be made.
    bool AppendData(void* data);
    // After the cursor element (at the front when the cursor is on the sentinel).
    bool InsertDataAfterCursor(void* data);
    // After the element holding `after` (at the front for null); false when `after` is missing.
    bool InsertDataAfter(void* data, void* after);
    void* FirstData();
    // The element after the cursor; null at the end, the cursor then stays.
    void* NextData();
    void* CursorData();
    // Removes the cursor element; the cursor goes to the previous element (or the sentinel,
    // so that the next step yields the new first element and nothing is skipped).
    void* RemoveCursor();
    // Removes the first element holding `data`; false when there is none.
    bool RemoveData(void* data);
    bool Contains(void* data);
    int32_t Count() const { return m_Count; }
    void* LastData();
    void* DataAt(int32_t index);
    // The data before `data` through `prev` (null when it is first); false when missing.
    bool PrevData(void* data, void** prev);
    // Puts `with` in the first element holding `data`.
    bool ReplaceData(void* data, void* with);
    // Swaps the places of two elements' data.
    bool SwapData(void* a, void* b);

    void PushCursor();
    void PopCursor();

protected:
    CMRListElem* Find(void* data);
    void Unlink(CMRListElem* e);
    CMRListElem* MakeElem(CMRListElem* after, void* data);
    void FreeElem(CMRListElem* e);

    CMRListElem m_Sentinel;  // m_Data is the cursor
    int32_t m_Count = 0;
    static constexpr int kMaxSaved = 32;
    CMRListElem* m_Saved[kMaxSaved] = {};
    int32_t m_Depth = 0;
    // Most lists (an effect's buffers, presets, a compound's parts) hold a few elements:
    // those live here, not on the heap.
    static constexpr int kOwnElems = 8;
    alignas(CMRListElem) unsigned char m_Own[kOwnElems][sizeof(CMRListElem)];
    uint32_t m_OwnUsed = 0;
    plat::CriticalSection m_Section;
};

template <class T>
class CMRList : public CMRListBase {
public:
    bool Append(T* d) { return AppendData(d); }
    bool InsertAfter(T* d, T* after) { return InsertDataAfter(d, after); }
    T* First() { return static_cast<T*>(FirstData()); }
    T* Next() { return static_cast<T*>(NextData()); }
    T* Cursor() { return static_cast<T*>(CursorData()); }
    T* Last() { return static_cast<T*>(LastData()); }
    T* At(int32_t i) { return static_cast<T*>(DataAt(i)); }
    bool Remove(T* d) { return RemoveData(d); }
    bool Has(T* d) { return Contains(d); }
};

// Holds a list's cursor stack for a scope.
class MRListWalk {
public:
    explicit MRListWalk(CMRListBase& l) : m_List(l) { m_List.PushCursor(); }
    ~MRListWalk() { m_List.PopCursor(); }
    MRListWalk(const MRListWalk&) = delete;
    MRListWalk& operator=(const MRListWalk&) = delete;
private:
    CMRListBase& m_List;
};
