/*
 * Sizes, makes, clears and frees the work buffers of an engine context, with one group of
 * functions for each engine kind. The SetDefault functions write lengths and capacities first, and
 * the allocators then read them, so a size has to be set before its buffer is made. Control words
 * and flags in the state records tell later calls what is already held. ReallocatePassedEngine
 * repeats the allocation for a context that ran short while processing. Results are 1 or 0, and
 * after a 0 some buffers may still be held until the matching free function runs.
 */
#include "DSP/EngineBuffers.h"

#include <algorithm>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "DSP/filterbank/Filterbank.h"
#include "core/services/DspHostService.h"
#include "core/Locks.h"
#include "platform/base/Atomic.h"
#include "platform/dsp/Fft.h"

namespace {

int32_t* Cw(CDSPAEngine& e) { return e.controlWords; }
// A context without control words reads as all zeros, and CwSet drops its write, so callers need
// no check of their own.
int32_t CwGet(CDSPAEngine& e, int32_t i) { return e.controlWords ? e.controlWords[i] : 0; }
void CwSet(CDSPAEngine& e, int32_t i, int32_t v) {
    if (e.controlWords) e.controlWords[i] = v;
}

// The FFT length of the context, kept to the transform sizes.
int32_t FftLengthOf(const CDSPAEngine& e) {
    // A length the transforms do not support is replaced by the default, so buffers and plans
    // built from this value agree with each other.
    const int32_t n = e.fftSetup ? e.fftSetup->fftLength : kDefaultFftLength;
    return plat::dsp::IsFftSize(n) ? n : kDefaultFftLength;
}

// All made (1) or not.
int32_t AllocAll(DspBuffer* buffers, int32_t count, int64_t floats) {
    int32_t ok = 1;
    // A failure does not end the loop: the remaining buffers are still tried, and the result only
    // tells that at least one is lacking.
    for (int32_t i = 0; i < count; ++i) ok &= AllocDspBuffer(buffers[i], floats);
    return ok;
}
void FreeAll(DspBuffer* buffers, int32_t count) {
    for (int32_t i = 0; i < count; ++i) FreeDspBuffer(buffers[i]);
}
// Made while on, freed while off.
int32_t FollowFlag(DspBuffer* buffers, int32_t count, int64_t floats, int32_t on) {
    if (on) return AllocAll(buffers, count, floats);
    FreeAll(buffers, count);
    return 1;
}

int32_t AllocHistory(HistoryRing& ring) {
    // A ring that exists is kept as it is, even if capacity has changed since; it must be freed
    // before a new size can take effect.
    if (ring.start || ring.capacity <= 0) return ring.start ? 1 : 0;
    ring.start = static_cast<float*>(MyGlobalAlloc(ring.capacity * int32_t(sizeof(float)), kDspMemType));
    if (!ring.start) return 0;
    // The size really allocated is kept apart from capacity, because the free call must pass the
    // same byte count even after capacity has been set anew.
    ring.allocated = ring.capacity;
    ring.length = ring.capacity;
    ring.write = 0;
    return 1;
}
void FreeHistory(HistoryRing& ring) {
    if (!ring.start) return;
    MyGlobalFree(ring.start, ring.allocated * int32_t(sizeof(float)), kDspMemType);
    // This puts back the member defaults, capacity included, so whoever makes the ring again must
    // give it a capacity first.
    ring = HistoryRing{};
}
void ResetHistory(HistoryRing& ring) {
    if (ring.start) std::memset(ring.start, 0, size_t(ring.allocated) * sizeof(float));
    ring.write = 0;
}

void FreeFftWorkArrays(FftWork& w) {
    FreeAll(w.arrays, kFftWorkArrays);
    FreeAll(w.vocoderArrays, 2);
}

void FreeStreamBuffers(StreamState& s) {
    FreeAll(s.buffers, 2);
    FreeDspBuffer(s.processorWindow);
    FreeDspBuffer(s.processorRing);
    FreeDspBuffer(s.processorOverlap);
    FreeDspBuffer(s.output);
}

void FreeDynStateBuffers(DynState& d) {
    FreeAll(d.bands, 12);
    FreeAll(d.crossovers, 3);
    FreeAll(d.blocks, 5);
    FreeAll(d.meters, 17);
    FreeAll(d.crossoverSmall, 4);
    FreeAll(d.crossoverLarge, 12);
    FreeAll(d.filterStates, 8);
    FreeAll(d.filterTaps, 8);
}

void FreeIoDelayLines(CDSPAEngine& e) {
    if (!e.ioBlock) return;
    for (DelayLine& l : e.ioBlock->lines) FreeDelayLine(l);
}

void FreeEnhancerState(EnhState& s) {
    FreeAll(s.first, 9);
    FreeAll(s.second, 2);
    FreeAll(s.third, 3);
    FreeDspBuffer(s.alwaysMade);
    FreeDspBuffer(s.alwaysFreed);
}

void FreeEnhancerFixed(EnhFixed& f) {
    FreeAll(f.a, 4);
    FreeAll(f.b, 2);
    FreeAll(f.secondA, 3);
    FreeAll(f.secondB, 3);
    FreeAll(f.moreB, 4);
    FreeAll(f.secondMoreB, 4);
}

void FreeEnhancerPerBand(EnhFixed& f) {
    FreeAll(f.perBand, 4);
    // The working pointers refer to the memory of the perBand buffers and would dangle after the
    // line above.
    for (float*& w : f.working) w = nullptr;
}

}  // namespace

int32_t DspPlayBlock() {
    const int32_t block = svc::dsphost::GetPlayBlockSize();
    // A host answer of zero or less means the default block. The clamp bounds every size derived
    // from it, so an answer of 100000 is taken as 65536.
    return std::clamp(block > 0 ? block : kDefaultPlayBlock, 32, 65536);
}

// ---- constructor defaults ----

void SetDefaultImpulse(CDSPAEngine& e) {
    if (ConvSetup* s = e.convSetup) {
        s->modeWord = 1;
        std::strcpy(s->fileName, "rev_1.rap");
        const int32_t options[5] = {1, 1, 0, 0, 1};
        std::memcpy(s->options, options, sizeof options);
        std::memset(s->flags, 0, sizeof s->flags);
    }
    if (ConvolutionState* c = e.convState) {
        c->sampleBufferWord = 0x40000;
        c->words[0] = c->words[1] = 0;
        c->reinitRequest = 1;
        c->extraWord = 1;
        c->rateDivisor = 1;
    }
}

void SetDefaultControlWords(CDSPAEngine& e) {
    int32_t* w = Cw(e);
    if (!w) return;
    for (int32_t i : {0, 1, 3, 4, 7, 29, 30, 37, 38, 39, 40}) w[i] = 0;
    for (int32_t i = 17; i <= 24; ++i) w[i] = 0;
    for (int32_t i : {6, 8, 9, 10, 13, 14, 32}) w[i] = 1;
    w[11] = int32_t(0x00010001);
    // Only the low half is set to 1 and the high half survives: 0x00050007 becomes 0x00050001.
    w[12] = int32_t((uint32_t(w[12]) & 0xFFFF0000u) | 1u);
    w[35] = 0;
}

void SetDefaultFft(CDSPAEngine& e) {
    if (FftSetup* s = e.fftSetup) {
        s->fftLength = kDefaultFftLength;
        s->windowMode = s->alternateMode == 1 ? 8 : 3;
    }
    if (FftWork* w = e.fftWork) {
        w->fftLength = kDefaultFftLength;
        w->gain = 1.0f;
        w->modeA = w->modeB = 1;
        w->word = 0;
        const bool shared = e.stream && e.stream->shared;
        // These flags describe buffers already made, so they are cleared only while the context is
        // not prepared and its stream is not shared.
        if (!CwGet(e, kCwPrepared) && !shared) w->ready = w->keep = w->resize = 0;
    }
    if (FftDisplay* d = e.fftDisplay) {
        d->gain = 1.0f;
        d->flagA = 1;
        d->flagB = 0;
    }
}

void SetDefaultSpectral(CDSPAEngine& e) {
    if (SpectralRecord* s = e.spectral) {
        // FreeSpectralBuffers passes over a record with allocated at 0 or keep set, so these
        // defaults belong before the first allocation; on a record holding arrays they would hide
        // them from it.
        s->allocated = 0;
        s->keep = 1;
        const int32_t noise[4] = {4, 2, 2, 0};
        std::memcpy(s->noiseWords, noise, sizeof noise);
    }
    CwSet(e, kCwFftFilterLevel, -1000);
}

void SetDefaultStream(CDSPAEngine& e) {
    if (StreamState* s = e.stream) {
        s->mode = 1;
        s->count = 0;
        s->active = 1;
        s->channelWord = 2;
        s->position = 0;
        s->flag = 1;
    }
}

void SetDefaultBufferSizes(CDSPAEngine& e) {
    const int32_t block = DspPlayBlock();
    if (DynState* d = e.dynState) {
        // Lengths count floats, two for each stereo frame: a block of 1024 frames needs 2048.
        d->bandLength = d->crossoverLength = d->blockLength = 2 * block;
        d->filterLength = 64;
    }
    if (e.ioBlock)
        for (DelayLine& l : e.ioBlock->lines) l.capacity = 2 * (kMaxLookAhead + 2 * block);
    if (EnhState* s = e.enhState) {
        s->length1 = s->length3 = 2 * block;
        // This length holds the longest look-ahead plus one block, again doubled for the two
        // channels.
        s->length2 = 2 * (block + kMaxLookAhead);
    }
    if (ConvolutionState* c = e.convState) {
        c->decimatorSize = 2 * block;
        c->filterStateSize = 64;
    }
}

// ---- FFT-based kinds ----

int32_t CDSPAEngine::AllocKindBuffers() {
    const int32_t kind = Kind();
    const int32_t n = FftLengthOf(*this);
    // The transforms of the FFT length, planned here rather than on the audio thread.
    if (DspKindHasFft(kind)) {
        plat::dsp::PrepareFft(n);
        // The doubled length is planned too, except at the largest supported order, where twice
        // the length would no longer be a valid size.
        if (n < (1 << plat::dsp::kMaxFftOrder)) plat::dsp::PrepareFft(2 * n);
    }
    if (kind == kDspKindCompound || kind == kDspKindVocoder) {
        // The size is set before the filterbank is rebuilt. With a play block of 1024 it is 2048 +
        // 24384 = 26432.
        if (stream) stream->bufferSize = 2 * DspPlayBlock() + 24384;
        int32_t ok = 1;
        if (kind == kDspKindVocoder && fftWork) ok &= AllocAll(fftWork->vocoderArrays, 2, n);
        ok &= RebuildFilterbank(*this);
        // The single & evaluates both sides, so the curves are made even where the filterbank
        // failed.
        return AllocFftCurves(*this) & ok;
    }
    if (kind == kDspKindAnalysis) return AllocAnalysisCurves(*this) & AllocSpectralBuffers(*this);
    // The other kinds have allocators of their own, such as AllocMultibandBuffers or
    // AllocEnhancerBuffers, and get 0 here.
    return 0;
}

int32_t AllocFftCurves(CDSPAEngine& e) {
    if (!e.fftWork) return 0;
    // The arrays of fftWork are divided by index: 0 to 4 are made here, 5 to 7 by
    // AllocAnalysisCurves and 8 by AllocNoiseCurve. Only this function sets ready.
    const int32_t ok = AllocAll(e.fftWork->arrays, 5, FftLengthOf(e));
    e.fftWork->ready = ok;
    return ok;
}

int32_t AllocAnalysisCurves(CDSPAEngine& e) {
    if (!e.fftWork) return 0;
    const int32_t n = FftLengthOf(e);
    // The size in bytes of one curve, at four bytes for each float.
    e.fftWork->byteSize = 4 * n;
    return AllocAll(e.fftWork->arrays + 5, 3, n);
}

int32_t AllocSpectralBuffers(CDSPAEngine& e) {
    SpectralRecord* s = e.spectral;
    if (!s) return 0;
    int32_t ok = 1;
    if (e.Kind() == kDspKindCompound) {
        // The compound kind asks for its smaller arrays on every call, while the other kinds do so
        // only until allocated is set.
        ok = AllocAll(s->arrays, kSpectralArrays, 2050);
    } else if (!s->allocated) {
        // All or none.
        for (int32_t i = 0; i < kSpectralArrays && ok; ++i) ok = AllocDspBuffer(s->arrays[i], 9192);
        // Giving back a partial set lets the next call start from nothing, as allocated stays 0.
        if (!ok) FreeAll(s->arrays, kSpectralArrays);
    }
    if (ok) {
        s->allocated = 1;
        s->displayReady[0] = s->displayReady[1] = 1;
        // The default of keep holds off FreeSpectralBuffers only until the first successful
        // allocation; from then on the arrays can be freed.
        if (s->keep == 1) s->keep = 0;
    }
    return ok;
}

void FreeSpectralBuffers(CDSPAEngine& e) {
    SpectralRecord* s = e.spectral;
    if (!s || !s->allocated || s->keep) return;
    FreeAll(s->arrays, kSpectralArrays);
    s->allocated = 0;
}

int32_t AllocNoiseCurve(CDSPAEngine& e) {
    return e.fftWork ? AllocDspBuffer(e.fftWork->arrays[8], FftLengthOf(e)) : 0;
}

void FreeNoiseCurve(CDSPAEngine& e) {
    if (e.fftWork) FreeDspBuffer(e.fftWork->arrays[8]);
}

void CDSPAEngine::FreeFftBuffers() {
    // With keep at 1 nothing at all changes: the buffers, ready and the prepared word all stay, so
    // the context still counts as prepared.
    if (fftWork && fftWork->keep == 1) return;
    if (fftWork) FreeFftWorkArrays(*fftWork);
    if (stream) FreeAll(stream->buffers, 2);
    if (analysisState) {
        FreeDspBuffer(analysisState->array);
        FreeDspBuffer(analysisState->companion);
    }
    // A shared stream keeps its processor buffers, mode and state. Otherwise the negated values
    // record that a running stream was taken down, and a second call finds nothing more to do.
    if (stream && !stream->shared) {
        if (stream->mode == 2) {
            FreeDspBuffer(stream->processorWindow);
            FreeDspBuffer(stream->processorRing);
            FreeDspBuffer(stream->processorOverlap);
            FreeDspBuffer(stream->output);
            stream->mode = -2;
        }
        if (stream->state == 1) stream->state = -1;
    }
    if (fftWork) fftWork->ready = 0;
    CwSet(*this, kCwPrepared, 0);
}

// ---- multiband dynamics ----

int32_t AllocCrossoverArrays(CDSPAEngine& e) {
    if (!e.dynState) return 0;
    return AllocAll(e.dynState->crossoverSmall, 4, 1024) & AllocAll(e.dynState->crossoverLarge, 12, 4098);
}

int32_t AllocMultibandBuffers(CDSPAEngine& e) {
    DynState* d = e.dynState;
    if (!d) return 0;
    int32_t ok = AllocCrossoverArrays(e);
    // The crossover arrays above are asked for on every call; everything below is made only while
    // the word is clear.
    if (CwGet(e, kCwMultibandAllocated)) return ok;
    ok &= AllocAll(d->bands, 12, d->bandLength);
    ok &= AllocAll(d->crossovers, 3, d->crossoverLength);
    ok &= AllocAll(d->blocks, 5, d->blockLength);
    if (e.ioBlock)
        for (DelayLine& l : e.ioBlock->lines) ok &= AllocDelayLine(l);
    ok &= AllocAll(d->meters, 17, 1024);
    // Counted in bytes: 1024 floats of four bytes each.
    d->meterLength = 4096;
    CwSet(e, kCwMultibandAllocated, 1);
    return ok;
}

void FreeMultibandBuffers(CDSPAEngine& e, int32_t /*flag*/) {
    if (CwGet(e, kCwMultibandAllocated) != 1 || !e.dynState) return;
    FreeDynStateBuffers(*e.dynState);
    FreeIoDelayLines(e);
    // Cleared so that the next allocation makes them anew.
    CwSet(e, kCwMultibandAllocated, 0);
}

// ---- stereo enhancer ----

int32_t AllocEnhancerArrays(CDSPAEngine& e) {
    EnhFixed* f = e.enhFixed;
    if (!f || !e.enhState) return 0;
    const int32_t on = e.enhState->secondSet;
    f->lengthA = 2000;
    f->lengthB = 8232;
    // The stored lengths are bytes and the allocator takes floats, so 2000 becomes 500 and 8232
    // becomes 2058.
    const int32_t a = f->lengthA / 4, b = f->lengthB / 4;
    int32_t ok = AllocAll(f->a, 4, a) & AllocAll(f->b, 2, b);
    // The second set follows the secondSet switch: with it off, these calls free the buffers and
    // report success.
    ok &= FollowFlag(f->secondA, 3, a, on) & FollowFlag(f->secondB, 3, b, on);
    ok &= AllocAll(f->moreB, 4, b) & FollowFlag(f->secondMoreB, 4, b, on);
    return ok;
}

int32_t AllocEnhancerBuffers(CDSPAEngine& e) {
    EnhState* s = e.enhState;
    if (!s) return 0;
    // Trying instead of waiting keeps a caller from stalling while another thread holds the
    // buffers. The refused call is counted and returns 0, and nothing has been touched.
    if (!s->mutex.TryEnter()) {
        ++e.passedThrough;
        return 0;
    }
    const int32_t on = s->secondSet;
    // The work is skipped only if the buffers exist and were made for the same secondSet;
    // switching it makes or frees the second set below.
    if (CwGet(e, kCwEnhancerAllocated) == 1 && s->haveLast && s->lastSecondSet == on) {
        s->mutex.Leave();
        return 1;
    }
    int32_t ok = AllocEnhancerArrays(e);
    ok &= FollowFlag(s->first, 9, s->length1, on);
    ok &= FollowFlag(s->second, 2, s->length2, on);
    ok &= FollowFlag(s->third, 3, s->length3, on);
    ok &= AllocDspBuffer(s->alwaysMade, s->length3);
    FreeDspBuffer(s->alwaysFreed);
    if (DspIoBlock* io = e.ioBlock) {
        for (int32_t i = 0; i < 3; ++i) {
            if (on)
                ok &= AllocDelayLine(io->lines[i]);
            else
                FreeDelayLine(io->lines[i]);
            // Reset in both cases, so a line kept from before also starts again at position 0.
            ResetDelayLine(&io->lines[i]);
        }
        if (on) {
            // FreeHistory wipes the capacity along with the ring, so after a switch off and on it
            // is taken again from the first delay line.
            if (io->history.capacity <= 0) io->history.capacity = io->lines[0].capacity;
            ok &= AllocHistory(io->history);
        } else {
            FreeHistory(io->history);
        }
        ResetHistory(io->history);
    }
    if (EnhFixed* f = e.enhFixed)
        for (int32_t i = 0; i < 4; ++i) {
            ok &= AllocDspBuffer(f->perBand[i], 500);
            // Taken anew after each allocation, since these pointers must follow the memory of
            // perBand.
            f->working[i] = f->perBand[i].data;
        }
    CwSet(e, kCwEnhancerAllocated, 1);
    s->lastSecondSet = on;
    s->haveLast = 1;
    s->mutex.Leave();
    return ok;
}

void FreeEnhancerBuffers(CDSPAEngine& e, int32_t flag) {
    EnhState* s = e.enhState;
    if (!s) return;
    // The main thread waits for a block in progress here.
    s->mutex.Enter();
    // Flag 1 frees only what the control word says is allocated, while other values free without
    // asking. The fixed arrays further down go only with flag 0.
    if (flag != 1 || CwGet(e, kCwEnhancerAllocated) == 1) {
        FreeEnhancerState(*s);
        if (e.ioBlock) {
            for (int32_t i = 0; i < 3; ++i) FreeDelayLine(e.ioBlock->lines[i]);
            FreeHistory(e.ioBlock->history);
        }
        if (e.enhFixed) FreeEnhancerPerBand(*e.enhFixed);
        CwSet(e, kCwEnhancerAllocated, 0);
        // Forgetting the last secondSet keeps the next AllocEnhancerBuffers from taking its early
        // exit.
        s->haveLast = 0;
    }
    if (flag == 0 && e.enhFixed) FreeEnhancerFixed(*e.enhFixed);
    s->mutex.Leave();
}

int32_t CDSPAEngine::EnhancerFilterChanged() {
    if (!enhState || !bridge) return 0;
    // The order must match lastFilterParams, as names and stored values are compared by index.
    // Nothing is stored here, so the answer stays 1 until the caller updates the record.
    static const char* const names[7] = {"filtertype", "freq1", "freq2", "quality", "scalex", "scaley", "twochannel"};
    for (int32_t i = 0; i < 7; ++i)
        if (bridge->GetEnhancerParam(names[i]) != enhState->lastFilterParams[i]) return 1;
    return 0;
}

// ---- convolution ----

// Floats of one channel's partition spectra for the laid-out partitions.
static int64_t PartitionSpectrumFloats(const ConvolutionState& c, int32_t n) {
    // Each spectrum takes 2 * n * size + 1 floats, and the added i moves every start past the
    // extra floats of the partitions before it. With n = 32, sizes 1 and 2 and offsets 0 and 1,
    // the first ends at 65 and the second runs from 65 to 194, so 194 is returned.
    int64_t end = 0;
    for (int32_t i = 0; i < kMaxPartitions && c.partSize[i] > 0; ++i)
        end = std::max(end, int64_t(c.partOffset[i]) * 2 * n + i + int64_t(2) * n * c.partSize[i] + 1);
    return end;
}

int32_t AllocConvolutionBuffers(CDSPAEngine& e, int32_t withImpulse, int32_t halfRate) {
    ConvolutionState* c = e.convState;
    if (!c) return 0;
    DSPLockGuard hold("DSPA_MemAndInitFunc", __LINE__, 1);
    // Any divisor other than 2 is taken as 1 and written back, so later readers see the value the
    // buffers were sized with.
    const int32_t d = c->rateDivisor == 2 ? 2 : 1;
    c->rateDivisor = d;
    // The small block is kept to a power of two in 32 .. 16384 before anything is sized.
    int32_t b = std::clamp(c->blockSize, 32, 16384);
    while (b & (b - 1)) b &= b - 1;
    // Clearing the lowest set bit until one is left rounds down: 1000 becomes 512. The result is
    // written back so that processing uses the size the buffers were made for.
    c->blockSize = b;
    if (c->ratio < 1 || c->ratio > kMaxPartitions || c->partitionCount < 1) return 0;
    // The block length after the rate division: 512 frames with divisor 2 give 256.
    const int32_t n = b / d;
    // Held in 64 bits so that the size products below are computed without 32-bit overflow.
    const int64_t r = c->ratio;
    int32_t ok = 1;
    if (withImpulse) {
        const int64_t floats = PartitionSpectrumFloats(*c, n);
        // A layout without partitions yields 0 floats and counts as a failure.
        ok &= floats > 0 && AllocAll(c->spectra, 2, floats);
    }
    if (halfRate) {
        if (DynState* ds = e.dynState) {
            ok &= AllocAll(ds->filterStates, 8, std::max(c->filterStateSize, 1));
            ok &= AllocAll(ds->filterTaps, 8, std::max(ds->filterLength, 1));
        }
        ok &= AllocAll(c->halfRate, 2, 2 * b);
        // The second delay line is needed only for half-rate work; the first one is made in either
        // case.
        if (e.ioBlock) ok &= AllocDelayLine(e.ioBlock->lines[1]);
    }
    ok &= AllocDspBuffer(c->blockIn, 2 * b) & AllocDspBuffer(c->blockOut, 2 * b);
    ok &= AllocDspBuffer(c->assembly, 2 * n * r + 2);
    ok &= AllocAll(c->rings, 2, 2 * n * r);
    ok &= AllocAll(c->spectrumWork, 2, 2 * n * r + 2);
    ok &= AllocAll(c->extra, 3, std::max(c->decimatorSize, 1));
    if (DspIoBlock* io = e.ioBlock) {
        ok &= AllocDelayLine(io->lines[0]);
        // The history reaches back over the whole impulse and one block more.
        io->history.capacity = 2 * n * (std::max(c->blockCount, 1) + 2);
        // AllocHistory does not resize an existing ring, so a change of blockCount needs
        // FreeConvolutionBuffers first. With n = 256 and 10 blocks the capacity is 2 * 256 * 12 =
        // 6144 floats.
        ok &= AllocHistory(io->history);
    }
    // The plans of every transform the blocks run, made here rather than on the audio thread.
    int32_t plans = 1;
    // The loop stops at the first partition of size 0, the same end mark that
    // PartitionSpectrumFloats uses. Each partition runs a transform of twice its own length.
    for (int32_t i = 0; i < kMaxPartitions && c->partSize[i] > 0; ++i)
        plans &= plat::dsp::PrepareFft(2 * n * c->partSize[i]);
    c->plansReady = plans;
    c->reallocRequested = 0;
    return ok & plans;
}

void FreeConvolutionBuffers(CDSPAEngine& e, int32_t withImpulse) {
    ConvolutionState* c = e.convState;
    if (!c) return;
    DSPLockGuard hold("DSPA_MemAndInitFunc", __LINE__, 1);
    if (withImpulse) {
        // The impulse samples stay while the setup has a window. Without withImpulse both they and
        // the spectra are kept, so the work buffers can be remade without preparing the impulse
        // again.
        if (!e.convSetup || !e.convSetup->window) svc::dsphost::FreeImpulseSamples(&e);
        FreeAll(c->spectra, 2);
    }
    if (DynState* ds = e.dynState) {
        FreeAll(ds->filterStates, 8);
        FreeAll(ds->filterTaps, 8);
    }
    FreeAll(c->halfRate, 2);
    FreeDspBuffer(c->blockIn);
    FreeDspBuffer(c->blockOut);
    FreeDspBuffer(c->assembly);
    FreeAll(c->rings, 2);
    FreeAll(c->spectrumWork, 2);
    FreeAll(c->extra, 3);
    FreeDspBuffer(c->curve);
    if (DspIoBlock* io = e.ioBlock) {
        FreeDelayLine(io->lines[0]);
        FreeDelayLine(io->lines[1]);
        FreeHistory(io->history);
    }
    c->plansReady = 0;
}

void ResetConvolutionBuffers(CDSPAEngine& e) {
    ConvolutionState* c = e.convState;
    if (!c) return;
    // Only the running signal is cleared. The partition spectra are left alone, so the loaded
    // impulse stays usable for the next start.
    for (DspBuffer& r : c->rings)
        if (r.data) std::memset(r.data, 0, size_t(r.floats) * sizeof(float));
    if (c->assembly.data) std::memset(c->assembly.data, 0, size_t(c->assembly.floats) * sizeof(float));
    if (e.ioBlock) ResetHistory(e.ioBlock->history);
    c->blockCounter = 0;
    c->blocksDone = 0;
}

// ---- dynamics ----

int32_t DynamicsBlockFrames(const CAudioEffect* fx) {
    const int32_t bytes = fx ? fx->GetPlaySettings().MaximumBlock : 0;
    // MaximumBlock is in bytes, four to a 16-bit stereo frame: 8192 bytes are 2048 frames, which
    // win over a play block of 1024. Without an effect the play block alone counts.
    return std::max(DspPlayBlock(), bytes > 0 ? std::min(bytes / 4, 65536) : 0);
}

void SizeDynamicsWorkBuffers(CDSPAEngine& e, int32_t frames) {
    DynState* d = e.dynState;
    if (!d || frames <= 0) return;
    const int32_t need = 2 * std::min(frames, 65536);
    // Lengths only grow. A buffer too small for the new length is freed here but not remade, so an
    // allocator has to run afterwards, as ReallocatePassedEngine does.
    auto grow = [need](DspBuffer& b, int32_t& length) {
        if (length >= need) return;
        length = need;
        if (b.data && b.floats < need) FreeDspBuffer(b);
    };
    grow(d->blocks[0], d->blockLength);
    grow(d->crossovers[0], d->crossoverLength);
    grow(d->bands[0], d->bandLength);
}

int32_t AllocDynamicsBuffers(CDSPAEngine& e) {
    DynState* d = e.dynState;
    if (!d) return 0;
    // These kinds use just the first buffer of each group and the first delay line; the old
    // dynamics add the first band buffer.
    int32_t ok = AllocDspBuffer(d->crossovers[0], d->crossoverLength) & AllocDspBuffer(d->blocks[0], d->blockLength);
    if (e.ioBlock) ok &= AllocDelayLine(e.ioBlock->lines[0]);
    return ok;
}

int32_t AllocOldDynamicsBuffers(CDSPAEngine& e) {
    DynState* d = e.dynState;
    if (!d) return 0;
    return AllocDspBuffer(d->bands[0], d->bandLength) & AllocDynamicsBuffers(e);
}

void FreeDynamicsBuffers(CDSPAEngine& e) {
    if (e.dynState) FreeDynStateBuffers(*e.dynState);
    FreeIoDelayLines(e);
}

void FreeOldDynamicsBuffers(CDSPAEngine& e) { FreeDynamicsBuffers(e); }

int32_t ReallocatePassedEngine(CDSPAEngine* engine) {
    // The request may arrive after its context was destroyed, so the pointer is checked before
    // anything is read through it.
    if (!IsLiveDspEngine(engine)) return 0;
    CDSPAEngine& e = *engine;
    DSPLockGuard hold("DSPA_MemAndInitFunc", __LINE__, 1);
    // Lines made for a smaller block are made anew at the capacity the block set.
    auto renewLines = [&] {
        if (e.ioBlock)
            for (DelayLine& l : e.ioBlock->lines)
                if (l.start && l.allocated < l.capacity) FreeDelayLine(l);
    };
    int32_t ok = 0;
    switch (e.Kind()) {
    case kDspKindMultiband:
        renewLines();
        // Cleared first, because AllocMultibandBuffers would otherwise return after the crossover
        // arrays and leave the lines freed above unmade.
        CwSet(e, kCwMultibandAllocated, 0);
        ok = AllocMultibandBuffers(e);
        break;
    case kDspKindDynamics:
        // Room for the blocks the effect is pulled with, not only the play block.
        SizeDynamicsWorkBuffers(e, DynamicsBlockFrames(e.oldDynamicsEffect && !e.dynamicsEffect ? e.oldDynamicsEffect
                                                                                                : e.dynamicsEffect));
        renewLines();
        ok = e.oldDynamicsEffect && !e.dynamicsEffect ? AllocOldDynamicsBuffers(e) : AllocDynamicsBuffers(e);
        break;
    case kDspKindCompound:
    case kDspKindVocoder:
        // The filterbank made for the settings the audio thread found changed.
        ok = RebuildFilterbank(e);
        // Each path for a live context clears this mark only when its work is over; until then the
        // request still counts as posted.
        plat::AtomicStore(e.reallocPosted, 0);
        return ok;
    default:
        // The spectral and convolution kinds make theirs at their next preparation; a later
        // shortage may post again.
        plat::AtomicStore(e.reallocPosted, 0);
        return 0;
    }
    if (e.ioBlock)
        for (DelayLine& l : e.ioBlock->lines)
            if (l.start) ResetDelayLine(&l);
    plat::AtomicStore(e.reallocPosted, 0);
    return ok;
}

// ---- utilities ----

int32_t AllocOrFreeBlock(void** slot, int32_t bytes, MemType memoryType, int32_t allocate) {
    if (!slot) return 0;
    // A block already in the slot is kept and counts as success. Values other than 0 and 1 do
    // nothing and return 1. The caller must pass the same byte count for freeing as for making.
    if (allocate == 1) {
        if (!*slot) *slot = MyGlobalAlloc(bytes, memoryType);
        return *slot ? 1 : 0;
    }
    if (allocate == 0 && *slot) {
        MyGlobalFree(*slot, bytes, memoryType);
        *slot = nullptr;
    }
    return 1;
}

void ResetDelayLine(DelayLine* line) {
    if (!line) return;
    // Only positions and counters go to zero; the samples in the line keep their old values.
    line->write = line->read1 = line->read2 = 0;
    line->counter = line->counter2 = line->counter3 = 0;
}

int32_t AllocDelayLine(DelayLine& line) {
    // An existing line counts as success whatever its size, so a caller needing more room must
    // free it first.
    if (line.start) return 1;
    if (line.capacity <= 0) return 0;
    line.start = static_cast<float*>(MyGlobalAlloc(line.capacity * int32_t(sizeof(float)), kDspMemType));
    if (!line.start) return 0;
    line.allocated = line.capacity;
    ResetDelayLine(&line);
    return 1;
}

void FreeDelayLine(DelayLine& line) {
    if (!line.start) return;
    MyGlobalFree(line.start, line.allocated * int32_t(sizeof(float)), kDspMemType);
    // Unlike FreeHistory, this keeps capacity, so the next AllocDelayLine makes a line of the size
    // last asked for.
    line.start = nullptr;
    line.allocated = 0;
    ResetDelayLine(&line);
}

void FreeAllEngineBuffers(CDSPAEngine& e) {
    // This is the final release: it ignores the keep and shared flags that hold buffers back
    // elsewhere and does not enter the enhancer's mutex, so no block may be running on the
    // context.
    if (e.fftWork) FreeFftWorkArrays(*e.fftWork);
    if (e.denoiseWork) FreeFftWorkArrays(*e.denoiseWork);
    if (e.stream) FreeStreamBuffers(*e.stream);
    if (e.spectral) FreeAll(e.spectral->arrays, kSpectralArrays);
    if (e.analysisState) {
        FreeDspBuffer(e.analysisState->array);
        FreeDspBuffer(e.analysisState->companion);
    }
    if (e.dynState) FreeDynStateBuffers(*e.dynState);
    if (e.enhState) FreeEnhancerState(*e.enhState);
    if (e.enhFixed) {
        FreeEnhancerFixed(*e.enhFixed);
        FreeEnhancerPerBand(*e.enhFixed);
    }
    if (e.convState) {
        // The call with the impulse also gives up the host's samples, so it is made only where
        // spectra exist. The second call then finds the delay lines and history already gone,
        // which their free functions accept.
        if (e.convState->spectra[0].data || e.convState->spectra[1].data) FreeConvolutionBuffers(e, 1);
        FreeConvolutionBuffers(e, 0);
    }
    if (e.ioBlock) {
        FreeIoDelayLines(e);
        FreeHistory(e.ioBlock->history);
    }
}
