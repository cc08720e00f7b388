// The effects every master and track chain makes per project: their stored presets and their
// buffers answer as they did when both were made with the effect, and an engine bound to the
// effect finds every buffer made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/RealTimeEffect.h"
#include "DSP/dynamics/AdvancedDynamicsEffect.h"
#include "DSP/filterbank/Vocoder.h"
#include "DSP/multiband/Enhancer.h"
#include "DSP/multiband/MultibandDynamics.h"
#include "DSP/room/ValveAmplifier.h"

namespace {

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void Int(int64_t v) { Bytes(&v, sizeof v); }
    void Float(float v) { Bytes(&v, sizeof v); }
    void Text(const char* s) {
        Int(s ? int64_t(std::strlen(s)) : -1);
        if (s) Bytes(s, std::strlen(s));
    }
};

void Values(Digest& d, CAudioEffect& e) {
    const int32_t n = e.GetParameterCount();
    d.Int(n);
    for (int32_t i = 0; i < n; ++i) {
        d.Int(e.GetParameterId(i));
        d.Float(e.GetParameterValueAt(i));
    }
}

void Presets(Digest& d, CAudioEffect& e) {
    const int32_t n = e.GetPresetCount();
    d.Int(n);
    for (const char* s = e.GetFirstPresetName(); *s; s = e.GetNextPresetName()) d.Text(s);
    for (const char* s = e.GetFirstPresetDisplayName(); *s; s = e.GetNextPresetDisplayName()) d.Text(s);
    for (int32_t i = -1; i <= n; ++i) {
        e.ApplyPreset(i);
        Values(d, e);
        int32_t index = -2;
        d.Text(e.FindMatchingPresetName(0, &index));
        d.Int(index);
        d.Text(e.GetPresetDisplayName(i));
        const AudioEffectPreset* p = e.GetPreset(i);
        d.Int(p ? p->Count : -1);
    }
}

void Buffers(Digest& d, CAudioEffect& e) {
    e.BeginBufferIteration();
    for (CAudioParameterBuffer* b = e.FirstParameterBuffer(); b; b = e.NextParameterBuffer()) {
        d.Int(b->Id);
        d.Text(b->Name);
        d.Int(b->Flags & 0xFF);
        d.Int(b->GetKind());
        d.Int(b->GetByteSize());
        d.Int(b->HasDefault());
        d.Int(b->ResetToDefault());
        ASSERT_NE(b->GetData(), nullptr) << b->Name;
        d.Bytes(b->GetData(), size_t(b->GetByteSize()));
        d.Float(b->GetFloat(3));
    }
    e.EndBufferIteration();
}

// Everything a user or a file reaches of the effect's presets and buffers, on an effect as
// the factory makes it (preset 1 applied), then on fresh ones edited in the other orders.
uint64_t EffectDigest(int32_t type) {
    Digest d;
    auto make = [type] { return CreateAudioEffect(type, nullptr); };
    CAudioEffect* e = make();
    if (!e) return 0;
    Values(d, *e);
    Buffers(d, *e);
    Presets(d, *e);
    // A buffer written, reset, then written whole at another size.
    e->BeginBufferIteration();
    for (CAudioParameterBuffer* b = e->FirstParameterBuffer(); b; b = e->NextParameterBuffer()) {
        const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        d.Int(b->WriteData(bytes, 12, 2, 4, false));
        d.Bytes(b->GetData(), size_t(b->GetByteSize()));
        d.Int(b->ResetToDefault());
        d.Bytes(b->GetData(), size_t(b->GetByteSize()));
        d.Int(b->WriteData(bytes, 12, 0, 0, true));
        d.Int(b->GetByteSize());
        d.Int(b->ResetToDefault());
        d.Bytes(b->GetData(), size_t(b->GetByteSize()));
    }
    e->EndBufferIteration();
    e->Release();

    // Presets added, inserted or all deleted before any stored one was asked for.
    const int32_t ids[2] = {0, 1};
    const float values[2] = {0.5f, 0.25f};
    e = make();
    d.Int(e->InsertPreset(1, "inserted", values, ids, 2));
    d.Int(e->AddPreset("added", values, ids, 2));
    Presets(d, *e);
    e->Release();
    e = make();
    e->DeleteAllPresets();
    Presets(d, *e);
    d.Int(e->AddPreset("alone", values, ids, 2));
    Presets(d, *e);
    e->Release();
    // A copy of an effect whose buffers were never asked for.
    e = make();
    CAudioEffect* copy = e->Duplicate(kDuplicateCopy);
    if (copy) {
        Buffers(d, *copy);
        Presets(d, *copy);
        copy->Release();
    }
    e->Release();
    return d.h;
}

struct Row {
    int32_t type;
    uint64_t digest;  // taken from the build that made every preset and buffer with its effect
};

}  // namespace

TEST(MasterChainEffects, PresetsAndBuffersAnswerAsWhenMadeWithTheEffect) {
    RegisterRealTimeEffectTypes();
    RegisterDynamicsEffectType();
    RegisterVocoderEffectType();
    RegisterValveAmpEffectType();
    const Row rows[] = {
        {kEffectTypeMultibandDynamics, 16802953504947657977ull},
        {kEffectTypeEnhancer, 732792114047463727ull},
        {kEffectTypeDynamics, 2294296342393775781ull},
        {kEffectTypeVocoder, 7978348504926441053ull},
        {kEffectTypeValveAmp, 9234910602297259909ull},
    };
    for (const Row& r : rows) EXPECT_EQ(EffectDigest(r.type), r.digest) << "type " << r.type;
}

TEST(MasterChainEffects, AnEngineBoundToTheEffectFindsEveryBufferMade) {
    RegisterRealTimeEffectTypes();
    RegisterVocoderEffectType();
    for (int32_t type : {kEffectTypeMultibandDynamics, kEffectTypeEnhancer, kEffectTypeVocoder}) {
        auto* e = dynamic_cast<CRealTimeEffect*>(CreateAudioEffect(type, nullptr));
        ASSERT_NE(e, nullptr) << type;
        ASSERT_NE(e->EnsureAdapter(), nullptr) << type;
        // The audio thread never makes a buffer: each must be there already.
        SetEffectAudioThread(true);
        e->BeginBufferIteration();
        int32_t buffers = 0;
        for (CAudioParameterBuffer* b = e->FirstParameterBuffer(); b; b = e->NextParameterBuffer(), ++buffers)
            EXPECT_NE(b->GetData(), nullptr) << type << " " << b->Name;
        e->EndBufferIteration();
        SetEffectAudioThread(false);
        EXPECT_GE(buffers, 2) << type;
        e->Release();
    }
}

TEST(MasterChainEffects, RoomReservedBetweenParametersKeepsThemAll) {
    CAudioEffect e(0, 0);
    std::vector<std::string> names;
    auto add = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t id = int32_t(names.size());
            names.push_back(std::string(size_t(id % 40), 'x') + std::to_string(id));
            ASSERT_EQ(e.AddParameter(id, names.back().c_str(), 0, 1000, float(id), 0), 0);
        }
    };
    add(3);
    e.ReserveParameters(40, 2);
    add(200);  // past the room reserved: the table grows and further blocks are made
    e.ReserveParameters(0, 0);
    add(5);
    ASSERT_EQ(e.GetParameterCount(), 208);
    for (int32_t i = 0; i < 208; ++i) {
        EXPECT_EQ(e.GetParameterId(i), i);
        EXPECT_STREQ(e.GetParameterNameAt(i), names[size_t(i)].c_str());
        EXPECT_EQ(e.GetParameterValueAt(i), float(i));
    }
}
