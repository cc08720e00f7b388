#include "edit/MultibandProcess.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/UserServices.h"
#include "edit/EffectProcess.h"

namespace {

MultibandWorking g_Working;

class MultibandProcessor : public EffectProcessor {
public:
    explicit MultibandProcessor(const MultibandWorking& w) : m_W(w) {}
    ~MultibandProcessor() override {
        FreeOldMultiband(m_E);
        delete[] m_Block;
    }

    int64_t Prepare(const EffectRunInfo& info) override {
        m_Channels = info.channels == 1 ? 1 : 2;
        const OldMultibandSettings& s = m_W.settings;
        m_LookAhead = s.DisPrev ? 0 : std::clamp(s.PrevLen, 0, kOldMultibandMaxLookAhead) / 2;
        m_E = MakeOldMultiband(s, m_W.bands, info.rate, m_LookAhead);
        m_Block = new (std::nothrow) float[size_t(2 * kEffectBlockFrames)];
        if (!m_E || !m_Block) {
            ShowMessage("Katastrophe: Kein Speicher", 0);
            return -1;
        }
        Restart();
        return info.end - info.start;
    }
    void BeginPass(int32_t, int32_t, int32_t) override { Restart(); }

    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        return Run(in, frames, out, capacity);
    }
    // The delayed tail: silence fed until every frame of the range has come out.
    int32_t Flush(float* out, int32_t capacity) override {
        if (m_Owed <= 0) return 0;
        const int32_t n = int32_t(std::min<int64_t>({m_Owed, kEffectBlockFrames, capacity}));
        m_Owed -= n;
        return Run(nullptr, n, out, capacity);
    }

private:
    void Restart() {
        RestartOldMultiband(*m_E, m_LookAhead);
        m_Skip = m_Owed = OldMultibandLatency(*m_E);
    }

    int32_t Run(const float* in, int32_t frames, float* out, int32_t capacity) {
        frames = std::min({frames, kEffectBlockFrames, capacity});
        for (int32_t i = 0; i < frames; ++i) {
            const float l = in ? in[i * m_Channels] * 32768.0f : 0.0f;
            m_Block[2 * i] = l;
            m_Block[2 * i + 1] = m_Channels == 2 && in ? in[2 * i + 1] * 32768.0f : 0.0f;
        }
        RunOldMultiband(*m_E, m_Block, m_Block, frames);
        const int32_t drop = int32_t(std::min<int64_t>(m_Skip, frames));
        m_Skip -= drop;
        const int32_t n = frames - drop;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < m_Channels; ++c)
                out[i * m_Channels + c] = m_Block[2 * (i + drop) + c] * (1.0f / 32768.0f);
        return n;
    }

    MultibandWorking m_W;
    OldMultibandEngine* m_E = nullptr;
    float* m_Block = nullptr;
    int32_t m_Channels = 2;
    int32_t m_LookAhead = 0;
    int64_t m_Skip = 0, m_Owed = 0;
};

}  // namespace

MultibandWorking& OfflineMultibandWorking() { return g_Working; }

EffectProcessor* NewMultibandProcessor(const MultibandWorking& working) {
    return new (std::nothrow) MultibandProcessor(working);
}
