/*
 * Keeps a byte queue in one block, as an older region [m_Start, m_End) and, after a wrap, a newer
 * one [0, m_Write). Bytes enter through Reserve, a fill of the returned memory and Commit with
 * that same pointer; Write does all three. GetReadPointer turns unread bytes into read-held ones,
 * ReleaseRead and Rewind turn them back, and Consume drops bytes from the front. Read-held bytes
 * come before unread ones, and the two counts together equal the length of the regions. Compact
 * can move or replace the block, after which pointers handed out earlier no longer fit.
 */
#include "AudioEffects/AsyncAudioBuffer.h"

#include <algorithm>
#include <cstring>

#include "AudioEffects/EffectTypes.h"

namespace {
// A bit of m_CountWord, not of m_Flags, where the same value 0x4 is kRewound.
constexpr uint32_t kCounting = 0x4;
}

CAsyncAudioBuffer::CAsyncAudioBuffer(int32_t initialSize) {
    if (initialSize > 0) Reserve(initialSize, 0);
}

CAsyncAudioBuffer::~CAsyncAudioBuffer() { Free(); }

// Drops the block and all held bytes but leaves m_TotalCommitted and m_Outstanding, which Reset
// also clears, and the carry and counting state, which Reset keeps too.
void CAsyncAudioBuffer::Free() {
    if (m_Data) FreeEffectMemory(m_Data, m_Capacity);
    m_Data = nullptr;
    m_Capacity = 0;
    m_Start = m_End = m_Write = 0;
    m_Wrapped = false;
    m_ReadHeld = m_Unread = 0;
    m_ReadPtr = m_Reserved = nullptr;
    m_ReadLen = m_ReservedRoom = 0;
}

void CAsyncAudioBuffer::FreeData() { Free(); }

void CAsyncAudioBuffer::Reset() {
    FreeData();
    m_TotalCommitted = 0;
    m_Outstanding = 0;
    m_ConsumedBefore = m_ConsumedAfter = 0;
}

// Maps an offset from the oldest held byte to memory. With m_Start 600, m_End 1000 and a wrap,
// offset 450 lies past the 400 bytes of the first region and lands on byte 50 of the block.
uint8_t* CAsyncAudioBuffer::ByteAt(int32_t off) {
    const int32_t first = FirstLength();
    return off < first ? m_Data + m_Start + off : m_Data + (off - first);
}

bool CAsyncAudioBuffer::Compact(int32_t size) {
    const int32_t held = Held();
    // The current capacity is one of the candidates, so the block never shrinks and Compact(0)
    // only rearranges it.
    const int32_t want = std::max({size, m_Capacity, held});
    if (want > m_Capacity) {
        auto* block = static_cast<uint8_t*>(AllocEffectMemory(want));
        if (!block) {
            // A failed growth gives up the old block as well, so the held bytes are lost.
            Free();
            return false;
        }
        const int32_t first = FirstLength();
        if (first > 0) std::memcpy(block, m_Data + m_Start, size_t(first));
        if (m_Wrapped && m_Write > 0) std::memcpy(block + first, m_Data, size_t(m_Write));
        if (m_Data) FreeEffectMemory(m_Data, m_Capacity);
        m_Data = block;
        m_Capacity = want;
    } else if (m_Wrapped) {
        // [second][gap][first] -> [first][second][gap]; in place, nothing allocated
        std::rotate(m_Data, m_Data + m_Start, m_Data + m_End);
    } else if (m_Start > 0) {
        std::memmove(m_Data, m_Data + m_Start, size_t(FirstLength()));
    }
    m_Start = 0;
    m_End = m_Write = held;
    m_Wrapped = false;
    // The bytes have moved, so ReleaseRead must no longer accept the last read pointer.
    m_ReadPtr = nullptr;
    m_ReadLen = 0;
    return true;
}

bool CAsyncAudioBuffer::EnsureCapacity(int32_t bytes) {
    if (bytes <= m_Capacity) return true;
    return Compact(bytes);
}

uint8_t* CAsyncAudioBuffer::Reserve(int32_t bytes, int32_t hint) {
    m_Reserved = nullptr;
    if (bytes <= 0) return nullptr;
    const int32_t held = Held();
    if (hint <= 0 || hint <= bytes || ((m_CountWord & kCounting) && m_Count != 0)) hint = bytes;
    m_ReservedWraps = false;
    if (held == 0 && m_Data && m_Capacity >= bytes) {
        m_Start = m_End = m_Write = 0;
        m_Wrapped = false;
        m_Reserved = m_Data;
        m_ReservedRoom = m_Capacity;
        return m_Reserved;
    }
    if (m_Data && !m_Wrapped && m_Capacity - m_End >= bytes) {
        m_Reserved = m_Data + m_End;
        m_ReservedRoom = m_Capacity - m_End;
        return m_Reserved;
    }
    if (m_Data && !m_Wrapped && bytes < m_Start) {
        m_Reserved = m_Data;
        m_ReservedRoom = m_Start;
        // The wrap is only noted here and takes effect in Commit, so a reservation that is never
        // committed leaves the regions as they were.
        m_ReservedWraps = true;
        return m_Reserved;
    }
    // Wrapped: the room is only the gap up to the first region, not the whole freed front.
    if (m_Data && m_Wrapped && bytes <= m_Start - m_Write) {
        m_Reserved = m_Data + m_Write;
        m_ReservedRoom = m_Start - m_Write;
        return m_Reserved;
    }
    // Summed in 64 bits so that the range check sees the true value. With 300 bytes held and a
    // hint of 500 the block gets at least 800, which leaves 500 behind the held bytes.
    const int64_t want = int64_t(held) + hint;
    if (want > INT32_MAX || !Compact(int32_t(want))) return nullptr;
    m_Reserved = m_Data + m_End;
    m_ReservedRoom = m_Capacity - m_End;
    return m_Reserved;
}

int32_t CAsyncAudioBuffer::Commit(const uint8_t* pointer, int32_t bytes) {
    // Only the pointer of the latest Reserve is accepted, and only once, because it is cleared
    // below.
    if (!pointer || pointer != m_Reserved || bytes <= 0) return 0;
    const int32_t n = std::min(bytes, m_ReservedRoom);
    if (m_ReservedWraps) {
        m_Wrapped = true;
        m_Write = 0;
    }
    if (m_Wrapped)
        m_Write += n;
    else
        m_End = m_Write = m_End + n;
    m_Unread += n;
    m_TotalCommitted += n;
    if (m_CountWord & kCounting) m_Count += n;
    m_Reserved = nullptr;
    m_ReservedRoom = 0;
    return n;
}

int32_t CAsyncAudioBuffer::Write(const void* source, int32_t bytes) {
    if (!source || bytes <= 0) return kFxBadPointer;
    uint8_t* p = Reserve(bytes, 0);
    if (!p) return kFxNoMemory;
    std::memcpy(p, source, size_t(bytes));
    return Commit(p, bytes) == bytes ? 0 : kFxNoMemory;
}

uint8_t* CAsyncAudioBuffer::GetReadPointer(int32_t bytes) {
    if (bytes <= 0 || !m_Data) {
        m_ReadPtr = nullptr;
        m_ReadLen = 0;
        return nullptr;
    }
    if (m_Unread < bytes) {
        m_Flags |= kUnderrun;
        return nullptr;
    }
    const int32_t first = FirstLength();
    // The range would straddle the end of the first region. With 400 bytes there, 350 of them
    // read-held and 100 wanted, 50 are missing; they are copied behind m_End if the block has
    // room, otherwise everything is compacted.
    if (m_ReadHeld < first && m_ReadHeld + bytes > first) {
        const int32_t missing = m_ReadHeld + bytes - first;
        if (m_Capacity - m_End >= missing) {
            // pull the front of the wrapped part up behind the first region
            std::memcpy(m_Data + m_End, m_Data, size_t(missing));
            std::memmove(m_Data, m_Data + missing, size_t(m_Write - missing));
            m_End += missing;
            m_Write -= missing;
            if (m_Write == 0) {
                m_Wrapped = false;
                m_Write = m_End;
            }
        } else if (!Compact(0)) {
            m_ReadPtr = nullptr;
            m_ReadLen = 0;
            return nullptr;
        }
    }
    uint8_t* p = ByteAt(m_ReadHeld);
    m_ReadHeld += bytes;
    m_Unread -= bytes;
    m_Outstanding += bytes;
    m_ReadPtr = p;
    m_ReadLen = bytes;
    return p;
}

int32_t CAsyncAudioBuffer::ReleaseRead(const uint8_t* pointer, int32_t bytes) {
    if (!pointer || bytes == 0) return kFxBadSampleType;
    if (!m_Data) return kFxNotPlaying;
    if (!m_ReadPtr || pointer < m_ReadPtr || pointer > m_ReadPtr + m_ReadLen) return kFxBadPointer;
    // The pointer marks the first byte given back: 60 bytes into a read of 100 returns 40. The
    // bytes argument only lowers m_Outstanding.
    const int32_t back = int32_t(m_ReadPtr + m_ReadLen - pointer);
    m_ReadHeld -= back;
    m_Unread += back;
    m_ReadLen -= back;
    m_Outstanding = std::max(0, m_Outstanding - bytes);
    return 0;
}

uint8_t* CAsyncAudioBuffer::PeekRead(int32_t bytes) {
    if (bytes <= 0 || m_ReadHeld < bytes || !m_Data) return nullptr;
    if (bytes > FirstLength() && !Compact(0)) return nullptr;
    return m_Data + m_Start;
}

int32_t CAsyncAudioBuffer::CopyUnread(int32_t offset, void* destination, int32_t bytes) {
    if (!m_Data || !destination || offset < 0 || bytes <= 0) return 0;
    // Negative when the offset lies past the unread part; then neither copy runs and the result is
    // 0.
    bytes = std::min(bytes, m_Unread - offset);
    auto* d = static_cast<uint8_t*>(destination);
    int32_t from = m_ReadHeld + offset;
    const int32_t first = FirstLength();
    int32_t done = 0;
    if (from < first && bytes > 0) {
        done = std::min(bytes, first - from);
        std::memcpy(d, m_Data + m_Start + from, size_t(done));
    }
    if (done < bytes) std::memcpy(d + done, m_Data + (from + done - first), size_t(bytes - done));
    return std::max(bytes, 0);
}

int32_t CAsyncAudioBuffer::Consume(int32_t a, double ratio, int32_t granularity) {
    if (!m_Data) return 0;
    if (granularity < 1) granularity = 1;
    m_ConsumedBefore = m_TotalCommitted - Held();
    if (ratio != 1.0) {
        // Rounding to whole granules leaves a remainder for the next call. With ratio 0.5, a = 10
        // and granularity 4, x is 5, 4 bytes are consumed and 1 is carried; the next call has x =
        // 6.
        const double x = ratio * a + m_Carry;
        a = granularity * int32_t(x / granularity);
        m_Carry = x - a;
    }
    // A negative amount consumes exactly what has been read.
    int32_t amount = a < 0 ? m_ReadHeld : std::min(a, Held());
    const int32_t excess = amount - m_ReadHeld;
    // Scaled amounts that pass the read position by at most one granule are cut by a granule, so
    // rounding does not drop unread bytes.
    if (ratio != 1.0 && excess > 0 && excess <= granularity && amount > granularity) amount -= granularity;
    const int32_t first = FirstLength();
    if (amount <= first) {
        m_Start += amount;
    } else {
        // Consuming 450 with a first region of 400 makes the wrapped part the only region,
        // starting at 50.
        m_Start = amount - first;
        m_End = m_Write;
        m_Wrapped = false;
    }
    const int32_t fromRead = std::min(amount, m_ReadHeld);
    m_ReadHeld -= fromRead;
    m_Unread -= amount - fromRead;
    m_Outstanding = std::max(0, m_Outstanding - fromRead);
    if (m_Wrapped && m_Start == m_End) {  // the wrapped part is now the only region
        m_Start = 0;
        m_End = m_Write;
        m_Wrapped = false;
    }
    if (Held() == 0) m_Start = m_End = m_Write = 0;
    m_ReadPtr = nullptr;
    m_ReadLen = 0;
    m_ConsumedAfter = m_TotalCommitted - Held();
    return amount;
}

int32_t CAsyncAudioBuffer::Rewind() {
    const int32_t n = m_ReadHeld;
    m_Unread += n;
    m_ReadHeld = 0;
    m_Outstanding = 0;
    m_ReadPtr = nullptr;
    m_ReadLen = 0;
    m_Flags = (m_Flags & ~kUnderrun) | kRewound;
    return n;
}

int32_t CAsyncAudioBuffer::StartCounting() {
    m_ConsumedBefore = m_TotalCommitted - Held();
    m_CountWord |= kCounting;
    m_Count = 0;
    return 0;
}

int32_t CAsyncAudioBuffer::StopCounting() {
    m_CountWord &= ~kCounting;
    m_Flags &= ~kRewound;
    m_Count = -1;
    return 0;
}
