// Turning input into output block by block: the caller's entry, the pull entries, the
// input side, the in-place sample-type widening, latency and the reserved mix parameters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "AudioEffects/AsyncAudioBuffer.h"
#include "AudioEffects/AudioEffect.h"
#include "core/services/EngineService.h"
#include "core/FastMem.h"
#include "core/Memory.h"

namespace {

// Runs an effect over sound one block at a time and keeps count of the bytes taken in and given
// out. ProcessBuffer takes the caller's samples and, by play mode, runs CalcBlock on them directly
// or queues them in m_Async and draws output through RenderBlock. RenderBlock calls PullBlock,
// which gets input through ReadInput or GetAsyncData, then mixes, consumes the queued input and
// widens the result to the output type. These entries share m_Source, the state word, m_BlockDepth
// and the two byte counters, so they change them only after taking the effect for the block.
// SetSource must bind a reader and fill routine before input can be pulled from a source.
constexpr MemType kEffectMemory = 27;

// 16-bit samples to float (x / 32768), from the end so that it runs in place.
void Expand16ToFloat(float* dst, const int16_t* src, int32_t count) {
    // Float i covers the bytes of 16-bit samples 2i and 2i+1, neither of them below i. Going down,
    // the samples overwritten are already read; going up, writing float 0 would destroy sample 1.
    for (int32_t i = count - 1; i >= 0; --i) dst[i] = float(src[i]) * (1.0f / 32768.0f);
}
// Spreads mono samples to both channels in the same block, which must have room for 2 * frames
// samples. With three frames, a b c becomes a a b b c c, written from the c pair down so that each
// sample is read before its place is reused.
void DuplicateMono16(int16_t* b, int32_t frames) {
    for (int32_t i = frames - 1; i >= 0; --i) b[2 * i] = b[2 * i + 1] = b[i];
}
void DuplicateMono32(float* b, int32_t frames) {
    for (int32_t i = frames - 1; i >= 0; --i) b[2 * i] = b[2 * i + 1] = b[i];
}

// Gives the index in m_Params of the first parameter with this id, or -1 if the effect does not
// have it.
int32_t FindParam(CAudioEffect* e, int32_t id) {
    for (int32_t i = 0; i < e->m_ParamCount; ++i)
        if (e->m_Params[i]->Id == id) return i;
    return -1;
}

bool Overlaps(const void* dst, const void* src, int32_t bytes) {
    auto d = static_cast<const uint8_t*>(dst);
    auto s = static_cast<const uint8_t*>(src);
    // A destination that starts exactly at the source does not count as an overlap, so mixing back
    // into one of the inputs passes this test.
    return src && d < s && d + bytes > s;
}

} // namespace

void* AllocEffectMemory(int32_t bytes) { return MyGlobalAlloc(bytes, kEffectMemory); }
void FreeEffectMemory(void* block, int32_t bytes) { MyGlobalFree(block, bytes, kEffectMemory); }

// Makes a deep copy: the record is copied whole, then its Data pointer is replaced by a fresh
// block of Length bytes. Owned marks the copy as one that ReleaseSourceRecord may free. An empty
// source or failed allocation gives null and leaves nothing allocated.
EffectSourceRecord* CopySourceRecord(const EffectSourceRecord* src) {
    if (!src || !src->Data || src->Length <= 0) return nullptr;
    auto* r = new (std::nothrow) EffectSourceRecord(*src);
    if (!r) return nullptr;
    r->Data = AllocEffectMemory(src->Length);
    if (!r->Data) {
        delete r;
        return nullptr;
    }
    std::memcpy(r->Data, src->Data, size_t(src->Length));
    r->Owned = 1;
    return r;
}

// Frees only records marked Owned. A borrowed record is left alone and so is the caller's pointer,
// which is why SetSource and ReleaseSource clear m_Source themselves afterwards.
bool ReleaseSourceRecord(EffectSourceRecord** record) {
    if (!record || !*record || !(*record)->Owned) return false;
    EffectSourceRecord* r = *record;
    if (r->Data) {
        // The record's own release routine runs first, while the data block still exists; the
        // block goes back afterwards with the Length it was allocated with.
        if (r->ReleaseData) r->ReleaseData(r->Data);
        FreeEffectMemory(r->Data, r->Length);
    }
    delete r;
    *record = nullptr;
    return false;
}

// Converts a byte count in type `from` to the count for the same number of frames in type `to`;
// note the argument order. For example, 4096 bytes of stereo float (type 7, 8 bytes a frame)
// become 1024 bytes of mono 16-bit (type 4, 2 bytes). An unknown type gives 0, which RenderBlock
// reports as unsupported.
int32_t ConvertSampleBytes(int32_t bytes, int32_t to, int32_t from) {
    if (to == from) return bytes;
    if (bytes == 0) return 0;
    const int32_t ft = SampleFrameBytes(to), ff = SampleFrameBytes(from);
    if (!ft || !ff) return 0;
    // The product is formed in 64 bits because bytes * ft can exceed 32 bits before the division
    // brings it down.
    return int32_t(int64_t(bytes) * ft / ff);
}

// ---------------------------------------------------------------- caller's entry

int32_t CAudioEffect::ProcessBuffer(void* buffer, int32_t bytes, int32_t valid, EffectSourceRecord* source) {
    if (!buffer || bytes < 4) return kFxBadPointer;
    if (valid < 0) valid = bytes;
    if (GetKind() == 1) return kFxUnsupported;
    const uint32_t mode = m_PlaySettings.Flags & 0xF0;
    if (!TryLockForBlock()) {
        // held by another thread: the block goes through as it came
        CountEffectLockSkip();
        return mode == kPlayInPlace ? valid : bytes;
    }
    ++m_BlockDepth;
    // The caller's record stands in for the bound source during this block only; the old pointer
    // is put back before EndBlock.
    EffectSourceRecord* saved = m_Source;
    if (source) m_Source = source;
    int32_t r = 0;
    const uint32_t state = GetState();
    if (state != EFFECT_OPENED && state != EFFECT_CALC_ASYNCH) {
        r = kFxNoMemory;
    } else if (!TestFlags(EFFECT_GLOBAL_PLAYING)) {
        r = kFxNotPlaying;
    } else {
        // Local play starts with the first block that needs it. After a recorded init failure it
        // is not tried again on every block, and the call returns 0.
        if (!TestFlags(EFFECT_LOCAL_PLAYING) && !m_LocalInitFailure) LocalPlayStart();
        if (!TestFlags(EFFECT_LOCAL_PLAYING)) {
            r = 0;
        } else if (mode == kPlayOutputFifo) {
            if (!m_Async) {
                r = kFxNotPlaying;
            } else if ((r = m_Async->Write(buffer, valid)) == 0) {
                // Input is held back until the queue covers the latency. Until then the call
                // returns 0, so the caller gets no output from the early blocks.
                if (m_Async->GetReadable() >= std::max(m_LatencyBytes, 0)) {
                    const int32_t rr = RenderBlock(buffer, bytes, source);
                    r = rr == 0 ? bytes : rr;
                }
            }
        } else if (mode == kPlayAsyncFifo) {
            if (state == EFFECT_CALC_ASYNCH) {
                r = kFxWrongState;
            } else if (!m_Async) {
                r = kFxNotPlaying;
            } else {
                // Example with a lag of 1536 bytes and full blocks of 1024: the first block is all
                // silence. At the second, 1024 bytes have been consumed, so 512 bytes of silence
                // remain. The queue then holds 2048 bytes, just rest + lat, and 512 bytes are
                // rendered behind the silence, leaving 1536 queued.
                const int32_t lat = QueueLagBytes();
                const bool latencyPhase = int64_t(m_BytesConsumed) < lat;
                const int32_t silence = latencyPhase ? std::min<int32_t>(lat - int32_t(m_BytesConsumed), bytes) : 0;
                // The input must be queued before anything else happens, because the same buffer
                // is then overwritten with silence and output.
                if ((r = m_Async->Write(buffer, valid)) == 0) {
                    m_BytesConsumed += uint32_t(valid);
                    if (silence > 0) FastMemZero(buffer, size_t(silence));
                    const int32_t rest = bytes - silence;
                    r = bytes;
                    if (rest > 0 && !(latencyPhase && m_Async->GetReadable() < rest + lat)) {
                        const int32_t rr = RenderBlock(static_cast<uint8_t*>(buffer) + silence, rest, source);
                        if (rr == kFxUnderrun) {
                            // start again with the right delay: silence, then the newest input
                            LocalExit();
                            m_Async->Rewind();
                            CalcLatency();
                            const int32_t l = QueueLagBytes();
                            const int32_t m = m_Async->GetReadable();
                            // Example with a lag of 4096: if 6144 bytes are unread, the oldest
                            // 2048 are dropped and 4096 kept. If only 3072 are unread, all are
                            // kept and 1024 bytes of silence go in front.
                            const int32_t n = std::min(m, l);
                            m_Async->Consume(m - n, 1.0, 1);
                            if (uint8_t* p = l > 0 ? m_Async->Reserve(l, 0) : nullptr) {
                                FastMemZero(p, size_t(l - n));
                                m_Async->CopyUnread(0, p + (l - n), n);
                                m_Async->Commit(p, l);
                                m_BytesConsumed += uint32_t(l - n);
                            }
                            // Drops the originals of the n bytes just copied, so that the queue
                            // holds exactly the rebuilt run of l bytes.
                            m_Async->Consume(n, 1.0, 1);
                            r = kFxUnderrun;
                        } else if (rr < 0) {
                            r = rr;
                        }
                    }
                }
            }
        } else if (mode == kPlayInPlace) {
            if (!NeedsProcessing()) {
                r = 0;
            } else if (!(m_Attributes & kAttrInPlace)) {
                r = kFxUnsupported;
            } else if (valid <= 0) {
                r = kFxBadPointer;
            } else {
                const uint32_t st = GetState();
                // CalcBlock runs under EFFECT_CALC here as it does in PullBlock and CalcCounted;
                // the earlier state is put back whatever it returns.
                SetState(EFFECT_CALC);
                const int32_t c = CalcBlock(buffer, valid);
                SetState(st);
                r = c == 0 ? valid : c;
            }
        } else {
            r = kFxBadPlayMode;
        }
    }
    m_Source = saved;
    EndBlock(true);
    return r;
}

// A lag from the queue on top of an engine's own delay would delay the effect twice.
// A compound lags through its queue by what its members that read ahead need, no more.
int32_t CAudioEffect::QueueLagBytes() {
    if (m_LatencyBytes <= 0) return 0;
    if (GetKind() < 2) return LagsThroughQueue() ? m_LatencyBytes : 0;
    if (m_LatencySamples <= 0) return 0;
    int64_t lag = 0;
    if (LockSubEffects()) {
        for (CAudioEffect* e = FindFirstEffect(4, 0x60); e; e = FindNextEffect(4, 0x60))
            if (e != this && e->m_LatencySamples > 0 && e->QueueLagBytes() > 0) lag += e->m_LatencySamples;
        UnlockSubEffects();
    }
    return int32_t(std::min<int64_t>(m_LatencyBytes, lag * m_LatencyBytes / m_LatencySamples));
}

// ---------------------------------------------------------------- pull entries

int32_t CAudioEffect::RenderBlock(void* buffer, int32_t bytes, EffectSourceRecord* source) {
    if (!buffer || bytes < 4) return kFxBadPointer;
    if (!(m_Attributes & kAttrRender) || GetKind() == 1) return kFxUnsupported;
    if (!TryLockForBlock()) {
        CountEffectLockSkip();
        // Unlike ProcessBuffer, which leaves the caller's samples in place, this entry has nothing
        // to pass on when the effect is held, so it gives silence.
        FastMemZero(buffer, size_t(bytes));
        return kFxWrongState;
    }
    ++m_BlockDepth;
    const uint32_t savedState = GetState();
    EffectSourceRecord* savedSource = m_Source;
    if (source) m_Source = source;
    const uint32_t mode = m_PlaySettings.Flags & 0xF0;
    int32_t r = 0;
    if (!m_Source) {
        m_Source = savedSource;
        EndBlock(true);
        return kFxNotPlaying;
    }
    // The block must start from EFFECT_OPENED, so a render nested inside another one is refused; a
    // pull also needs a source bound by SetSource.
    if (!TestFlags(EFFECT_LOCAL_PLAYING) || savedState != EFFECT_OPENED ||
        (mode == kPlayPull && !TestFlags(EFFECT_HAS_ASYNCH_FILL_FUNC)))
        r = kFxNotPlaying;
    const uint32_t m = m_PlaySettings.Flags & 0xD0;
    if (r == 0 && m != kPlayPull && m != kPlayOutputFifo && m != kPlayAsyncFifo) r = kFxBadPlayMode;

    const bool chain = GetKind() == 2;
    bool process = NeedsProcessing();
    bool pausedHere = false;
    if (!chain && process) {
        // Before local init, an effect that is paused or cannot run here takes the pass-through
        // path. Once initialised it still goes through PullBlock, but with the pause option set
        // for this block only.
        if (!TestFlags(LOCAL_INIT_DONE)) {
            process = !IsPaused(false) && CanProcessLocally() && !m_LocalInitFailure;
        } else if (!IsPaused(false) && !CanProcessLocally()) {
            m_Options |= kOptPaused;
            pausedHere = true;
        }
    }
    int32_t cur = bytes;
    // For output in type 7 with processing in type 5, a request of 4096 bytes becomes 2048 bytes
    // of work. A processing chain keeps the size in the output type and skips the final
    // conversion.
    if (!(chain && process)) cur = ConvertSampleBytes(bytes, m_ProcessingType, m_OutputType);
    m_CurrentBlockBytes = uint32_t(cur);
    if (r == 0 && bytes > 0 && cur == 0) r = kFxUnsupported;

    if (r == 0 && process) {
        if (!TestFlags(GLOBAL_INIT_DONE)) GlobalInit();
        if (!TestFlags(LOCAL_INIT_DONE)) LocalInit();
        // This state is what lets ReadInputFromSource run without local play and what
        // ApplyMixAndMeters demands, so it must be set before both and last until the block is
        // counted.
        SetState(EFFECT_CALC_ASYNCH);
        if (m_Async) m_Async->StartCounting();
        const uint32_t consumedBefore = m_BytesConsumed;
        float consumeAll = 1.0f;
        r = PullBlock(buffer, cur, &consumeAll);
        if (m_Reader) {
            m_Reader->Destination = nullptr;
            m_Reader->Bytes = 0;
        }
        // Must come before the Consume calls below: it compares the output with the block's input,
        // which it peeks in the queue. It also works in the processing type, so it comes before
        // the final widening.
        if (m_MixMeterFlag) ApplyMixAndMeters(buffer, bytes);
        if (m_Async) {
            const int32_t counted = m_Async->GetCounted();
            m_Async->StopCounting();
            const int32_t frame = std::max(SampleFrameBytes(m_ProcessingType), 1);
            if (consumeAll != 1.0f) {
                m_Async->Consume(-1, 1.0, 1);
            } else if (mode == kPlayPull && r >= 0 && counted == 0 && m_BytesConsumed == consumedBefore) {
                // the effect took no input during the pull: keep the source in step
                uint8_t* p = m_Async->Reserve(cur, 0);
                if (!p) {
                    r = kFxNoMemory;
                } else {
                    // One block is read and thrown away, so that the source advances as far as the
                    // output does.
                    r = ReadInput(p, cur);
                    if (r == 0) m_Async->Commit(p, cur);
                    if (r >= 0) m_Async->Consume(cur, 1.0, frame);
                }
            } else if ((mode == kPlayOutputFifo || mode == kPlayAsyncFifo) && (m_Async->GetFlags() & CAsyncAudioBuffer::kUnderrun)) {
                // The unread input is not consumed here; ProcessBuffer rebuilds the queue from it
                // when it sees this code.
                r = kFxUnderrun;
            } else if (r >= 0) {
                m_Async->Consume(cur, 1.0, frame);
            }
        }
        m_BytesRendered += uint32_t(cur);
        SetState(savedState);
    } else if (r == 0) {
        if (TestFlags(LOCAL_INIT_DONE)) LocalExit();
        auto* out = static_cast<uint8_t*>(buffer);
        if (m_Async) {
            // Input already queued is played before new input is read, so switching to
            // pass-through loses none of it. With 600 bytes queued and 1024 wanted, 600 are copied
            // and 424 read directly.
            m_Async->Rewind();
            int32_t avail = m_Async->GetReadable();
            if (avail > 0) {
                const int32_t n = std::min(avail, cur);
                if (const uint8_t* p = m_Async->GetReadPointer(n)) std::memcpy(out, p, size_t(n));
                m_Async->Consume(n, 1.0, 1);
                avail -= n;
                m_BytesRendered += uint32_t(n);
                if (n < cur) {
                    // The result is not checked: if the read fails, ReadInput has already zeroed
                    // this tail.
                    ReadInput(out + n, cur - n);
                    m_BytesRendered += uint32_t(cur - n);
                }
                // Whatever is still queued has been taken in but not played, so the consumed count
                // is set ahead of the rendered count by exactly that much.
                m_BytesConsumed = m_BytesRendered + uint32_t(avail);
            } else {
                r = ReadInput(out, cur);
                m_BytesRendered += uint32_t(cur);
            }
        } else {
            r = ReadInput(out, cur);
            m_BytesRendered += uint32_t(cur);
        }
    }
    // Keeps the rendered count from passing the consumed count, so the position GetSourcePosition
    // derives from it does not run ahead of the input taken.
    if (m_BytesRendered > m_BytesConsumed) m_BytesRendered = m_BytesConsumed;
    m_CurrentBlockBytes = 0;
    if (pausedHere) m_Options &= uint16_t(~kOptPaused);
    if (r == 0 && !(chain && process) && m_ProcessingType != m_OutputType)
        r = ConvertSampleFormat(buffer, bytes, m_ProcessingType, m_OutputType);
    m_Source = savedSource;
    EndBlock(true);
    return r;
}

// Gets the block's input into the buffer and runs CalcBlock over it there. The pull mode reads
// straight into the buffer, the two queue modes copy from m_Async. The copied input stays queued
// until RenderBlock consumes it.
int32_t CAudioEffect::PullBlock(void* buffer, int32_t bytes, float*) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    const uint32_t mode = m_PlaySettings.Flags & 0xF0;
    if (mode == kPlayPull) {
        const int32_t r = ReadInput(buffer, bytes);
        if (r < 0) return r;
    } else if (mode == kPlayOutputFifo || mode == kPlayAsyncFifo) {
        const uint8_t* p = GetAsyncData(bytes, false);
        // Running out of queued input also ends here; RenderBlock tells that case apart by the
        // queue's underrun flag and replaces the code.
        if (!p) return kFxNoMemory;
        std::memcpy(buffer, p, size_t(bytes));
    } else {
        return kFxNoMemory;
    }
    if (!(m_Attributes & kAttrInPlace)) return kFxUnsupported;
    const uint32_t st = GetState();
    SetState(EFFECT_CALC);
    const int32_t r = CalcBlock(buffer, bytes);
    SetState(st);
    return r;
}

// Renders from a given source and position, starting local play itself when needed. RenderUnlocked
// is tried first, and only if it declines is the effect locked.
int32_t CAudioEffect::RenderFromSource(void* buffer, int32_t bytes, EffectSourceRecord* source, int32_t position,
                                       int32_t inputType, int32_t outputType, EffectFillRoutine fill) {
    if (!buffer || bytes <= 0) return kFxBadPointer;
    int32_t r = 0;
    if (RenderUnlocked(buffer, bytes, source, position, &r)) return r;
    if (!TryLockForBlock()) {
        CountEffectLockSkip();
        FastMemZero(buffer, size_t(bytes));
        return kFxWrongState;
    }
    ++m_BlockDepth;
    // Asking for a position other than the one reached is a jump. Effects with kAttrJumpStops are
    // stopped here, so that the code below binds the source anew at the new position.
    if (TestFlags(EFFECT_HAS_ASYNCH_FILL_FUNC) && GetSourcePosition() != position &&
        (m_Attributes & kAttrJumpStops) && TestFlags(EFFECT_LOCAL_PLAYING)) {
        if (m_Reader) m_Reader->Mode &= ~1u;
        LocalPlayStop();
    }
    bool done = false;
    if (!TestFlags(EFFECT_LOCAL_PLAYING)) {
        SetFormat(4, inputType);
        SetFormat(5, outputType);
        // If the source cannot be bound, the call falls through to silence with result 0; if play
        // cannot start, it gives silence with the error.
        if (SetSource(source, position, fill) == 0) {
            r = LocalPlayStart();
            if (r) {
                FastMemZero(buffer, size_t(bytes));
                done = true;
            }
        }
    }
    if (!done) {
        if (TestFlags(EFFECT_LOCAL_PLAYING) && TestFlags(EFFECT_HAS_ASYNCH_FILL_FUNC)) {
            r = RenderBlock(buffer, bytes, source);
        } else {
            FastMemZero(buffer, size_t(bytes));
            r = 0;
        }
    }
    EndBlock(true);
    return r;
}

// ---------------------------------------------------------------- input side

int32_t CAudioEffect::ReadInput(void* buffer, int32_t bytes) {
    if (!buffer) return kFxBadPointer;
    if (bytes == 0) return 0;
    int32_t r;
    const uint32_t mode = m_PlaySettings.Flags & 0xF0;
    if (mode == kPlayPull)
        r = ReadInputFromSource(buffer, bytes);
    else if (m_PlaySettings.Flags & 0xC0)
        r = ReadInputFromBuffer(buffer, bytes);
    else
        r = kFxBadPlayMode;
    // A failed read still leaves defined samples in the buffer. The size test keeps a negative
    // count from turning into a huge size_t.
    if (r < 0 && bytes > 0) FastMemZero(buffer, size_t(bytes));
    return r;
}

int32_t CAudioEffect::ReadInputFromBuffer(void* buffer, int32_t bytes) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    if (!m_Async) return kFxNotPlaying;
    const uint8_t* p = m_Async->GetReadPointer(bytes);
    if (!p) return kFxUnderrun;
    std::memcpy(buffer, p, size_t(bytes));
    return 0;
}

// Has the fill routine write straight into the buffer, then widens the samples there. For 4096
// bytes in processing type 7 with input type 4, the routine is asked for 1024 bytes, which then
// grow to fill the 4096.
int32_t CAudioEffect::ReadInputFromSource(void* buffer, int32_t bytes) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    if (GetState() != EFFECT_CALC_ASYNCH && !TestFlags(EFFECT_LOCAL_PLAYING)) return kFxNotPlaying;
    if (!m_Reader || !m_Fill) return kFxNotPlaying;
    m_Reader->Destination = buffer;
    m_Reader->Bytes = ConvertSampleBytes(bytes, m_InputType, m_ProcessingType);
    // Counted in the processing type, not the input type, to match m_BytesRendered.
    m_BytesConsumed += uint32_t(bytes);
    m_Reader->InputType = m_InputType;
    m_Reader->Is16Bit = m_InputType == 4 || m_InputType == 6;
    m_Reader->IsFloat = m_InputType == 5 || m_InputType == 7;
    if (m_Reader->Bytes <= 0) return kFxNoMemory;
    const bool borrowed = !m_Reader->Source;
    // A reader without a record of its own borrows m_Source for this one call and gives it back
    // below, so it does not hold on to a pointer that may be valid for this block only.
    if (borrowed) m_Reader->Source = m_Source;
    const int32_t kind = m_Reader->Source ? m_Reader->Source->Kind : -1;
    const int32_t fr = m_Fill(m_Reader);
    if (borrowed) m_Reader->Source = nullptr;
    // The fill result has two meanings: for kind 5 it is a status where negative means failure,
    // for other kinds zero means failure.
    int32_t r = kind == 5 ? fr : (fr ? 0 : kFxNoMemory);
    if (r < 0) return r;
    if (m_InputType != m_ProcessingType) return ConvertSampleFormat(buffer, bytes, m_InputType, m_ProcessingType);
    return 0;
}

// Returns a pointer to `bytes` of unread input inside the queue, or null. The data belongs to the
// queue and is not consumed here. In pull mode missing input is read from the source; in the other
// modes only ProcessBuffer adds input, so a shortage is an underrun.
uint8_t* CAudioEffect::GetAsyncData(int32_t bytes, bool rewindFirst) {
    if (bytes <= 0) return nullptr;
    if (!m_Async) m_Async = new (std::nothrow) CAsyncAudioBuffer(bytes);
    if (!m_Async) return nullptr;
    if (rewindFirst && m_BytesRendered) m_Async->Rewind();
    const AudioEffectPlaySettings& s = m_PlaySettings;
    // Reads go in steps of at most MaximumBlock but at least MinimumBlock, and the minimum wins if
    // they conflict. A request for 1000 bytes with a maximum of 512 takes two reads and leaves
    // 1024 bytes readable.
    int32_t c = s.MaximumBlock >= 1 && s.MaximumBlock < bytes ? s.MaximumBlock : bytes;
    if (s.MinimumBlock > 0 && c < s.MinimumBlock) c = s.MinimumBlock;
    const int32_t e = std::max<int32_t>(int32_t(m_CurrentBlockBytes), std::max({m_LatencyBytes, 0, bytes}));
    const uint32_t mode = s.Flags & 0xF0;
    int32_t r = 0;
    while (r == 0 && m_Async->GetReadable() < bytes) {
        if (mode == kPlayPull) {
            uint8_t* p = m_Async->Reserve(c, e);
            if (!p) {
                r = kFxNoMemory;
            } else {
                r = ReadInput(p, c);
                if (r == 0) m_Async->Commit(p, c);
            }
        } else {
            r = kFxUnderrun;
            if (!(m_Async->GetFlags() & CAsyncAudioBuffer::kUnderrun)) m_Async->GetReadPointer(bytes);
        }
    }
    if (r < 0) return nullptr;
    return m_Async->GetReadPointer(bytes);
}

bool CAudioEffect::RendersInPlace(int32_t type) {
    constexpr uint16_t kNeeds = kAttrRender | kAttrInPlace;
    return GetKind() == 0 && (m_Attributes & kNeeds) == kNeeds && ReadyInPlace(type);
}

int32_t CAudioEffect::RenderInPlace(void* buffer, int32_t bytes) {
    // Unowned, the block takes the effect's section alone: the owner and depth words are those
    // of Lock and the waiters, and a thread that claimed the effect still waits on the section.
    // Claimed (by another thread or by this one), it goes the ordinary way.
    const bool plain = __atomic_load_n(&m_LockOwner, __ATOMIC_ACQUIRE) == -1;
    if (plain ? !m_Section.TryEnter() : !TryLockForBlock()) {
        CountEffectLockSkip();
        return kFxWrongState;
    }
    ++m_BlockDepth;
    const int32_t r = CalcCounted(buffer, bytes);
    if (!plain) {
        EndBlock(true);
        return r;
    }
    // The decision is made inside the section, but the object is destroyed only after leaving it,
    // since the section is a member. After DestroyNow only the local result may be used.
    const bool destroy = --m_BlockDepth == 0 && m_ReleaseDeferred;
    m_Section.Leave();
    if (destroy) DestroyNow();
    return r;
}

// Both counters move by the same amount, consumed first and rendered last, so rendered does not
// overtake consumed. The caller must already hold the block.
int32_t CAudioEffect::CalcCounted(void* buffer, int32_t bytes) {
    m_BytesConsumed += uint32_t(bytes);
    const uint32_t st = GetState();
    SetState(EFFECT_CALC);
    const int32_t r = CalcBlock(buffer, bytes);
    SetState(st);
    m_BytesRendered += uint32_t(bytes);
    return r;
}

int32_t CAudioEffect::RenderInPlaceUnlocked(void* buffer, int32_t bytes, int32_t type) {
    if (!EnterUnlockedBlock()) {
        CountEffectLockSkip();
        return kFxWrongState;
    }
    // Checked inside the block: a thread that changes the effect holds it first. (Only a
    // chain's run calls this, which holds plain in-place effects alone.)
    if (!ReadyInPlace(type)) {
        LeaveUnlockedBlock();
        return kFxWrongState;
    }
    const int32_t r = CalcCounted(buffer, bytes);
    LeaveUnlockedBlock();
    return r;
}

// With bytes of 0 or less this only makes sure the queue exists; otherwise it also makes room.
// False means that memory ran out.
bool CAudioEffect::PrepareAsyncBuffer(int32_t bytes) {
    if (!m_Async) m_Async = new (std::nothrow) CAsyncAudioBuffer(0);
    return m_Async && (bytes <= 0 || m_Async->EnsureCapacity(bytes));
}

int32_t CAudioEffect::ReleaseAsyncData(const uint8_t* pointer, int32_t bytes) {
    if (!pointer || bytes == 0) return kFxBadSampleType;
    if (!m_Async) return 0;
    return m_Async->ReleaseRead(pointer, bytes);
}

int32_t CAudioEffect::GetAsyncFill() {
    if (!m_Async) return 0;
    EffectLock lock(this);
    // The queue is tested again because it may have gone between the first, unlocked test and the
    // lock.
    if (!lock.Held || !m_Async) return 0;
    return ConvertSampleBytes(m_Async->GetReadable(), m_InputType, m_ProcessingType);
}

// Unbinds the old source completely before looking at the new one, so a rejected source leaves the
// effect with none. A null `fill` keeps the earlier routine. The fill flag, which the render
// entries test, is set only at the end.
int32_t CAudioEffect::SetSource(EffectSourceRecord* source, int32_t position, EffectFillRoutine fill) {
    if (m_Reader) {
        svc::engine::FreeObjectResampler(m_Reader);
        ReleaseSourceRecord(&m_Reader->Source);
        delete m_Reader;
        m_Reader = nullptr;
    }
    if (fill) m_Fill = fill;
    ReleaseSourceRecord(&m_Source);
    m_Source = nullptr;
    ClearFlags(EFFECT_HAS_ASYNCH_FILL_FUNC);
    if (!source || position < 0) {
        m_Fill = nullptr;
        return kFxBadPointer;
    }
    if (source->Kind < 0 || source->Kind > 5) return kFxBadRange;
    m_Reader = new (std::nothrow) EffectSourceReader{};
    if (!m_Reader) return kFxNoMemory;
    m_Reader->Speed = 1.0f;
    svc::engine::PrepareObjectResampler(m_Reader);
    m_SourceStart = position;
    m_Reader->StartPosition = position;
    m_Reader->Fill = m_Fill;
    // Kind 5 is copied and belongs to the reader, so m_Source stays null; the caller then has to
    // pass its record with each block.
    if (source->Kind == 5)
        m_Reader->Source = CopySourceRecord(source);
    else
        m_Source = source;  // borrowed: the caller keeps it while the source is bound
    SetFlags(EFFECT_HAS_ASYNCH_FILL_FUNC);
    return 0;
}

int32_t CAudioEffect::ReleaseSource() {
    if (m_Reader && m_Source && m_Source->Kind != 5) {
        svc::engine::FreeObjectResampler(m_Reader);
        ReleaseSourceRecord(&m_Reader->Source);
        delete m_Reader;
        m_Reader = nullptr;
    }
    ClearFlags(EFFECT_HAS_ASYNCH_FILL_FUNC);
    m_Fill = nullptr;
    ReleaseSourceRecord(&m_Source);
    m_Source = nullptr;
    // A negative start makes GetSourcePosition report -1, meaning that no source is bound.
    m_SourceStart = -1;
    return 0;
}

// Gives the source position in frames. From a start of 1000, with 8192 bytes rendered in type 7 at
// 8 bytes a frame, the position is 1000 + 1024 = 2024.
int32_t CAudioEffect::GetSourcePosition() {
    if (m_SourceStart < 0) return -1;
    // bytes rendered are counted in the processing type
    const int32_t f = SampleFrameBytes(m_ProcessingType);
    return f ? m_SourceStart + int32_t(m_BytesRendered / uint32_t(f)) : m_SourceStart;
}

// Works out the delay afresh and stores it in samples and in bytes of the output type. Paused
// effects that are not initialised count as 0. A compound adds the positive delays of its members,
// each recomputed by the same method.
int32_t CAudioEffect::CalcLatency() {
    m_LatencySamples = m_LatencyBytes = 0;
    if (!NeedsProcessing()) return 0;
    if (!TestFlags(LOCAL_INIT_DONE) && (IsPaused(false) || !CanProcessLocally())) return 0;
    int32_t d = GetLatency();
    if (d < 0) {
        m_LatencySamples = m_LatencyBytes = -4;
        return -4;
    }
    if (GetKind() >= 2 && LockSubEffects()) {
        for (CAudioEffect* e = FindFirstEffect(4, 0x60); e; e = FindNextEffect(4, 0x60))
            if (e != this) {
                const int32_t l = e->CalcLatency();
                if (l >= 1) d += l;
            }
        UnlockSubEffects();
    }
    m_LatencySamples = d;
    if (!m_OutputType)
        m_LatencyBytes = -4;
    else
        m_LatencyBytes = d * ((m_OutputType & 2) ? 2 : 1) * ((m_OutputType & 1) ? 4 : 2);
    // In type 7, 256 samples give 256 * 2 * 4 = 2048 bytes. Without an output type the byte value
    // is -4, which QueueLagBytes treats as no lag.
    return d;
}

int32_t CAudioEffect::GetTotalLatency(bool recompute) {
    if (recompute) CalcLatency();
    return std::max(m_LatencySamples, 0);
}

// Widens samples inside their own buffer. `bytes` is the size after conversion, so the buffer must
// already have that much room.
int32_t CAudioEffect::ConvertSampleFormat(void* buffer, int32_t bytes, int32_t from, int32_t to) {
    if (to < 4 || to > 7) return kFxBadSampleType;
    if (from == to) return 0;
    const int32_t frames = bytes / SampleFrameBytes(to);
    auto* s16 = static_cast<int16_t*>(buffer);
    auto* f32 = static_cast<float*>(buffer);
    if (to == 5 && from == 4) {
        Expand16ToFloat(f32, s16, frames);
    } else if (to == 6 && from == 4) {
        DuplicateMono16(s16, frames);
    } else if (to == 7 && from == 4) {
        // The order matters: with 32 bytes wanted, 4 mono samples in 8 bytes first become 4 floats
        // in 16 bytes, then 4 stereo frames in 32.
        Expand16ToFloat(f32, s16, frames);
        DuplicateMono32(f32, frames);
    } else if (to == 7 && from == 5) {
        DuplicateMono32(f32, frames);
    } else if (to == 7 && from == 6) {
        Expand16ToFloat(f32, s16, 2 * frames);
    } else {
        return kFxUnsupported;  // never narrows
    }
    return 0;
}

// ---------------------------------------------------------------- reserved parameters

int32_t MixAndMeasureBlock(void* dst, const void* a, const void* b, int32_t bytes, int32_t type, float g, float,
                           float* leftPeak, float* rightPeak) {
    if ((!dst && !a && !b) || bytes == 0) return kFxBadRange;
    if (dst && dst == a && dst == b) return 0;
    if (dst && (Overlaps(dst, a, bytes) || Overlaps(dst, b, bytes))) return kFxBadRange;
    const int32_t channels = (type & 2) ? 2 : 1;
    const bool isFloat = type & 1;
    g = std::clamp(g, -1.0f, 1.0f);
    const float keep = 1.0f - std::fabs(g);
    float peak[2] = {0, 0};
    // Counts single samples, not frames; in stereo, even indexes are left and odd ones right.
    const int32_t n = bytes / (isFloat ? 4 : 2);
    for (int32_t i = 0; i < n; ++i) {
        float x;
        if (isFloat) {
            const float av = a ? static_cast<const float*>(a)[i] : 0.0f;
            const float bv = b ? static_cast<const float*>(b)[i] : 0.0f;
            x = av * keep + bv * g;
            if (dst) static_cast<float*>(dst)[i] = x;
        } else {
            const float av = a ? float(static_cast<const int16_t*>(a)[i]) : 0.0f;
            const float bv = b ? float(static_cast<const int16_t*>(b)[i]) : 0.0f;
            x = av * keep + bv * g;
            if (dst) static_cast<int16_t*>(dst)[i] = int16_t(std::clamp(std::lrint(x), -32768L, 32767L));
        }
        float& p = peak[channels == 2 ? (i & 1) : 0];
        // The peak is taken before the 16-bit clamp and in the units of the type, so 16-bit peaks
        // run to about 32768 where full-scale float gives 1.
        p = std::max(p, std::fabs(x));
    }
    if (channels == 1) peak[1] = peak[0];
    if (leftPeak) *leftPeak = peak[0];
    if (rightPeak) *rightPeak = peak[1];
    return 0;
}

// Handles the parameters for mix, difference and level meters on a finished block. It relies on
// m_CurrentBlockBytes and the state that RenderBlock sets. If the block's input can no longer be
// peeked in the queue, the output stays as it is.
int32_t CAudioEffect::ApplyMixAndMeters(void* buffer, int32_t bytes) {
    if (!buffer || bytes == 0) return kFxBadRange;
    if (!m_MixMeterFlag) return 0;
    if (GetState() != EFFECT_CALC_ASYNCH) return kFxWrongState;
    const int32_t cur = int32_t(m_CurrentBlockBytes);
    const uint8_t* in = m_Async ? m_Async->PeekRead(cur) : nullptr;
    if (!in) return 0;
    auto value = [&](int32_t id, float* v) {
        const int32_t i = FindParam(this, id);
        if (i < 0) return false;
        *v = m_Params[i]->Value;
        return true;
    };
    // Meters only rise here, holding the highest peak until something else lowers the value. A
    // negative value switches a meter off.
    auto raise = [&](int32_t id, bool active, float peak) {
        const int32_t i = FindParam(this, id);
        if (active && i >= 0 && m_Params[i]->Value < peak) SetParameterValueAt(i, peak, true, false);
    };
    float v = 0, l = 0, rp = 0;
    float g = 1.0f;
    void* dst = nullptr;
    if (value(kParamMix, &v)) {
        g = v;
        dst = buffer;
    }
    const bool levelL = value(16644, &v) && v >= 0, levelR = value(16645, &v) && v >= 0;
    // A mix of 1 means effect output only and would change nothing, so the pass is skipped unless
    // a level meter needs the peaks.
    if (g != 1.0f || levelL || levelR) {
        MixAndMeasureBlock(dst, in, buffer, cur, m_ProcessingType, g, g, &l, &rp);
        raise(16644, levelL, l);
        raise(16645, levelR, rp);
    }
    g = 1.0f;
    dst = nullptr;
    if (value(kParamDifference, &v) && v == 1.0f) {
        dst = buffer;
        g = -0.5f;
    }
    // The difference pass works on the buffer after mixing. It writes the half difference back
    // only if the difference parameter is 1; for the meters alone dst stays null and the sound is
    // untouched.
    const bool diffL = value(16642, &v) && v >= 0, diffR = value(16643, &v) && v >= 0;
    if (diffL || diffR) g = -0.5f;
    if (g != 1.0f) {
        MixAndMeasureBlock(dst, in, buffer, cur, m_ProcessingType, g, g, &l, &rp);
        raise(16642, diffL, l);
        raise(16643, diffR, rp);
    }
    return 0;
}
