/*
 * Builds and sets project captions, passes the marked range on to the other parts of the program,
 * and words and shows the mouse editor's tooltips. A caption is composed from the project and its
 * first track, then written to the document or the frame window if it differs from what is there.
 * The tip functions share one path: TipOf finds or creates the project's tooltip, the caller
 * formats its text, and ShowTip lets the edit service work on that text before it appears. The
 * last envelope point shown is remembered in one variable shared by all projects.
 */
#include "view/TitleDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "controls/services/EditUiService.h"
#include "controls/services/MediaUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/PlaybackUiService.h"
#include "controls/services/TransportUiService.h"
#include "controls/services/VideoUiService.h"
#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "platform/base/File.h"
#include "controls/ToolTip.h"
#include "core/PlayListEntry.h"
#include "platform/ui/Document.h"
#include "platform/ui/Input.h"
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

// Returns a pointer into path, so the result lives no longer than the string passed in. Without a
// slash the whole path is the name.
const char* FileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Another open project of the same list with a window and the same file name.
bool NameTaken(ProjektInfo* pi, const ListHeader* list, const char* name) {
    // The cast only satisfies ListFirst, which takes a non-const header; the list is read and not
    // changed.
    for (ListNode* n = ListFirst(const_cast<ListHeader*>(list)); n; n = ListNext(n)) {
        ProjektInfo* o = FromNode<ProjektInfo>(n);
        if (o == pi || !o->pi_Window) continue;
        if (strcasecmp(FileNameOf(GetProjektFilePath(o)), name) == 0) return true;
    }
    return false;
}

bool IsModified(const ProjektInfo* pi) { return pi->pi_EditCount != 0; }

}  // namespace

// Returns 1 once text is written and 0 with text untouched. The track check comes first because
// the code below reads the first track without testing it for null.
int32_t BuildProjectTitle(ProjektInfo* pi, char* text, int32_t size) {
    if (!pi || !text || size <= 0 || !ListFirst(&pi->pi_Tracks)) return 0;
    const char* star = IsModified(pi) ? " *" : "";
    char length[kTimeTextSize];
    FormatProjectTime(length, pi, pi->pi_Length, kTtfLength, 0, sizeof length);
    const long rate = pi->pi_Rate;
    // Held as own strings, because NameTaken asks for the paths of other projects while this name
    // is still in use.
    std::string path = GetProjektFilePath(pi);
    std::string name = FileNameOf(path.c_str());
    if (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView)) {
        if (Global && NameTaken(pi, &Global->sb_PLProjektList, name.c_str())) name = path;
        name = pi->pi_Name;
    }
    const SampleInfo* first = FirstTrack(pi);
    const int32_t tracks = TrackCountOf(pi);
    // The leading int64_t makes the whole product 64-bit. Four tracks of 2 channels, 4 bytes and
    // 100,000,000 samples come to 3,200,000,000 bytes, which would not fit in 32 bits. A channel
    // count or sample size of zero counts as 1.
    int64_t memory = int64_t(std::max(1, first->si_Channels)) * std::max(1, first->si_SampleBytes) * tracks *
                     int64_t(std::max(0, pi->pi_Length));
    // With this format bit set and an extension present, the size of the file on disk replaces the
    // computed figure.
    if ((pi->pi_Format & kFmtInFirstFile) && first->si_Extension) memory = plat::FileSize(first->si_Extension->sie_Path);
    char mem[kTimeTextSize];
    FormatByteSize(mem, memory, sizeof mem);
    const int32_t bits = first->si_Bits;
    // Both conditions matter: 32 bits or more held in 4 bytes is captioned as float, other sizes
    // with their plain bit count.
    const bool isFloat = bits >= 32 && first->si_SampleBytes == 4;
    const bool stereo = (pi->pi_Format & kFmtStereo) || first->si_Channels == 2;
    const bool mono = tracks == 1 || (pi->pi_Flags & kFlagMono);
    const bool waveView = pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView);
    if (pi->pi_Kind == kProjektWave || waveView) {
        if (pi->pi_Kind == kProjektWave && Global && NameTaken(pi, &Global->sb_ProjektList, name.c_str())) name = path;
        // Two channels in the first track count as stereo, as does the project's format bit.
        // Otherwise a single track or the mono flag gives Mono, and separate tracks give L & R.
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
        // Works on a copy because snprintf must not read from the buffer it writes to. The copy
        // can grow freely; the final snprintf cuts it to size and terminates it.
        std::string out = text;
        if (first->si_Format & kSfReader) {
            char format[64] = "";
            int32_t kbit = 0;
            svc::mediaui::ReaderFormatText(pi, format, sizeof format, &kbit);
            char part[96];
            // An MP3 source whose reader reports no bit rate falls through to the reader's own
            // format text.
            if ((first->si_Format & kSfSourceMp3) && kbit > 0)
                std::snprintf(part, sizeof part, "  (MP3 %d kBit/s)", kbit);
            else
                std::snprintf(part, sizeof part, "  (%s)", format);
            out += part;
        }
        // A VIP project shown in wave view shares this branch but does not get the suffix.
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
        // The length shown for a VIP project is the end of its last object, not pi_Length. Without
        // an end above zero the field stays empty.
        const int32_t end = svc::editui::GetLastObjectEnd(pi);
        if (end > 0) FormatProjectTime(last, pi, end, kTtfLength, 0, sizeof last);
        std::snprintf(text, size_t(size), "%s  %s %ld Hz L: %s%s", name.c_str(), channels, rate, last, star);
        return 1;
    }
    std::snprintf(text, size_t(size), " %s ", pi->pi_Name);
    return 1;
}

// With a document the caption goes through its title and the frame is left alone; the frame window
// is the fallback. Comparing first means an unchanged caption causes no window update, so frequent
// calls are cheap.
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
    // A negative left border means there is no range to pass on.
    if (!pi || pi->pi_RangeInfo.ri_Left < 0 || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return 0;
    if (!ViewOfProjekt(pi)) return 0;
    const MarkedRange& r = pi->pi_RangeInfo;
    // The borders may be stored in either order, so S and E are sorted here and the range itself
    // stays as it is.
    const int32_t S = std::min(r.ri_Left, r.ri_Right), E = std::max(r.ri_Left, r.ri_Right);
    auto pass = [&](int32_t kind, int32_t value) {
        if (updateDisplays)
            ViewCalls.UpdatePositionDisplays(pi, kind, value);
        else
            svc::transportui::TransportSetPosition(pi, kind, value);
    };
    // The kinds passed on are 0 for the start, 1 for the length and 2 for the end. A range without
    // length is just a cursor and sends its start alone.
    if (S != E) {
        pass(1, E - S);
        pass(2, E);
    }
    // While playback runs, neither the start position nor the video seek is sent; the video range
    // below still is.
    if (!PlaybackRunning) pass(0, S);
    svc::videoui::ShowRangeInVideo(pi, S, E, dragging);
    if (!PlaybackRunning) svc::videoui::SeekVideoToCursor(pi);
    // The read-ahead stays where it is during a drag and moves with the call that has dragging
    // cleared.
    if (!dragging) svc::playbackui::MoveReadAhead(pi, S);
    return svc::midiui::SendMtcFullFrame(pi, S);
}

int32_t EnvelopePointTipText(ProjektInfo* pi, int32_t position, int32_t v, int32_t index, char* text, int32_t size) {
    if (!pi || !text || size <= 0 || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return 0;
    char pos[kTimeTextSize];
    FormatProjectTime(pos, pi, position, 0, 0, sizeof pos);
    char value[48];
    // A pan value names the side it leans to and the level of the other: 16384 gives 32768 / 16384
    // = 2, shown as Right -6.0 dB, and -16384 gives Left -6.0 dB. The value -32768 has its own
    // branch because its divisor would be zero.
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
        // Volume runs on a scale where 65536 is full level, so a value of 0 is half of it, or -6.0
        // dB. The bottom value is pinned to -90 to keep zero out of the division.
        const double db = v < -32767 ? -90.0 : -20.0 * std::log10(65536.0 / (v + 32768.0));
        std::snprintf(value, sizeof value, "%.1f dB", db);
    }
    std::snprintf(text, size_t(size), "%s  %s", pos, value);
    return 1;
}

namespace {

// Borrowed from the caller and not dereferenced here. It stays set after the tip is gone, until
// ResetHoverTip or the next envelope point tip.
const RubberListEntry* g_HoverPoint = nullptr;

// The project's tooltip, made on first use; null without a view.
controls::CToolTip* TipOf(ProjektInfo* pi) {
    if (!pi || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return nullptr;
    CKor4View* view = ViewOfProjekt(pi);
    if (!view || !view->Handle()) return nullptr;
    ProjektViewState* vs = ViewStateOf(pi);
    if (!vs->vw_ToolTip) {
        auto* tip = new controls::CToolTip;
        // On failure the slot in the view state stays null, so the next request tries again.
        if (!tip->Create(view)) {
            delete tip;
            return nullptr;
        }
        vs->vw_ToolTip = tip;
    }
    return vs->vw_ToolTip;
}

// The kind tells FillTip what item is: 0 envelope point, 1 object, 2 marker, 3 cursor, 4 range,
// the last two with a null item. FillTip gets the buffer and its size, so it must run before
// ShowText.
void ShowTip(ProjektInfo* pi, controls::CToolTip* tip, int32_t kind, const void* item, int32_t value, char* text,
             int32_t size) {
    tip->SetFlags(32, 32);
    svc::editui::FillTip(pi, kind, item, value, text, size);
    tip->ShowText(text);
}

double LevelDb(int32_t level) {
    const double v = level + 32768.0;
    return v <= 0 ? -90.0 : 20.0 * std::log10(v / 65536.0);
}

}  // namespace

void ShowEnvelopePointTip(ProjektInfo* pi, SampleInfo* track, const RubberListEntry* point, int32_t index) {
    (void)track;
    controls::CToolTip* tip = point ? TipOf(pi) : nullptr;
    if (!tip) return;
    char text[256];
    // A missing index is worded as a volume, while the FillTip step still receives -1 and can tell
    // the two apart.
    EnvelopePointTipText(pi, point->rle_Position, point->rle_Value, index < 0 ? 0 : index, text, sizeof text);
    g_HoverPoint = point;
    ShowTip(pi, tip, 0, point, index < 0 ? -1 : index, text, sizeof text);
}

// Parts 0 to 7 select the message. Moving an edge or the whole object also refreshes the position
// displays and the video range, which happens even when the tip itself is held back.
void ShowObjectDragTip(ProjektInfo* pi, const PlayListEntry* o, int32_t part) {
    if (!o || part < 0 || part > 7) return;
    controls::CToolTip* tip = TipOf(pi);
    if (!tip) return;
    // Both tables are indexed by part and must stay in step with the switch below. Part 2 consumes
    // two strings, parts 1, 3 and 4 one string, and parts 0, 6 and 7 a double; a string with other
    // conversions would make snprintf read wrong arguments.
    static const uint32_t ids[8] = {654, 650, 652, 651, 653, 862, 750, 751};
    static const char* const fallback[8] = {
        "Changes the object volume.  Actual Volume %.1f dB",
        "Changes the start time of the object.  Current start time: %s",
        "Changes the end time of the object.  Current end time: %s  Object Length: %s",
        "Makes a Volume Fade In.  Current Fade In Length: %s",
        "Makes a Volume Fade Out.  Current Fade Out Length: %s",
        "",
        "Moves fade relative to object start.  Fade Offset Ratio: %.2f%%",
        "Moves fade relative to object end.  Fade Offset Ratio: %.2f%%",
    };
    const char* format = LoadResString(ids[part], fallback[part]);
    char a[kTimeTextSize], b[kTimeTextSize], text[512];
    const int32_t length = o->ple_EndZeit - o->ple_StartZeit;
    auto display = [&](int32_t kind, int32_t value) { ViewCalls.UpdatePositionDisplays(pi, kind, value); };
    auto video = [&] { svc::videoui::ShowRangeInVideo(pi, o->ple_StartZeit, o->ple_EndZeit, 1); };
    // The format comes from our own string table; each takes the arguments its row names.
    switch (part) {
    case 0: std::snprintf(text, sizeof text, format, LevelDb(o->ple_Volume)); break;
    case 1:
        FormatProjectTime(a, pi, o->ple_StartZeit, 0, 0, sizeof a);
        std::snprintf(text, sizeof text, format, a);
        display(0, o->ple_StartZeit), display(1, length), video();
        break;
    case 2:
        FormatProjectTime(a, pi, o->ple_EndZeit, 0, 0, sizeof a);
        FormatProjectTime(b, pi, length, kTtfLength, 0, sizeof b);
        std::snprintf(text, sizeof text, format, a, b);
        display(1, length), display(2, o->ple_EndZeit), video();
        break;
    case 3:
    case 4:
        FormatProjectTime(a, pi, part == 3 ? o->ple_FadeIn : o->ple_FadeOut, kTtfLength, 0, sizeof a);
        std::snprintf(text, sizeof text, format, a);
        break;
    case 5:
        // This row takes no arguments, so it is printed as plain text and a percent sign in it
        // stays literal.
        std::snprintf(text, sizeof text, "%s", format);
        display(0, o->ple_StartZeit), display(1, length), display(2, o->ple_EndZeit), video();
        break;
    // The ratios are stored as fractions: 0.25 is shown as 25.00%.
    default: std::snprintf(text, sizeof text, format, (part == 6 ? o->ple_Ratio1 : o->ple_Ratio2) * 100.0); break;
    }
    // A negative key state means the button is down. The test sits after the switch so the
    // displays and the video have already followed the drag.
    if (ui::GetKeyState(VK_RBUTTON) < 0) return;
    ShowTip(pi, tip, 1, o, part, text, sizeof text);
}

void ShowMarkerTip(ProjektInfo* pi, const PlayListEntry* marker) {
    controls::CToolTip* tip = marker ? TipOf(pi) : nullptr;
    if (!tip) return;
    char text[256];
    // The name goes through %s because a user may type a percent sign into it.
    std::snprintf(text, sizeof text, "%s", marker->ple_Name);
    ShowTip(pi, tip, 2, marker, 0, text, sizeof text);
}

void ShowCursorTip(ProjektInfo* pi) {
    controls::CToolTip* tip = TipOf(pi);
    if (!tip) return;
    char text[kTimeTextSize];
    FormatProjectTime(text, pi, pi->pi_RangeInfo.ri_Left, 0, 0, sizeof text);
    ShowTip(pi, tip, 3, nullptr, 0, text, sizeof text);
}

void ShowRangeTip(ProjektInfo* pi) {
    controls::CToolTip* tip = TipOf(pi);
    if (!tip) return;
    char a[kTimeTextSize], b[kTimeTextSize], text[96];
    const MarkedRange& r = pi->pi_RangeInfo;
    // Sorted for display, so a range dragged from right to left still reads from its earlier to
    // its later border.
    FormatProjectTime(a, pi, std::min(r.ri_Left, r.ri_Right), 0, 0, sizeof a);
    FormatProjectTime(b, pi, std::max(r.ri_Left, r.ri_Right), 0, 0, sizeof b);
    std::snprintf(text, sizeof text, "%s - %s", a, b);
    ShowTip(pi, tip, 4, nullptr, 0, text, sizeof text);
}

void ResetHoverTip() { g_HoverPoint = nullptr; }
const RubberListEntry* HoverTipPoint() { return g_HoverPoint; }
