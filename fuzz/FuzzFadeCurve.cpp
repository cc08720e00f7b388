// Fuzz entry point of the curve files: the input is read as a ".crv" file into an object's
// fade-in curve, which must hold points inside 0..1 in rising order, and the envelope is built
// over a length the input's first bytes give.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "edit/FadeCurves.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    const std::string path = fuzz::PutInput("in.crv", data, size);
    PlayListEntry* o = CreatePlayListEntry("FUZZ", __LINE__);
    if (!o) return 0;
    int32_t type = -1;
    const int32_t linlog = ReadFadeCurveFile(&o->ple_Envelopes[kFadeInCurveList], path.c_str(), &type, 0);
    Check(linlog >= -100 && linlog <= 100);
    ObjectCurve& c = o->ple_Envelopes[kFadeInCurveList];
    int32_t last = -1, count = 0;
    for (ListNode* n = ListFirst(&c.oc_Points); n; n = ListNext(n), ++count) {
        const auto* r = FromNode<RubberListEntry>(n);
        Check(r->rle_Position > last && r->rle_Position <= kCurveScale);
        Check(r->rle_Value >= 0 && r->rle_Value <= kCurveScale);
        last = r->rle_Position;
    }
    Check(count == c.oc_Count);
    Check(type != 0 || (c.oc_Flags & kCurveValid));
    o->ple_AltFadeIn = size > 2 ? int32_t(data[0] | (data[1] << 8) | (data[2] << 16)) : 1000;
    o->ple_FadeInShape = int16_t(size > 3 ? int8_t(data[3]) * 2 : 0);
    BuildFadeEnvelope(o, 0, nullptr);
    int32_t previous = INT32_MIN;
    for (ListNode* n = ListFirst(&o->ple_Envelopes[kFadeInEnvelopeList].oc_Points); n; n = ListNext(n)) {
        const auto* r = FromNode<RubberListEntry>(n);
        Check(r->rle_Value >= -kCurveScale && r->rle_Value <= kCurveScale);
        Check(r->rle_Position >= previous);
        previous = r->rle_Position;
    }
    FreePlayListEntry(o);
    plat::ClearMemoryFiles();
    return 0;
}
