/*
 * Keeps a circular doubly linked list of untyped pointers around a sentinel whose m_Data holds the
 * cursor instead of a payload. Calls that search or change the list enter the critical section,
 * find or step to an element, then let MakeElem or Unlink alter the links, so that count, cursor
 * and saved cursors stay in step. The list owns its elements but not the data they point to. A
 * cursor on the sentinel stands before the first element, which is also the state of a new or
 * emptied list.
 */
#include "AudioEffects/MRList.h"

#include <new>

CMRListElem::CMRListElem(CMRListElem* after, void* data) : m_Prev(after), m_Next(after->m_Next), m_Data(data) {
    after->m_Next->m_Prev = this;
    after->m_Next = this;
}

CMRListElem::~CMRListElem() {
    // A self-linked element is the sentinel of an empty list and has no neighbours to join.
    if (m_Next != this) {
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
    }
    m_Prev = m_Next = nullptr;
    m_Data = nullptr;
}

CMRListBase::~CMRListBase() {
    while (m_Sentinel.m_Next != &m_Sentinel) FreeElem(m_Sentinel.m_Next);
    m_Sentinel.m_Prev = m_Sentinel.m_Next = &m_Sentinel;
}

// Takes the lowest free slot of m_Own, for example slot 1 when m_OwnUsed is binary 101, and goes
// to the heap once all eight bits are set. Only the heap path can return null.
CMRListElem* CMRListBase::MakeElem(CMRListElem* after, void* data) {
    for (int i = 0; i < kOwnElems; ++i)
        if (!(m_OwnUsed & (1u << i))) {
            m_OwnUsed |= 1u << i;
            return new (m_Own[i]) CMRListElem(after, data);
        }
    return new (std::nothrow) CMRListElem(after, data);
}

void CMRListBase::FreeElem(CMRListElem* e) {
    const auto* at = reinterpret_cast<const unsigned char*>(e);
    const auto* own = &m_Own[0][0];
    // The address tells where the element came from. One inside m_Own is destroyed in place and
    // its bit cleared, since delete on that memory would be invalid.
    if (at >= own && at < own + sizeof m_Own) {
        e->~CMRListElem();
        m_OwnUsed &= ~(1u << ((at - own) / sizeof(CMRListElem)));
    } else {
        delete e;
    }
}

bool CMRListBase::AppendData(void* data) {
    Enter();
    CMRListElem* e = MakeElem(m_Sentinel.m_Prev, data);
    if (e) ++m_Count;
    Leave();
    return e != nullptr;
}

bool CMRListBase::InsertDataAfterCursor(void* data) {
    Enter();
    auto* at = static_cast<CMRListElem*>(m_Sentinel.m_Data);
    CMRListElem* e = MakeElem(at, data);
    if (e) ++m_Count;
    Leave();
    return e != nullptr;
}

bool CMRListBase::InsertDataAfter(void* data, void* after) {
    Enter();
    CMRListElem* at = after ? Find(after) : &m_Sentinel;
    CMRListElem* e = at ? MakeElem(at, data) : nullptr;
    if (e) ++m_Count;
    Leave();
    return e != nullptr;
}

CMRListElem* CMRListBase::Find(void* data) {
    for (CMRListElem* e = m_Sentinel.m_Next; e != &m_Sentinel; e = e->m_Next)
        if (e->m_Data == data) return e;
    return nullptr;
}

void* CMRListBase::FirstData() {
    Enter();
    CMRListElem* e = m_Sentinel.m_Next;
    m_Sentinel.m_Data = e;
    void* d = e == &m_Sentinel ? nullptr : e->m_Data;
    Leave();
    return d;
}

// At the end the cursor stays on the last element, so a repeated call gives null again, and an
// element appended meanwhile is still reached.
void* CMRListBase::NextData() {
    Enter();
    auto* cur = static_cast<CMRListElem*>(m_Sentinel.m_Data);
    CMRListElem* e = cur->m_Next;
    void* d = nullptr;
    if (e != &m_Sentinel) {
        m_Sentinel.m_Data = e;
        d = e->m_Data;
    }
    Leave();
    return d;
}

void* CMRListBase::CursorData() {
    Enter();
    auto* cur = static_cast<CMRListElem*>(m_Sentinel.m_Data);
    void* d = cur == &m_Sentinel ? nullptr : cur->m_Data;
    Leave();
    return d;
}

void* CMRListBase::LastData() {
    Enter();
    void* d = m_Sentinel.m_Prev == &m_Sentinel ? nullptr : m_Sentinel.m_Prev->m_Data;
    Leave();
    return d;
}

void* CMRListBase::DataAt(int32_t index) {
    Enter();
    void* d = nullptr;
    int32_t i = 0;
    for (CMRListElem* e = m_Sentinel.m_Next; e != &m_Sentinel; e = e->m_Next, ++i)
        if (i == index) {
            d = e->m_Data;
            break;
        }
    Leave();
    return d;
}

// Callers hold the section. Cursors step back before the element is freed: with A, B, C and the
// cursor on B, removing B leaves it on A, and NextData then yields C.
void CMRListBase::Unlink(CMRListElem* e) {
    if (m_Sentinel.m_Data == e) m_Sentinel.m_Data = e->m_Prev;  // the sentinel when e was first
    for (int i = 0; i < m_Depth && i < kMaxSaved; ++i)
        if (m_Saved[i] == e) m_Saved[i] = e->m_Prev;
    FreeElem(e);
    --m_Count;
}

void* CMRListBase::RemoveCursor() {
    Enter();
    auto* cur = static_cast<CMRListElem*>(m_Sentinel.m_Data);
    void* d = nullptr;
    if (cur != &m_Sentinel) {
        d = cur->m_Data;
        Unlink(cur);
    }
    Leave();
    return d;
}

bool CMRListBase::RemoveData(void* data) {
    Enter();
    CMRListElem* e = Find(data);
    if (e) Unlink(e);
    Leave();
    return e != nullptr;
}

bool CMRListBase::Contains(void* data) {
    Enter();
    bool found = Find(data) != nullptr;
    Leave();
    return found;
}

bool CMRListBase::SwapData(void* a, void* b) {
    Enter();
    CMRListElem* ea = Find(a);
    CMRListElem* eb = Find(b);
    if (ea && eb) {
        ea->m_Data = b;
        eb->m_Data = a;
    }
    Leave();
    return ea && eb;
}

void CMRListBase::PushCursor() {
    Enter();  // kept until PopCursor
    // Beyond 32 levels the depth still counts, so that each PopCursor leaves the section once, but
    // the cursors of those levels are not restored.
    if (m_Depth < kMaxSaved) m_Saved[m_Depth] = static_cast<CMRListElem*>(m_Sentinel.m_Data);
    ++m_Depth;
}

void CMRListBase::PopCursor() {
    if (m_Depth > 0) {
        --m_Depth;
        // Unlink moves saved cursors off removed elements, so the saved one is still valid.
        if (m_Depth < kMaxSaved) m_Sentinel.m_Data = m_Saved[m_Depth];
        Leave();
    }
}

bool CMRListBase::PrevData(void* data, void** prev) {
    Enter();
    CMRListElem* e = Find(data);
    if (e && prev) *prev = e->m_Prev == &m_Sentinel ? nullptr : e->m_Prev->m_Data;
    Leave();
    return e != nullptr;
}

bool CMRListBase::ReplaceData(void* data, void* with) {
    Enter();
    CMRListElem* e = Find(data);
    if (e) e->m_Data = with;
    Leave();
    return e != nullptr;
}
