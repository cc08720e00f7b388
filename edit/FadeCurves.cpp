/*
 * Reads fade curves from text files into point lists and turns an object's curve into the envelope
 * that playback reads. ReadFadeCurveFile fills a curve with points scaled by kCurveScale;
 * BuildFadeEnvelope stretches them over the fade's length and bends them with FadeCurveValue.
 * kCurveValid marks a usable list: it is cleared before a list is emptied and set again after the
 * list has been filled. An envelope is not updated by itself, so a changed curve or fade length
 * needs another BuildFadeEnvelope.
 */
#include "edit/FadeCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "platform/base/File.h"
#include "platform/base/LineReader.h"
#include "platform/base/Mmio.h"

FadeTemplate FadeTemplates[2] = {{0, 0, 0, 2147483647}, {0, 0, 2147483647, 0}};

namespace {

constexpr const char* kFadeCurvesModule = "FadeCurves.cpp";
// In the units of the fade length; BuildFadeEnvelope merges a curve point nearer than this to the
// previous envelope point into it.
constexpr int32_t kMinPointSpacing = 50;

// Huge numbers from a file must not overflow the conversion.
int32_t Scaled(double v) { return int32_t(std::clamp(std::trunc(v * kCurveScale), -2147483648.0, 2147483647.0)); }

// Adds at the end without sorting, so callers must pass rising positions. Null when no entry could
// be made, with the list unchanged.
RubberListEntry* Append(ObjectCurve* list, int32_t position, int32_t value) {
    RubberListEntry* r = CreateRubberListEntry(kFadeCurvesModule, __LINE__);
    if (!r) return nullptr;
    r->rle_Position = position;
    r->rle_Value = value;
    r->rle_Flags = r->rle_GrabFlags = 0;
    r->rle_Norm = 0;
    r->rle_Word1 = r->rle_Word2 = 0;
    ListPushBack(&list->oc_Points, AsNode(r), &list->oc_Count);
    return r;
}

RubberListEntry* LastPoint(ObjectCurve* list) {
    ListNode* n = ListLast(&list->oc_Points);
    return n ? FromNode<RubberListEntry>(n) : nullptr;
}

// The key must occur in the line, which callers test first. Text without a number after the key
// gives 0.
int32_t DecimalAfter(const char* line, const char* key) {
    const char* at = std::strstr(line, key);
    return int32_t(std::strtol(at + std::strlen(key), nullptr, 10));
}

// Named after the file: the part after the last separator, cut before its last '.'.
void NameAfterFile(ObjectCurve* list, const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // Without a separator a drive prefix may still stand before the name: "c:slow.crv" gives
    // "slow".
    if (base == path)
        if (const char* colon = std::strrchr(path, ':')) base = colon + 1;
    std::string name = base;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    std::memset(list->oc_Name, 0, sizeof list->oc_Name);
    std::memcpy(list->oc_Name, name.data(), std::min(name.size(), sizeof list->oc_Name - 1));
}

}  // namespace

// Returns the file's linlog value, or 100 both as the default and on failure, so success shows in
// kCurveValid or *type rather than in the result. On failure the list is left empty and *type
// untouched.
int32_t ReadFadeCurveFile(ObjectCurve* list, const char* name, int32_t* type, int32_t flags) {
    if (!list) return 100;
    FreeRubberList(list);
    list->oc_Flags &= ~kCurveValid;
    if (!name) return 100;
    std::string path = name;
    if (flags & kCurveInPresetFolder) path = plat::DataFolder() + "fx-preset/" + path;
    if (flags & kCurveAddExtension) path += ".crv";
    plat::MmioHandle f = plat::MmioOpen(path.c_str(), plat::kMmioRead);
    if (!f) return 100;
    plat::LineReader lines(f);
    int32_t kind = 0, linlog = 100, lastX = 0;
    // A curve starts at 0, 0 whatever the file says: a point line with x = 0 cannot pass the px >
    // lastX test, so its y is ignored.
    Append(list, 0, 0);
    char line[kCurveLineMax + 1];
    while (lines.Next(line, kCurveLineMax)) {
        if (!line[0] || line[0] == ';' || line[0] == '#') continue;
        if (std::strstr(line, "type=")) {
            kind = DecimalAfter(line, "type=");
            continue;
        }
        if (std::strstr(line, "name=")) continue;
        if (std::strstr(line, "linlog=")) {
            linlog = std::clamp(DecimalAfter(line, "linlog="), -100, 100);
            continue;
        }
        // Unknown keys are skipped, and so are point lines once a type other than 0 has been read.
        if (std::strchr(line, '=') || kind != 0) continue;
        float x = 0, y = 0, a = 0, b = 0;
        const int read = std::sscanf(line, "%g %g %g %g", &x, &y, &a, &b);
        // Written as negated ranges so that a NaN is rejected too.
        if (read < 2 || !(x >= 0 && x <= 1) || !(y >= 0 && y <= 1)) continue;
        const int32_t px = Scaled(x);
        if (px > lastX && Append(list, px, Scaled(y))) lastX = px;
        // Applies to the last point kept, even when this line's own point was dropped for not
        // lying further right.
        if (read == 4)
            if (RubberListEntry* last = LastPoint(list)) last->rle_Word1 = Scaled(a), last->rle_Word2 = Scaled(b);
    }
    plat::MmioClose(f);
    if (type) *type = kind;
    if (kind == 0) {
        // A curve that stops early is closed at full scale: one ending at x = 0.75 gets a last
        // point at 1, 1.
        if (lastX < kCurveScale) Append(list, kCurveScale, kCurveScale);
        if (list->oc_Count > 0) list->oc_Flags |= kCurveValid;
    } else {
        // Only the starting point stays, whatever point lines came before the type line.
        ListAccessGuard guard(1);
        while (list->oc_Count > 1) FreeRubberListEntry(FromNode<RubberListEntry>(ListTakeLast(&list->oc_Points, &list->oc_Count)));
    }
    NameAfterFile(list, path.c_str());
    return linlog;
}

// c is a percentage: 0 gives the straight line x, 100 the curve's y, and -100 the curve mirrored
// at the line. With x = 0.5, y = 0.9 and c = 50 the result is 0.7.
double FadeCurveValue(double x, double y, int32_t c) {
    const double h = std::clamp(c / 100.0, -1.0, 1.0);
    double v = x + h * (y - x);
    if (c > 100 || c < -100) {
        // How far c lies beyond 100 on either side: both 150 and -150 give 0.5. At 1 the plain
        // curve has dropped out and the steep target alone shapes the result.
        const double t = h * c / 100.0 - 1.0;
        const auto e = [t](double a) { return a > 0 ? std::exp(-20.0 * t * (1.0 / a - 1.0)) : 0.0; };
        // Weight of the pull towards the target. Away from the ends it is close to 0 where the
        // curve meets the straight line, so the result does not jump when the target changes sides
        // there.
        const double o = 1.0 - (1.0 - std::pow(x, 10) - std::pow(1.0 - x, 10)) * std::pow(1.0 - std::fabs(v - x), 20);
        // Above the line the target rushes towards 1, below it towards 0: at x = 0.5 and t = 0.5,
        // e is exp(-10), about 0.00005. It still meets 0 and 1 at the two ends.
        const double target = v > x ? 1.0 - e(1.0 - x) : e(x);
        v = x + (1.0 - t) * (v - x) + t * o * (target - x);
    }
    return std::clamp(v, 0.0, 1.0);
}

void BuildFadeEnvelope(PlayListEntry* ple, int32_t which, const FadeTemplate* templ) {
    if (!ple || (which != 0 && which != 1)) return;
    const int32_t length = which == 0 ? ple->ple_AltFadeIn : ple->ple_AltFadeOut;
    ObjectCurve* curve = &ple->ple_Envelopes[which == 0 ? kFadeInCurveList : kFadeOutCurveList];
    ObjectCurve* target = &ple->ple_Envelopes[which == 0 ? kFadeInEnvelopeList : kFadeOutEnvelopeList];
    const int32_t value = templ ? templ->ft_Curve : (which == 0 ? ple->ple_FadeInShape : ple->ple_FadeOutShape);
    // Playback takes ListAccess to read the envelope: it sees the old one or the new one.
    ListAccessGuard guard(1);
    target->oc_Flags &= ~kCurveValid;
    FreeRubberList(target);
    // Without a valid curve the envelope stays empty and unmarked.
    if (!(curve->oc_Flags & kCurveValid)) return;
    RubberListEntry* last = Append(target, 0, -kCurveScale);
    bool ok = last != nullptr;
    int32_t lastPos = 0;
    for (ListNode* n = ListFirst(&curve->oc_Points); n && ok; n = ListNext(n)) {
        const RubberListEntry* p = FromNode<RubberListEntry>(n);
        const double x = double(p->rle_Position) / kCurveScale;
        const int32_t g = int32_t(std::clamp(std::trunc(length * x), -2147483648.0, 2147483647.0));
        // Widened to 64 bits because lastPos may lie near the top of the 32-bit range.
        if (int64_t(g) >= int64_t(lastPos) + kMinPointSpacing) {
            const double v = FadeCurveValue(x, double(p->rle_Value) / kCurveScale, value);
            // Maps 0..1 to -32768..32768, so 0.75 becomes 16384.
            RubberListEntry* added = Append(target, g, int32_t(std::trunc((v - 0.5) * 65536.0)));
            if (!added) ok = false;
            else last = added, lastPos = g;
        }
        // Also runs for a merged point: at length 1000, points at 500 and 530 leave one at 500
        // carrying the second's words. The curve's point at 0 likewise hands its words to the
        // starting point.
        if (last) last->rle_Word1 = p->rle_Word1, last->rle_Word2 = p->rle_Word2;
    }
    // Also restores an end point lost to the spacing rule, such as one at 1000 following 970.
    if (ok && lastPos < length) ok = Append(target, length, kCurveScale) != nullptr;
    // Short of memory: no envelope rather than a truncated one.
    if (!ok) {
        FreeRubberList(target);
        return;
    }
    target->oc_Flags |= kCurveValid;
}

void ResetFadeCurve(PlayListEntry* ple, int32_t index, int32_t clearName) {
    if (!ple || (index != kFadeInCurveList && index != kFadeOutCurveList)) return;
    ObjectCurve* curve = &ple->ple_Envelopes[index];
    {
        // The inner block releases the lock before BuildFadeEnvelope takes it for itself.
        ListAccessGuard guard(1);
        curve->oc_Flags &= ~kCurveValid;
        FreeRubberList(curve);
        if (clearName) std::memset(curve->oc_Name, 0, sizeof curve->oc_Name);
    }
    // Rebuilding from the emptied curve clears the envelope too. The subtraction relies on the
    // fade-out list's index directly following the fade-in list's.
    BuildFadeEnvelope(ple, index - kFadeInCurveList, nullptr);
}
