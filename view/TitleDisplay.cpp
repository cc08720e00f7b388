#include "view/TitleDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "platform/base/File.h"
#include "platform/ui/Document.h"
#include "platform/ui/Window.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewSetup.h"

namespace {

constexpr uint32_t kFmtNoExtChange = 0x1;
constexpr uint32_t kFmtShortCaption = 0x8;
constexpr uint32_t kFmtStereo = 0x80;
constexpr uint32_t kFmtInFirstFile = 0x20000000;
constexpr uint32_t kFlagMono = 0x40;

const char* FileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Another open project of the same list with a window and the same file name.
bool NameTaken(ProjektInfo* pi, const ListHeader* list, const char* name) {
    for (ListNode* n = ListFirst(const_cast<ListHeader*>(list)); n; n = ListNext(n)) {
        ProjektInfo* o = FromNode<ProjektInfo>(n);
        if (o == pi || !o->pi_Window) continue;
        if (strcasecmp(FileNameOf(GetProjektFilePath(o)), name) == 0) return true;
    }
    return false;
}

bool IsModified(const ProjektInfo* pi) { return pi->pi_EditCount != 0; }

}  // namespace

int32_t BuildProjectTitle(ProjektInfo* pi, char* text, int32_t size) {
    if (!pi || !text || size <= 0 || !ListFirst(&pi->pi_Tracks)) return 0;
    const char* star = IsModified(pi) ? " *" : "";
    char length[kTimeTextSize];
    FormatProjectTime(length, pi, pi->pi_Length, kTtfLength, 0, sizeof length);
    const long rate = pi->pi_Rate;
    std::string path = GetProjektFilePath(pi);
    std::string name = FileNameOf(path.c_str());
    if (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView)) {
        if (Global && NameTaken(pi, &Global->sb_PLProjektList, name.c_str())) name = path;
        name = pi->pi_Name;
    }
    const SampleInfo* first = FirstTrack(pi);
    const int32_t tracks = TrackCountOf(pi);
    int64_t memory = int64_t(std::max(1, first->si_Channels)) * std::max(1, first->si_SampleBytes) * tracks *
                     int64_t(std::max(0, pi->pi_Length));
    if ((pi->pi_Format & kFmtInFirstFile) && first->si_Extension) memory = plat::FileSize(first->si_Extension->sie_Path);
    char mem[kTimeTextSize];
    FormatByteSize(mem, memory, sizeof mem);
    const int32_t bits = first->si_Bits;
    const bool isFloat = bits >= 32 && first->si_SampleBytes == 4;
    const bool stereo = (pi->pi_Format & kFmtStereo) || first->si_Channels == 2;
    const bool mono = tracks == 1 || (pi->pi_Flags & kFlagMono);
    const bool waveView = pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView);
    if (pi->pi_Kind == kProjektWave || waveView) {
        if (pi->pi_Kind == kProjektWave && Global && NameTaken(pi, &Global->sb_ProjektList, name.c_str())) name = path;
        const char* channels = stereo ? "Stereo" : (mono ? "Mono" : "L & R");
        int n;
        if (pi->pi_Format & kFmtShortCaption)
            n = std::snprintf(text, size_t(size), "%s  L: %s%s", name.c_str(), length, star);
        else if (isFloat)
            n = std::snprintf(text, size_t(size), "%s  %s 32 Bit (Float) %ld Hz L: %s M: %s%s", name.c_str(), channels,
                              rate, length, mem, star);
        else
            n = std::snprintf(text, size_t(size), "%s  %s %ld Bit %ld Hz L: %s M: %s%s", name.c_str(), channels,
                              long(bits), rate, length, mem, star);
        (void)kFmtNoExtChange;
        std::string out = text;
        if (first->si_Format & kSfReader) {
            char format[64] = "";
            int32_t kbit = 0;
            if (TrackViewCalls.ReaderFormatText) TrackViewCalls.ReaderFormatText(pi, format, sizeof format, &kbit);
            char part[96];
            if ((first->si_Format & kSfSourceMp3) && kbit > 0)
                std::snprintf(part, sizeof part, "  (MP3 %d kBit/s)", kbit);
            else
                std::snprintf(part, sizeof part, "  (%s)", format);
            out += part;
        }
        if (pi->pi_Kind == kProjektWave) {
            out += " - ";
            out += LoadResString(875, "destructive");
        }
        (void)n;
        std::snprintf(text, size_t(size), "%s", out.c_str());
        return 1;
    }
    if (pi->pi_Kind == kProjektVip) {
        if (Global && NameTaken(pi, &Global->sb_PLProjektList, name.c_str())) name = path;
        const char* channels = first->si_Channels == 2 ? "" : (mono ? "Mono" : "L & R");
        char last[kTimeTextSize] = "";
        const int32_t end = ViewCalls.GetLastObjectEnd ? ViewCalls.GetLastObjectEnd(pi) : -1;
        if (end > 0) FormatProjectTime(last, pi, end, kTtfLength, 0, sizeof last);
        std::snprintf(text, size_t(size), "%s  %s %ld Hz L: %s%s", name.c_str(), channels, rate, last, star);
        return 1;
    }
    std::snprintf(text, size_t(size), " %s ", pi->pi_Name);
    return 1;
}

void UpdateProjectTitle(ProjektInfo* pi) {
    char caption[1024];
    if (!BuildProjectTitle(pi, caption, sizeof caption)) return;
    CKor4View* view = ViewOfProjekt(pi);
    HWND frame = static_cast<HWND>(pi->pi_Window);
    if (view && view->GetDocument()) {
        ui::Document* doc = view->GetDocument();
        if (doc->GetTitle() != caption) doc->SetTitle(caption);
        return;
    }
    if (!frame) return;
    char current[1024] = "";
    ui::GetWindowText(frame, current, sizeof current);
    if (std::strcmp(current, caption) != 0) ui::SetWindowText(frame, caption);
}

int32_t UpdateRangeDisplays(ProjektInfo* pi, int32_t updateDisplays, int32_t dragging) {
    if (!pi || pi->pi_RangeInfo.ri_Left < 0 || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return 0;
    if (!ViewOfProjekt(pi)) return 0;
    const MarkedRange& r = pi->pi_RangeInfo;
    const int32_t S = std::min(r.ri_Left, r.ri_Right), E = std::max(r.ri_Left, r.ri_Right);
    auto pass = [&](int32_t kind, int32_t value) {
        if (updateDisplays) {
            if (TrackViewCalls.UpdatePositionDisplays) TrackViewCalls.UpdatePositionDisplays(pi, kind, value);
        } else if (TrackViewCalls.TransportSetPosition) {
            TrackViewCalls.TransportSetPosition(pi, kind, value);
        }
    };
    if (S != E) {
        pass(1, E - S);
        pass(2, E);
    }
    if (!PlaybackRunning) pass(0, S);
    if (TrackViewCalls.ShowRangeInVideo) TrackViewCalls.ShowRangeInVideo(pi, S, E, dragging);
    if (!PlaybackRunning && TrackViewCalls.SeekVideoToCursor) TrackViewCalls.SeekVideoToCursor(pi);
    if (!dragging && TrackViewCalls.MoveReadAhead) TrackViewCalls.MoveReadAhead(pi, S);
    return TrackViewCalls.SendMtcFullFrame ? TrackViewCalls.SendMtcFullFrame(pi, S) : 0;
}

int32_t EnvelopePointTipText(ProjektInfo* pi, int32_t position, int32_t v, int32_t index, char* text, int32_t size) {
    if (!pi || !text || size <= 0 || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return 0;
    char pos[kTimeTextSize];
    FormatProjectTime(pos, pi, position, 0, 0, sizeof pos);
    char value[48];
    if (index != 0) {
        if (v > 0)
            std::snprintf(value, sizeof value, "Right %.1f dB", -20.0 * std::log10(32768.0 / (32768.0 - v)));
        else if (v < 0 && v + 32768 == 0)
            std::snprintf(value, sizeof value, "Left off");
        else if (v < 0)
            std::snprintf(value, sizeof value, "Left %.1f dB", -20.0 * std::log10(32768.0 / (v + 32768.0)));
        else
            std::snprintf(value, sizeof value, "%s", "0.0 dB");
    } else {
        const double db = v < -32767 ? -90.0 : -20.0 * std::log10(65536.0 / (v + 32768.0));
        std::snprintf(value, sizeof value, "%.1f dB", db);
    }
    std::snprintf(text, size_t(size), "%s  %s", pos, value);
    return 1;
}
