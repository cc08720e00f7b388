#pragma once
// The byte FIFO between an effect's input and its computation. Regions handed out for
// reading stay held until consumed (a block can be computed again after a rewind); reading
// and writing always see contiguous memory: the buffer rearranges or grows itself rather
// than splitting a region.
//
// thread: the owner effect's, under its lock. With constant block sizes it allocates
// nothing once it has grown to the needed size; rearranging in place allocates nothing.
#include <cstdint>

class CAsyncAudioBuffer {
public:
    explicit CAsyncAudioBuffer(int32_t initialSize = 0);
    ~CAsyncAudioBuffer();
    CAsyncAudioBuffer(const CAsyncAudioBuffer&) = delete;
    CAsyncAudioBuffer& operator=(const CAsyncAudioBuffer&) = delete;

    void Free();
    void FreeData();
    void Reset();
    // Grows the block to hold at least `bytes` with nothing held moved out of order; false
    // without memory.
    bool EnsureCapacity(int32_t bytes);

    uint8_t* Reserve(int32_t bytes, int32_t hint);
    int32_t Commit(const uint8_t* pointer, int32_t bytes);
    int32_t Write(const void* source, int32_t bytes);
    int32_t GetReadable() const { return m_Unread; }
    int32_t GetReadUnconsumed() const { return m_ReadHeld; }
    uint8_t* GetReadPointer(int32_t bytes);
    int32_t ReleaseRead(const uint8_t* pointer, int32_t bytes);
    uint8_t* PeekRead(int32_t bytes);
    // Copies unread bytes in arrival order, starting `offset` bytes into the unread part,
    // without marking them read; the bytes copied.
    int32_t CopyUnread(int32_t offset, void* destination, int32_t bytes);
    int32_t Consume(int32_t bytes, double ratio, int32_t granularity);
    int32_t Rewind();
    int32_t StartCounting();
    int32_t StopCounting();
    int32_t GetCounted() const { return m_Data ? m_Count : -1; }
    void ClearFlags(uint32_t bits) { m_CountWord &= ~bits; }

    uint32_t GetFlags() const { return m_Flags; }
    int32_t GetCapacity() const { return m_Capacity; }
    int64_t GetTotalCommitted() const { return m_TotalCommitted; }
    int32_t GetOutstanding() const { return m_Outstanding; }
    double GetCarry() const { return m_Carry; }

    static constexpr uint32_t kCreated = 0x1;
    static constexpr uint32_t kRewound = 0x4;
    static constexpr uint32_t kUnderrun = 0x8;

private:
    int32_t Held() const { return m_ReadHeld + m_Unread; }
    int32_t FirstLength() const { return m_End - m_Start; }
    // Held bytes to the block start in arrival order, the block at least `size` bytes.
    bool Compact(int32_t size);
    uint8_t* ByteAt(int32_t heldOffset);

    uint8_t* m_Data = nullptr;
    int32_t m_Capacity = 0;
    // First region [m_Start, m_End); after a wrap a second region [0, m_Write).
    int32_t m_Start = 0;
    int32_t m_End = 0;
    int32_t m_Write = 0;
    bool m_Wrapped = false;
    int32_t m_ReadHeld = 0;  // read, not consumed (the oldest held bytes)
    int32_t m_Unread = 0;
    uint8_t* m_ReadPtr = nullptr;
    int32_t m_ReadLen = 0;
    uint8_t* m_Reserved = nullptr;
    int32_t m_ReservedRoom = 0;
    bool m_ReservedWraps = false;
    int64_t m_TotalCommitted = 0;
    int32_t m_Outstanding = 0;
    int64_t m_ConsumedBefore = 0;
    int64_t m_ConsumedAfter = 0;
    uint32_t m_CountWord = 0;
    int32_t m_Count = -1;
    uint32_t m_Flags = kCreated;
    double m_Carry = 0.0;
};
