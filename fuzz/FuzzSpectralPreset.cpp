// Fuzz entry point of the FFT filter's preset pair (".fff" settings with the ".ffx" curves): the
// input's first two bytes give the length of the settings text, the rest is the companion.
// Whatever they hold, a preset that is taken leaves a size the buffers were made for and its
// settings in the dialogs' ranges, and written again it reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "DSP/fftfilter/SpectralPresets.h"
#include "DSP/fftfilter/SpectralState.h"
#include "fuzz/FuzzSupport.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Record {
    GlobalSpectralState g;
    Record() {
        ApplySpectralDefaults(g);
        g.s.Resolution = 256;
        Check(ResizeSpectralFilterBuffers(g) == 1);
    }
    ~Record() { FreeSpectralFilterBuffers(g); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    plat::ClearMemoryFiles();
    const size_t head = size >= 2 ? std::min<size_t>(size - 2, size_t(data[0]) | (size_t(data[1]) << 8)) : 0;
    const uint8_t* text = size >= 2 ? data + 2 : data;
    const std::string settings = fuzz::PutInput("p.fff", text, head);
    const std::string curves = fuzz::PutInput("p.ffx", text + head, size - std::min<size_t>(size, head + 2));
    auto r = std::make_unique<Record>();
    const SpectralFilterSettings before = r->g.s;
    const int32_t got = ReadSpectralPreset(r->g, settings.c_str(), curves.c_str());
    const SpectralFilterSettings& s = r->g.s;
    if (got == kPresetRefused) {
        Check(s.Resolution == before.Resolution && r->g.AllocatedFftSize == before.Resolution);
        return 0;
    }
    Check(IsSpectralFftSize(s.Resolution) && r->g.AllocatedFftSize == s.Resolution && r->g.BuffersValid == 1);
    Check(s.Min_Range < s.Max_Range && s.Mode >= 1 && s.Mode <= 3 && s.Edit_Mode >= 1 && s.Edit_Mode <= 3);
    Check(s.Vol >= -40 && s.Vol <= 20 && s.Zoomx >= 0 && s.Zoomx <= 1000);
    const std::string again = std::string(fuzz::kFolder) + "again.fff", againCurves = std::string(fuzz::kFolder) + "again.ffx";
    Check(WriteSpectralPreset(r->g, again.c_str(), againCurves.c_str()) == 1);
    auto back = std::make_unique<Record>();
    Check(ReadSpectralPreset(back->g, again.c_str(), againCurves.c_str()) == kPresetLoaded);
    Check(back->g.s.Resolution == s.Resolution && back->g.s.Edit_Mode == s.Edit_Mode && back->g.s.Channels == s.Channels);
    Check(std::memcmp(back->g.Filter[1], r->g.Filter[1], size_t(s.Resolution / 2) * 4) == 0 || s.Edit_Mode == 3);
    return 0;
}
