#include "DSP/RealTimeEffect.h"

#include <algorithm>
#include <new>

#include "AudioEffects/AsyncAudioBuffer.h"
#include "DSP/EngineBuffers.h"
#include "DSP/ParamBridge.h"
#include "core/Locks.h"

CRealTimeEffect::CRealTimeEffect(RtGroup group) : CAudioEffect(kOptDisabled, 0x5), m_Group(group) {
    SetChannelsAndRate(2, 44100);
}

CRealTimeEffect::~CRealTimeEffect() {
    delete m_Adapter;  // stops and destroys the engine with its dialog objects
    m_Adapter = nullptr;
}

CAECInterface* CRealTimeEffect::EnsureAdapter() {
    if (m_Adapter) return m_Adapter;
    // Buffers made at first use are made before an engine can read them on the audio thread.
    BeginBufferIteration();
    for (CAudioParameterBuffer* b = FirstParameterBuffer(); b; b = NextParameterBuffer())
        if (!b->GetData() && b->GetByteSize() > 0) {
            EndBufferIteration();
            return nullptr;
        }
    EndBufferIteration();
    auto* a = new (std::nothrow) CAECInterface();
    if (!a) return nullptr;
    int32_t ok = 0;
    switch (m_Group) {
    case RtGroup::Multiband: ok = a->InitMultiband(); a->BindMultiband(this); break;
    case RtGroup::OldDynamics: ok = a->InitOldDynamics(); a->BindOldDynamics(this); break;
    case RtGroup::Dynamics: ok = a->InitDynamics(); a->BindDynamics(this); break;
    case RtGroup::Enhancer: ok = a->InitEnhancer(); a->BindEnhancer(this); break;
    case RtGroup::Vocoder: ok = a->InitVocoder(); a->BindVocoder(this); break;
    }
    if (!ok) {
        delete a;
        return nullptr;
    }
    m_Adapter = a;
    // Two play blocks of float stereo and the look-ahead (the latency the engine reads ahead)
    // on both sides of them: the first blocks pulled on the audio thread find their input room
    // made.
    const int32_t look = std::clamp(std::max(GetLookAhead().lookAhead, GetLatency()), 0, 1 << 20);
    PrepareAsyncBuffer(2 * 8 * (DspPlayBlock() + look));
    return a;
}

void CRealTimeEffect::Bind(CAECInterface* a) {
    if (!a) return;
    switch (m_Group) {
    case RtGroup::Multiband: a->BindMultiband(this); break;
    case RtGroup::OldDynamics: a->BindOldDynamics(this); break;
    case RtGroup::Dynamics: a->BindDynamics(this); break;
    case RtGroup::Enhancer: a->BindEnhancer(this); break;
    case RtGroup::Vocoder: a->BindVocoder(this); break;
    }
}

void CRealTimeEffect::TakeOverPlayState(CAudioEffect* running) {
    auto* from = dynamic_cast<CRealTimeEffect*>(running);
    if (!from || from == this || from->m_Group != m_Group || from->GetTypeId() != GetTypeId()) return;
    // A running effect still in its local init (an edit copy handing back) kept its queue as its
    // engine read it; one that left it had the engine's read-ahead rewound, read again here so
    // that the engine's next block reads on after what its lines hold.
    const int32_t ahead = from->TestFlags(LOCAL_INIT_DONE) ? 0 : from->m_AheadAtExit;
    // An edit in a chain has handed the queue over itself, rewound.
    if (from->GetAsyncBuffer()) TakeOverInputQueue(*from);
    if (!from->m_Adapter || !m_Adapter) return;
    {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        std::swap(m_Adapter, from->m_Adapter);
        Bind(m_Adapter);
        from->Bind(from->m_Adapter);
        for (CRealTimeEffect* owner : {this, from}) {
            CDSPAEngine* e = owner->m_Adapter->Engine();
            CRealTimeEffect* other = owner == this ? from : this;
            if (e && e->bridge && e->bridge->effect == other) e->bridge->effect = owner;
        }
    }
    CAsyncAudioBuffer* q = GetAsyncBuffer();
    if (ahead > 0 && q && q->GetReadUnconsumed() == 0 && q->GetReadable() >= ahead) q->GetReadPointer(ahead);
    from->m_AheadAtExit = 0;
    from->m_ConsumedAtExit = m_ConsumedAtExit = -1;
}

namespace {
int64_t PassedOn(const CAsyncAudioBuffer& q) {
    return q.GetTotalCommitted() - q.GetReadable() - q.GetReadUnconsumed();
}
}  // namespace

int32_t CRealTimeEffect::Start() {
    if (!m_Adapter) return 0;
    switch (m_Group) {
    case RtGroup::Multiband: m_Adapter->RequestMultibandReinit(); break;
    case RtGroup::OldDynamics: m_Adapter->RequestOldDynamicsReinit(); break;
    case RtGroup::Dynamics: m_Adapter->RequestDynamicsReinit(); break;
    case RtGroup::Enhancer: m_Adapter->RequestEnhancerReinit(); break;
    case RtGroup::Vocoder: m_Adapter->RequestVocoderReset(); break;
    }
    return 0;
}

int32_t CRealTimeEffect::StopAdapter() {
    if (!m_Adapter) return 0;
    switch (m_Group) {
    case RtGroup::Multiband: {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        m_Adapter->StopMultiband(0);
        break;
    }
    case RtGroup::OldDynamics: m_Adapter->StopOldDynamics(); break;
    case RtGroup::Dynamics: m_Adapter->StopDynamics(); break;
    case RtGroup::Enhancer: m_Adapter->StopEnhancer(1); break;
    case RtGroup::Vocoder: m_Adapter->StopVocoder(); break;
    }
    return 0;
}

// The global init makes the adapter, so that no block has to make it on the audio thread.
int32_t CRealTimeEffect::OnGlobalInit() {
    if (!IsEffectAudioThread()) EnsureAdapter();
    return Start();
}
int32_t CRealTimeEffect::OnLocalInit() {
    // Back before anything was taken from the queue (the chain exchanged another effect), the
    // kept engine goes on: only what the exit rewound is read again.
    CAsyncAudioBuffer* q = GetAsyncBuffer();
    const bool goOn = m_ConsumedAtExit >= 0 && m_Adapter && q && TestFlags(EFFECT_LOCAL_PLAYING) &&
                      q->GetReadUnconsumed() == 0 && q->GetReadable() >= m_AheadAtExit && PassedOn(*q) == m_ConsumedAtExit;
    const int32_t ahead = m_AheadAtExit;
    m_AheadAtExit = 0;
    m_ConsumedAtExit = -1;
    if (!goOn) return Start();
    if (ahead > 0) q->GetReadPointer(ahead);
    return 0;
}
int32_t CRealTimeEffect::OnGlobalExit() {
    m_ConsumedAtExit = -1;
    return StopAdapter();
}
int32_t CRealTimeEffect::OnLocalExit() {
    const CAsyncAudioBuffer* q = GetAsyncBuffer();
    m_AheadAtExit = q ? q->GetReadUnconsumed() : 0;
    // Switched off or paused, it starts again when it comes back.
    m_ConsumedAtExit = q && m_Adapter && TestFlags(EFFECT_LOCAL_PLAYING) && NeedsProcessing() ? PassedOn(*q) : -1;
    return 0;
}

int32_t CRealTimeEffect::LocalPlayStop() {
    EffectLock lock(this);
    if (!lock.Held) return kFxWrongState;
    const bool playing = TestFlags(EFFECT_LOCAL_PLAYING);
    const int32_t r = CAudioEffect::LocalPlayStop();
    if (playing && !TestFlags(EFFECT_LOCAL_PLAYING)) StopAdapter();
    m_AheadAtExit = 0;
    m_ConsumedAtExit = -1;
    return r;
}

int32_t CRealTimeEffect::ShowEditor(void* parent) {
    if (!EnsureAdapter()) return kFxNoMemory;
    const auto* placement = static_cast<const int32_t*>(parent);
    int32_t r = 2;
    switch (m_Group) {
    case RtGroup::Multiband: r = m_Adapter->ShowMultibandEditor(placement); break;
    case RtGroup::OldDynamics: r = m_Adapter->ShowOldDynamicsEditor(placement); break;
    case RtGroup::Dynamics: r = m_Adapter->ShowDynamicsEditor(placement); break;
    case RtGroup::Enhancer: r = m_Adapter->ShowEnhancerEditor(placement); break;
    case RtGroup::Vocoder: r = m_Adapter->ShowVocoderEditor(placement); break;
    }
    return r == 2 ? 3 : 2;
}

void CRealTimeEffect::GetBlockCodes(int32_t* width, int32_t* layout) {
    int32_t w = 0, channels = 0;
    GetFormat(3, &w);
    GetFormat(2, &channels);
    *width = w;
    *layout = 4 + (channels == 2 ? 2 : 0) + (w == 2 ? 1 : 0);
}

int32_t CRealTimeEffect::Process(void* buffer, int32_t bytes) {
    int32_t width = 0, layout = 0;
    GetBlockCodes(&width, &layout);
    if (width != 1 && width != 2) return kFxNoMemory;
    // Made here only off the audio thread; a block never allocates.
    if (!m_Adapter && (IsEffectAudioThread() || !EnsureAdapter())) return kFxNoMemory;
    int32_t r = 0;
    switch (m_Group) {
    case RtGroup::Multiband: r = m_Adapter->ProcessMultiband(buffer, bytes, this, width, layout); break;
    case RtGroup::OldDynamics: r = m_Adapter->ProcessOldDynamics(buffer, bytes, this, width, layout); break;
    case RtGroup::Dynamics: r = m_Adapter->ProcessDynamics(buffer, bytes, this, width, layout); break;
    case RtGroup::Enhancer: r = m_Adapter->ProcessEnhancer(buffer, bytes, this, width, layout); break;
    case RtGroup::Vocoder: r = m_Adapter->ProcessVocoder(buffer, bytes, this, width, layout); break;
    }
    return r == 1 ? 0 : kFxNoMemory;
}

int32_t CRealTimeEffect::PullBlock(void* buffer, int32_t bytes, float*) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    if (m_Group != RtGroup::Vocoder && !NeedsProcessing()) return 0;
    return Process(buffer, bytes);
}

int32_t CRealTimeEffect::CalcBlock(void* buffer, int32_t bytes) {
    if (m_Group == RtGroup::OldDynamics || m_Group == RtGroup::Vocoder) return PullBlock(buffer, bytes, nullptr);
    if (!buffer || bytes == 0) return kFxBadPointer;
    if (!NeedsProcessing()) return 0;
    int32_t width = 0, layout = 0;
    GetBlockCodes(&width, &layout);
    return kFxNoMemory;
}

int32_t CRealTimeEffect::ApplyChanges(uint32_t, uint32_t parameterMask) {
    const bool dynamicsType =
        m_Group == RtGroup::Multiband || m_Group == RtGroup::OldDynamics || m_Group == RtGroup::Dynamics;
    if (dynamicsType && (parameterMask & 0x2) && m_Adapter) m_Adapter->RequestRefresh();
    return 0;
}

int32_t CRealTimeEffect::OnParameterChanged(int32_t id) {
    if (!m_Adapter) return 1;
    if (m_Group == RtGroup::Dynamics) return m_Adapter->ReloadDynamicsParameters();
    if (m_Group == RtGroup::Enhancer) return m_Adapter->EnhancerParameterChanged(id);
    return 1;
}

uint8_t* GetEffectInput(CAudioEffect* effect, int32_t bytes, bool rewindFirst) {
    if (!effect || bytes == 0) return nullptr;
    return effect->GetAsyncData(bytes, rewindFirst);
}
