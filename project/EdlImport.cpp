/*
 * Turns a text edit list into a multitrack VIP project. ImportEdl reads the whole text, SplitLines
 * cuts it into lines within the same memory, and an Importer goes over those lines twice. The
 * first pass checks the header, takes rate and track count and opens the source files, numbering
 * them through pi_SourceId. MakeVip then creates the project, and the second pass places objects,
 * envelope points and markers, finding sources by those numbers. Finish settles envelopes, length
 * and undo, so the steps have to run in this order; the result is handed out in LastEdlProjekt,
 * not as a return value.
 */
#include "project/EdlImport.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/UndoCopies.h"
#include "project/AudioLoad.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/CdService.h"
#include "core/services/DialogsService.h"
#include "core/services/EditService.h"
#include "core/services/EngineService.h"
#include "core/services/MarkersService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "core/TextCopy.h"
#include "project/Envelopes.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "project/OldVipFile.h"
#include "project/ProjectFile.h"
#include "platform/base/Untraced.h"

// Cleared when ImportEdl starts and set after Finish has run. ImportEdl returns 1 for failures
// too, so after that call this pointer tells whether a project was made.
ProjektInfo* LastEdlProjekt;

namespace {

constexpr const char* kEdlImportModule = "EdlImport.cpp";
// Room for the 259 characters that "%259s" can store, plus the NUL.
constexpr int32_t kTextField = 260;

PlayListEntry* EdlImportObj(ListNode* n) { return FromNode<PlayListEntry>(n); }

// The first letters decide most lines (object, envelope and marker lines start with a digit)
// without a call of strncasecmp, which compares them the same way.
bool StartsWith(const char* line, const char* word) {
    if (std::tolower(static_cast<unsigned char>(line[0])) != std::tolower(static_cast<unsigned char>(word[0])))
        return false;
    // Only the length of the word is compared, so the rest of the line may hold anything, such as
    // the number behind "Track".
    return strncasecmp(line, word, std::strlen(word)) == 0;
}

// The text between the first pair of double quotes at or after `from`; false without one.
bool QuotedAt(std::string_view line, size_t from, char* out, size_t size) {
    if (from >= line.size()) return false;
    const size_t open = line.find('"', from);
    if (open == std::string_view::npos) return false;
    const size_t close = line.find('"', open + 1);
    // Without a closing quote the text runs to the end of the line. Text longer than the buffer is
    // cut to size - 1 characters.
    const size_t end = close == std::string_view::npos ? line.size() : close;
    const size_t n = std::min(end - open - 1, size - 1);
    std::memcpy(out, line.data() + open + 1, n);
    out[n] = '\0';
    return true;
}

// Lines without their CR characters, each cut at kEdlMaxLine characters; a last line without
// its line end counts where it holds a character. The lines are laid out in place in `data`,
// each followed by a NUL for the scans (a line may hold NULs of its own): one block for all
// lines, not a string each.
std::vector<std::string_view> SplitLines(std::vector<char>* data) {
    std::vector<std::string_view> lines;
    const size_t size = data->size();
    // A last line without its line end needs one place more for its NUL.
    data->push_back('\0');
    // Taken after the push_back, which may move the vector's memory. The views returned point into
    // this block, so the vector must not grow or be changed while they are in use.
    char* const base = data->data();
    const char* at = base;
    const char* const end = base + size;
    // Found by memchr, here and below: a loop of byte compares costs a traced compare a byte in
    // a fuzz build, where a text's bytes are most of what an input holds.
    size_t count = 1;
    // One more than the number of line feeds is the most lines there can be, so the vector of
    // views is allocated once.
    for (const char* c = at; (c = static_cast<const char*>(std::memchr(c, '\n', size_t(end - c)))); ++c) ++count;
    lines.reserve(count);
    char* out = base;  // never past `at`: a line's copy is no longer than the line
    while (at < end) {
        const char* nl = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        const char* stop = nl ? nl : end;
        const size_t n = size_t(stop - at);
        char* const first = out;
        if (!std::memchr(at, '\r', n)) {
            // Characters beyond the limit are dropped, not carried into the next line. memmove is
            // needed because the copy may overlap its source.
            const size_t kept = std::min(n, size_t(kEdlMaxLine));
            std::memmove(out, at, kept);
            out += kept;
        } else {
            // Copies the spans between CR characters one after another, so "ab\rcd\r" becomes
            // "abcd". The limit applies to the kept characters, not to those read.
            for (const char* c = at; c < stop && size_t(out - first) < size_t(kEdlMaxLine);) {
                const char* cr = static_cast<const char*>(std::memchr(c, '\r', size_t(stop - c)));
                const char* const spanEnd = cr ? cr : stop;
                const size_t kept = std::min(size_t(spanEnd - c), size_t(kEdlMaxLine) - size_t(out - first));
                std::memmove(out, c, kept);
                out += kept;
                c = cr ? cr + 1 : stop;
            }
        }
        const size_t kept = size_t(out - first);
        // Moved past the line feed before the NUL is written. The NUL therefore lands on a byte
        // already read, or on the extra place added above for a last line without a line feed.
        at = nl ? nl + 1 : end;
        *out++ = '\0';
        // An empty line that has a line feed is kept as an empty view, which both passes skip.
        if (nl || kept > 0) lines.emplace_back(first, kept);
    }
    return lines;
}

// A field of a line as sscanf's "%ld", "%lf" (or "%lg") and "%259s" take it.
struct ScanField {
    enum Kind : uint8_t { kLong, kDouble, kWord } kind;
    void* to;
};
ScanField Field(long* v) { return {ScanField::kLong, v}; }
ScanField Field(double* v) { return {ScanField::kDouble, v}; }
// Takes a pointer to the whole array, so a buffer of another size does not compile and the kWord
// limit fits the memory behind it.
ScanField Field(char (*word)[kTextField]) { return {ScanField::kWord, word}; }

// Differs from the counts of 0 and up and from the -1 for an empty line, so callers can tell that
// the line has to be read again.
constexpr int32_t kAskScanf = -2;

bool ScanSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The fields read in order, blanks skipped before each: their count, -1 where the line ends
// before the first, as sscanf counts them. A number that ends where a scan could go on (an
// exponent without digits, a letter, a sign or a point behind it) or that is written in hex
// or as an infinity or a NaN gives kAskScanf: scanf reads such text in its own way, and
// sscanf reads those lines. A call of sscanf sets up a stream and parses its format (a
// checked build's twice), once for each line of an EDL. Untraced as the library scan it
// stands in for.
KOR_UNTRACED int32_t ScanFields(const char* s, std::initializer_list<ScanField> fields) {
    int32_t count = 0;
    for (const ScanField& f : fields) {
        while (ScanSpace(*s)) ++s;
        if (!*s) return count ? count : -1;
        char* end = nullptr;
        switch (f.kind) {
        case ScanField::kLong: {
            // A number too large for long comes back as the largest or smallest long; the range
            // checks of the callers then drop or clamp it.
            const long v = std::strtol(s, &end, 10);
            if (end == s) return count;
            *static_cast<long*>(f.to) = v;
            break;
        }
        case ScanField::kDouble: {
            const double v = std::strtod(s, &end);
            if (end == s) return count;
            // strtod also takes hex numbers, infinities and NaN. A letter other than e or E, as in
            // "0x10" or "inf", shows such a form and sends the line to sscanf.
            for (const char* c = s; c < end; ++c)
                if (!std::isdigit(static_cast<unsigned char>(*c)) && *c != '.' && *c != 'e' && *c != 'E' && *c != '+' &&
                    *c != '-')
                    return kAskScanf;
            // "1e" is an example: strtod stops after the 1, and the e left behind shows that scanf
            // might read on.
            if (std::isalpha(static_cast<unsigned char>(*end)) || *end == '.' || *end == '+' || *end == '-')
                return kAskScanf;
            *static_cast<double*>(f.to) = v;
            break;
        }
        case ScanField::kWord: {
            char* out = static_cast<char*>(f.to);
            size_t n = 0;
            // A longer word is cut at 259 characters and its remainder is read as the next field,
            // as with "%259s".
            for (; n < size_t(kTextField) - 1 && s[n] && !ScanSpace(s[n]); ++n) out[n] = s[n];
            out[n] = '\0';
            end = const_cast<char*>(s + n);
            break;
        }
        }
        s = end;
        ++count;
    }
    return count;
}

// One number after the text at `s`, as sscanf(s, "%ld", v) == 1 tells it.
bool ScanLong(const char* s, long* v) { return ScanFields(s, {Field(v)}) == 1; }

// 0 not a header line, else the version x 100.
int32_t HeaderVersion(const char* line, bool* header) {
    static const char* const kHeaders[] = {"Koravant EDL File Format Version", "TOLM EDL File Format Version",
                                           "D-Vision Audio Project File Format Version"};
    for (const char* h : kHeaders)
        if (StartsWith(line, h)) {
            *header = true;
            double v = 0.0;
            const char* at = line + std::strlen(h);
            // On kAskScanf sscanf starts again at the same place, so whatever the first scan
            // stored is simply overwritten.
            int32_t n = ScanFields(at, {Field(&v)});
            if (n == kAskScanf) n = std::sscanf(at, "%lf", &v);
            // A known title without a usable number returns 0 with *header set, which FirstPass
            // reports as an unknown version and not as an unknown format.
            if (n != 1 || !std::isfinite(v)) return 0;
            // Rounded and not truncated, since a decimal such as 1.15 times 100 can land just
            // below 115. The clamp keeps the product within int32_t.
            return int32_t(std::lround(std::clamp(v, -1e6, 1e6) * 100.0));
        }
    *header = false;
    return 0;
}

// Headings that end the source table. A line in that table starting with one of these words is
// taken as a heading, not as a file.
bool IsKeyword(const char* line) {
    static const char* const kWords[] = {"Sample Rate:", "Source Table Entries:", "Track", "Gain",
                                         "Volume for Track", "Pan for Track", "Markerlist"};
    for (const char* w : kWords)
        if (StartsWith(line, w)) return true;
    return false;
}

ProjektInfo* OpenSource(const char* path) {
    // A test hook, when set, replaces the real opening of source files.
    if (SourceOpenForTests.OpenSource) return SourceOpenForTests.OpenSource(path, nullptr);
    return OpenSourceProjekt(path);
}

// Casting a double outside the int32_t range is undefined, hence the clamp first. It does not stop
// a NaN, so callers check for finite input.
int32_t ClampToInt(double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); }

// Marks `later` when it starts inside `earlier`; also 0x80000000 when the fades do not
// form one crossfade ending at the earlier object's end.
void MarkCrossfade(PlayListEntry* earlier, PlayListEntry* later) {
    // An object that starts at or after the earlier one's end does not overlap it and keeps its
    // flags.
    if (!earlier || !later || later->ple_StartZeit >= earlier->ple_EndZeit) return;
    later->ple_Flags |= kPleCrossfade;
    // With an earlier object ending at 1000 and both fades 200 long, a later start of 800 gives
    // 800 + 200 = 1000, a plain crossfade. A start of 850 gives 1050 and sets the extra flag.
    if (earlier->ple_FadeOut != later->ple_FadeIn || later->ple_StartZeit + later->ple_FadeIn != earlier->ple_EndZeit)
        later->ple_Flags |= 0x80000000u;
}

void ApplyCurve(PlayListEntry* ple, const char* curve, int32_t fadeOut) {
    // "*default" leaves the object's curve alone, "*default2" is kept as a flag bit for its side,
    // and other text that isn't empty is passed on as the name of a curve to load.
    if (std::strcmp(curve, "*default") == 0) return;
    if (std::strcmp(curve, "*default2") == 0) {
        ple->ple_Flags |= fadeOut ? 0x4000000u : 0x2000000u;
        return;
    }
    if (curve[0]) svc::edit::LoadFadeCurve(ple, curve, fadeOut);
}

// fields tells how far the line could be read. Members beyond that count hold their defaults, so
// users test it before they rely on a later member.
struct ObjectLine {
    long source = 0, track = 0, start = 0, end = 0, srcStart = 0, srcEnd = 0;
    double gain = 0.0;
    long mute = 0, lock = 0, fadeIn = 0, fadeInShape = 0, fadeOut = 0, fadeOutShape = 0;
    char fadeInCurve[kTextField] = "", fadeOutCurve[kTextField] = "", name[kTextField] = "";
    int32_t fields = 0;
};

ObjectLine ParseObjectLine(std::string_view line, int32_t version) {
    ObjectLine o;
    const char* s = line.data();
    // From version 1.30 on, curve and object names are quoted and looked for from fixed columns,
    // so they may hold blanks. Older lines are plain words between blanks. Both ways count up to
    // the same 16 fields.
    if (version >= 130) {
        o.fields = ScanFields(s, {Field(&o.source), Field(&o.track), Field(&o.start), Field(&o.end), Field(&o.srcStart),
                                  Field(&o.srcEnd), Field(&o.gain), Field(&o.mute), Field(&o.lock), Field(&o.fadeIn),
                                  Field(&o.fadeInShape)});
        // Doubles can send the scan back; sscanf then reads the line from its start and replaces
        // both the values and the count.
        if (o.fields == kAskScanf)
            o.fields = std::sscanf(s, "%ld %ld %ld %ld %ld %ld %lf %ld %ld %ld %ld", &o.source, &o.track, &o.start, &o.end,
                                   &o.srcStart, &o.srcEnd, &o.gain, &o.mute, &o.lock, &o.fadeIn, &o.fadeInShape);
        // The quoted parts are read only behind a full set of 11 numbers. fields may be -1 here
        // for a line of blanks, which the caller's minimum count turns away.
        if (o.fields < 11) return o;
        if (!QuotedAt(line, 96, o.fadeInCurve, sizeof o.fadeInCurve)) return o;
        ++o.fields;
        // Keeps the scan at column 129 inside the line; a shorter line ends with 12 fields.
        if (line.size() <= 129) return o;
        const int32_t n = ScanFields(s + 129, {Field(&o.fadeOut), Field(&o.fadeOutShape)});
        if (n < 2) {
            // The scan gives -1 when nothing follows, which must not lower the count reached so
            // far.
            o.fields += std::max(n, 0);
            return o;
        }
        o.fields += 2;
        // The count goes up only when the text was found, so 15 means both curves were read and 16
        // that a name came as well.
        if (!QuotedAt(line, 148, o.fadeOutCurve, sizeof o.fadeOutCurve)) return o;
        ++o.fields;
        if (QuotedAt(line, 181, o.name, sizeof o.name)) ++o.fields;
        return o;
    }
    o.fields = ScanFields(s, {Field(&o.source), Field(&o.track), Field(&o.start), Field(&o.end), Field(&o.srcStart),
                              Field(&o.srcEnd), Field(&o.gain), Field(&o.mute), Field(&o.lock), Field(&o.fadeIn),
                              Field(&o.fadeInShape), Field(&o.fadeInCurve), Field(&o.fadeOut), Field(&o.fadeOutShape),
                              Field(&o.fadeOutCurve), Field(&o.name)});
    if (o.fields == kAskScanf)
        o.fields = std::sscanf(s, "%ld %ld %ld %ld %ld %ld %lf %ld %ld %ld %ld %259s %ld %ld %259s %259s", &o.source,
                               &o.track, &o.start, &o.end, &o.srcStart, &o.srcEnd, &o.gain, &o.mute, &o.lock, &o.fadeIn,
                               &o.fadeInShape, o.fadeInCurve, &o.fadeOut, &o.fadeOutShape, o.fadeOutCurve, o.name);
    if (o.fields < 0) o.fields = 0;
    return o;
}

// lines holds views into text, so text must stay unchanged once it has been split. version, rate
// and tracks come from FirstPass, vip and filled from MakeVip, and SecondPass and Finish need all
// of them.
struct Importer {
    std::vector<char> text;  // the file, its lines laid out in place (SplitLines)
    std::vector<std::string_view> lines;
    int32_t version = 0;
    int32_t rate = 0;
    int32_t tracks = 0;
    ProjektInfo* vip = nullptr;
    // Starts at the length MakeVip asks for and grows with object ends and envelope positions;
    // markers do not extend it. Finish sets the project to this length.
    int64_t lengthToReach = 10000;
    // Per track whether its volume (first half) and its pan envelope (second half) took a line.
    std::vector<char> filled;

    bool FirstPass() {
        // Numbers left from an earlier import would match the source numbers of this one, so the
        // projects already open lose theirs first.
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
                FromNode<ProjektInfo>(n)->pi_SourceId = -1;
        bool seenHeader = false, inSources = false;
        int32_t sourceNumber = 0;
        for (std::string_view l : lines) {
            const char* s = l.data();
            if (!s[0] || s[0] == '#') continue;
            // The first line that is neither empty nor a comment has to be the header; without it
            // the import stops before any source is opened.
            if (!seenHeader) {
                bool header;
                const int32_t v = HeaderVersion(s, &header);
                if (!header) {
                    ShowMessage("Unknown EDL-Format", kMbOk);
                    return false;
                }
                if (v < 100) {
                    ShowMessage("Unknown EDL-Version", kMbOk);
                    return false;
                }
                version = v;
                seenHeader = true;
                continue;
            }
            // Cleared ahead of the tests below, so that a heading line is not taken for a file
            // name. The table's own heading switches it on again.
            if (IsKeyword(s)) inSources = false;
            if (StartsWith(s, "Sample Rate:")) {
                long r = 0;
                // A value out of range is ignored and leaves rate at its old value. If no valid
                // line sets it, the pass fails at its end without a message.
                if (ScanLong(s + 12, &r) && r > 0 && r <= 10000000) rate = int32_t(r);
            } else if (StartsWith(s, "Source Table Entries:")) {
                inSources = true;
            } else if (StartsWith(s, "Track")) {
                long n = 0;
                // The last valid "Track" line decides: headings 1, 2 and 8 give eight tracks.
                if (ScanLong(s + 5, &n) && n > 0 && n <= 999) tracks = int32_t(n);
            } else if (inSources) {
                char path[kMaxPath];
                if (!QuotedAt(l, 0, path, sizeof path)) continue;
                // Counted before the file is opened, so a source that cannot be opened still uses
                // up its number and those after it keep the place they have in the table.
                ++sourceNumber;
                if (ProjektInfo* src = OpenSource(path)) src->pi_SourceId = sourceNumber;
            }
        }
        return seenHeader && rate > 0 && tracks > 0;
    }

    bool MakeVip(const char* fileName) {
        char folder[kMaxPath] = "", name[kMaxPath] = "";
        SplitDirAndName(fileName, folder, name);
        svc::settings::KindFolder(40, folder);
        SetExtVIP(name, 1);
        NewProjectParams p{};
        p.np_Kind = kProjektVip;
        // A provisional length; Finish replaces it once the objects have shown how much is needed.
        p.np_Length = 10000;
        p.np_Bits = 16;
        p.np_Format = kSdkRam;
        p.np_Rate = rate;
        p.np_Tracks = tracks;
        p.np_FirstFlaggedTrack = tracks;
        p.np_VipType = 9;
        p.np_Tempo = 120.0;
        p.np_TicksPerBeat = 384;
        p.np_Folder = folder;
        p.np_Name = name;
        vip = svc::windows::NewDocument(&p, 0);
        if (!vip) return false;
        vip->pi_Displays = 1;
        vip->pi_ActiveDisplay = 0;
        // The volume mark of track index i is at i, its pan mark at tracks + i.
        filled.assign(size_t(tracks) * 2, 0);
        return true;
    }

    void TrackLine(std::string_view l, int32_t* current) {
        long n = 0;
        if (!ScanLong(l.data() + 5, &n)) return;
        // Numbers outside the range go to the nearest track, so "Track 0" names the first one.
        const int32_t index = int32_t(std::clamp<long>(n, 1, tracks)) - 1;
        *current = index;
        SampleInfo* si = TrackAt(vip, index);
        if (!si) return;
        char name[kTextField] = "";
        if (QuotedAt(l, 5, name, sizeof name)) std::snprintf(si->si_Name, sizeof si->si_Name, "%.127s", name);
        if (version >= 130) {
            // The two switches follow the closing quote of the name.
            const size_t open = l.find('"');
            // Without an opening quote close is npos as well, and the switches are not read.
            const size_t close = open == std::string_view::npos ? open : l.find('"', open + 1);
            if (close != std::string_view::npos) {
                char w1[64], w2[64];
                int a = 0, b = 0;
                // Expects a word and a number twice. A partial match changes neither flag, so a
                // line without the switches keeps the track's defaults.
                if (std::sscanf(l.data() + close + 1, "%63s %d %63s %d", w1, &a, w2, &b) == 4) {
                    if (a) si->si_Flags |= 0x4;
                    if (b) si->si_Flags |= 0x1;
                }
            }
        }
        SyncTrackButtons(vip, si);
    }

    void ObjectLineIn(std::string_view l) {
        const ObjectLine o = ParseObjectLine(l, version);
        // The first six numbers, from source to source end, are the least an object needs; gain,
        // switches and fades may be missing.
        if (o.fields < 6 || o.track < 1 || o.track > tracks) return;
        // The track span must not be empty, while an empty source span is let through. The upper
        // limits protect the casts to int32_t in PlaceObject.
        if (o.start < 0 || o.end <= o.start || o.srcStart < 0 || o.srcEnd < o.srcStart || o.end > INT32_MAX ||
            o.srcEnd > INT32_MAX)
            return;
        for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
            ProjektInfo* src = FromNode<ProjektInfo>(n);
            // A source that could not be opened gave its number to no project, so its objects are
            // left out without a message.
            if (src->pi_SourceId != o.source || o.source <= 0) continue;
            PlaceObject(src, o);
        }
    }

    // InsertProjektIntoVIP is not given the source as an argument. Source and span reach it
    // through shared state, sb_CurrentWave and the source's pi_RangeInfo, so these must be set
    // just before the call.
    void PlaceObject(ProjektInfo* src, const ObjectLine& o) {
        Global->sb_CurrentWave = src;
        PlayListEntry* savedRange = src->pi_CurrentRange;
        src->pi_CurrentRange = nullptr;
        src->pi_RangeInfo.ri_Left = int32_t(o.srcStart);
        src->pi_RangeInfo.ri_Right = int32_t(o.srcEnd);
        SampleInfo* track = nullptr;
        PlayListEntry* ple = InsertProjektIntoVIP(vip, int32_t(o.start), int32_t(o.track - 1), 0xC0C0C0, 0x804000, 0,
                                                  nullptr, 0, &track, 1, 0);
        // Put back before the result is tested, so that a failed insertion does not leave the
        // source without its current range.
        src->pi_CurrentRange = savedRange;
        if (!ple || !track) return;

        const int32_t trackLength = int32_t(o.end - o.start);
        const int32_t sourceLength = int32_t(o.srcEnd - o.srcStart);
        ple->ple_StretchStart = int32_t(o.srcStart);
        ple->ple_StretchEnd = int32_t(o.srcEnd);
        ple->ple_EndZeit = int32_t(o.end);
        ple->ple_AltEnd = ple->ple_EndZeit;
        // The source end follows the length on the track, while the span named in the file stays
        // in ple_StretchStart and ple_StretchEnd.
        ple->ple_SourceEnd = ple->ple_SourceStart + trackLength;
        // Different lengths mean that the object is stretched: 2000 source samples over 1000 on
        // the track give a factor of 2.0. UpdateObjectResampleMode is called after the flags have
        // been changed.
        if (sourceLength != trackLength) {
            ple->ple_Flags2 = (ple->ple_Flags2 & ~kPle2StretchSlicing) | kPle2FreeValues;
            svc::engine::UpdateObjectResampleMode(ple);
            ple->ple_Stretch = sourceLength > 0 && trackLength > 0 ? float(double(sourceLength) / trackLength) : 1.0f;
        }
        if (o.fields >= 7) {
            // Gain is in dB with 65535 as 0 dB, so -6 gives about 32845. Below -95 the object is
            // silent; otherwise the lower limit of 1 keeps a quiet object from becoming 0, and the
            // upper limit fits int32_t.
            if (o.gain < -95.0)
                ple->ple_Volume = 0;
            else
                ple->ple_Volume = int32_t(std::clamp(std::pow(10.0, o.gain / 20.0) * 65535.0, 1.0, 2147418112.0));
        }
        if (o.fields >= 8 && o.mute) ple->ple_Flags |= 0x200080;
        if (o.fields >= 9 && o.lock) ple->ple_Flags |= kPleLocked;
        // Fades are taken over only when the line was read through both curve names. With less,
        // the object keeps the fades it was inserted with.
        if (o.fields >= 15) {
            int32_t in = int32_t(std::clamp<long>(o.fadeIn, 0, INT32_MAX));
            int32_t out = int32_t(std::clamp<long>(o.fadeOut, 0, INT32_MAX));
            // Fades that do not fit together are both set to half the object: 700 and 500 in an
            // object of 1000 become 500 and 500. The sum is made in 64 bits because both may be
            // near INT32_MAX.
            if (int64_t(in) + out > trackLength) in = out = trackLength / 2;
            ple->ple_FadeIn = in;
            ple->ple_FadeOut = out;
            ple->ple_FadeInShape = int16_t(std::clamp<long>(o.fadeInShape, -200, 200));
            ple->ple_FadeOutShape = int16_t(std::clamp<long>(o.fadeOutShape, -200, 200));
            ApplyCurve(ple, o.fadeInCurve, 0);
            ApplyCurve(ple, o.fadeOutCurve, 1);
            ObjectChanged(ple, 51, 0);
            ListNode* prev = ListPrev(AsNode(ple));
            ListNode* next = ListNext(AsNode(ple));
            // Checked against both neighbours, as the object may have been inserted ahead of one
            // placed earlier. This needs the fades set above.
            MarkCrossfade(prev ? EdlImportObj(prev) : nullptr, ple);
            MarkCrossfade(ple, next ? EdlImportObj(next) : nullptr);
            if (o.fields >= 16) std::snprintf(ple->ple_Name, sizeof ple->ple_Name, "%.127s", o.name);
        } else {
            ObjectChanged(ple, 51, 0);
        }
        lengthToReach = std::max<int64_t>(lengthToReach, ple->ple_EndZeit);
    }

    // Reads a position and a level and adds them as a point to the track's volume envelope (0) or
    // pan envelope (1). Lines without two usable numbers are skipped.
    void EnvelopeLine(const char* s, int32_t track, int32_t envelope) {
        long pos = 0;
        double v = 0.0;
        int32_t n = ScanFields(s, {Field(&pos), Field(&v)});
        if (n == kAskScanf) n = std::sscanf(s, "%ld %lg", &pos, &v);
        if (n != 2 || !std::isfinite(v) || pos < 0 || pos > INT32_MAX) return;
        SampleInfo* si = TrackAt(vip, track);
        if (!si) return;
        RubberBand* band = GetTrackEnvelope(si, envelope);
        if (envelope == 0) {
            si->si_Flags |= kTfVolumeEnvelope;
            // dB become a linear value moved down by 32768: 0 dB gives 32767, and very low levels
            // come close to -32768. Limiting v first keeps pow finite, and ClampToInt handles the
            // large results.
            const int32_t value = ClampToInt(std::pow(10.0, std::clamp(v, -400.0, 200.0) / 20.0) * 65535.0 - 32768.0);
            // The first point also sets the track's own volume, so Finish can drop an envelope of
            // one point without losing its level. The count has to be read before the point is
            // added.
            if (band->rb_Count == 0) si->si_Volume = value;
            AddEnvelopePoint(si, int32_t(pos), value, 0, 0, 1);
            filled[size_t(track)] = 1;
        } else {
            si->si_Flags |= kTfPanEnvelope;
            // 1.0 is the centre: it gives 0, while 0.5 gives -16384. The track's own pan has the
            // opposite sign of the envelope value, so there 0.5 is stored as 16384.
            const int32_t value = ClampToInt((std::clamp(v, -1e6, 1e6) - 1.0) * 32768.0);
            if (band->rb_Count == 0) si->si_Pan = -value;
            AddEnvelopePoint(si, int32_t(pos), value, 0, 1, 1);
            filled[size_t(tracks + track)] = 1;
        }
        lengthToReach = std::max<int64_t>(lengthToReach, pos);
    }

    void MarkerLine(std::string_view l) {
        long pos = 0, kind = 0, a = 0, b = 0;
        // The scan stops at the first quote, so n counts the numbers in front of it and shows
        // whether a and b were given.
        const int32_t n = ScanFields(l.data(), {Field(&pos), Field(&kind), Field(&a), Field(&b)});
        if (n < 2 || pos < 0 || pos > INT32_MAX) return;
        char first[kTextField] = "", second[kTextField] = "";
        const bool hasFirst = QuotedAt(l, 0, first, sizeof first);
        bool hasSecond = false;
        if (hasFirst) {
            // The second quoted text starts after the first one's closing quote.
            const size_t open = l.find('"');
            const size_t close = l.find('"', open + 1);
            if (close != std::string_view::npos) hasSecond = QuotedAt(l, close + 1, second, sizeof second);
        }
        // For kind 1 the first quoted text is the CD text and the second the name; for other kinds
        // the first one is the name.
        const char* name = kind == 1 ? (hasSecond ? second : "") : first;
        // One marker per line, also where one stands already.
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{int32_t(pos), name, 1});
        if (!m) return;
        switch (kind) {
            case 1:
                m->ple_Flags |= 0x200;
                if (n >= 3 && a) m->ple_Flags |= 0x800000;
                if (n >= 4 && b) m->ple_Flags |= 0x1000000;
                if (hasFirst) {
                    // A buffer the marker already has is used again. If the allocation fails, the
                    // marker stays without the text and the import goes on.
                    if (!m->ple_CdText) m->ple_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
                    if (m->ple_CdText) std::snprintf(reinterpret_cast<char*>(m->ple_CdText), 20, "%.19s", first);
                }
                break;
            case 2: m->ple_Flags |= 0x400; break;
            case 3: m->ple_Flags |= 0x800; break;
            case 4: m->ple_Flags |= 0x1000; break;
            default: break;
        }
    }

    void SecondPass() {
        // Heading lines choose the section, and the lines below them are read according to it.
        // Lines under kNone, kIgnored and kSources are passed over; the sources were opened in the
        // first pass.
        enum Section { kNone, kTrack, kIgnored, kVolume, kPan, kMarkers, kSources } section = kNone;
        int32_t current = 0, envTrack = -1;
        bool seenHeader = false;
        for (std::string_view l : lines) {
            const char* s = l.data();
            if (!s[0] || s[0] == '#') continue;
            if (!seenHeader) {
                seenHeader = true;  // the first pass checked it
                continue;
            }
            if (StartsWith(s, "Volume for Track") || StartsWith(s, "Pan for Track")) {
                const bool volume = StartsWith(s, "Volume");
                long n = 0;
                // 16 and 13 are the lengths of the two headings. Without a number n stays 0, which
                // the next line turns into no track.
                ScanLong(s + (volume ? 16 : 13), &n);
                // With -1 the points below this heading are skipped, so they do not end up in the
                // envelope of the track before.
                envTrack = n >= 1 && n <= tracks ? int32_t(n - 1) : -1;
                section = volume ? kVolume : kPan;
            } else if (StartsWith(s, "Markerlist")) {
                section = kMarkers;
            } else if (StartsWith(s, "Gain")) {
                section = kIgnored;
            } else if (StartsWith(s, "Sample Rate:")) {
                section = kNone;
            } else if (StartsWith(s, "Source Table Entries:")) {
                section = kSources;
            } else if (StartsWith(s, "Track")) {
                TrackLine(l, &current);
                section = kTrack;
            } else if (section == kTrack) {
                // An object line names its own track, so the heading above it does not decide
                // where the object goes.
                ObjectLineIn(l);
            } else if ((section == kVolume || section == kPan) && envTrack >= 0) {
                EnvelopeLine(s, envTrack, section == kVolume ? 0 : 1);
            } else if (section == kMarkers) {
                MarkerLine(l);
            }
        }
        (void)current;
    }

    void Finish() {
        int32_t i = 0;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t && i < tracks; t = ListNext(t), ++i) {
            SampleInfo* si = FromNode<SampleInfo>(t);
            const struct {
                size_t from;
                int32_t envelope;
                uint32_t flag;
            } kinds[] = {{0, 0, kTfVolumeEnvelope}, {size_t(tracks), 1, kTfPanEnvelope}};
            for (const auto& k : kinds) {
                // Only envelopes that took a point in this import are looked at; others keep their
                // state.
                if (!filled[k.from + size_t(i)]) continue;
                RubberBand* band = GetTrackEnvelope(si, k.envelope);
                // A single point is a constant, and EnvelopeLine has already stored it in the
                // track's own volume or pan. The point and the envelope flag can therefore go.
                if (band->rb_Count == 1) {
                    RemoveEnvelopePoint(band, FromNode<RubberListEntry>(ListFirst(&band->rb_Points)));
                    si->si_Flags &= ~k.flag;
                }
            }
            SyncTrackButtons(vip, si);
        }
        // Done once here, after the second pass has set the markers, and not for each marker.
        svc::cd::RenumberCdMarkers(vip);
        const int32_t length = int32_t(std::min<int64_t>(lengthToReach, INT32_MAX));
        svc::edit::SetProjectLength(vip, length);
        svc::view::FinishEdlView(vip);
        // The first edit of the arrangement needs a state to go back to.
        if (vip->pi_UndoCount == 0) CreateUndoProjekt(vip, 562, 0, 0);
    }
};

bool ReadAll(plat::MmioHandle file, std::vector<char>* data) {
    // Reading starts at the beginning whatever position the caller left the handle at.
    if (plat::MmioSeek(file, 0, 0) < 0) return false;
    char buffer[65536];
    for (;;) {
        const int32_t n = plat::MmioRead(file, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        // A file over the limit fails as a whole; what has been read so far is not imported.
        if (int64_t(data->size()) + n > kEdlMaxFileBytes) return false;
        // One place more for the NUL SplitLines puts after the last line.
        if (data->capacity() < data->size() + size_t(n) + 1)
            data->reserve(std::max(data->capacity() * 2, data->size() + size_t(n) + 1));
        data->insert(data->end(), buffer, buffer + n);
    }
}

// The wave projects open now.
std::vector<ProjektInfo*> OpenWaveProjects() {
    std::vector<ProjektInfo*> open;
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n))
        open.push_back(FromNode<ProjektInfo>(n));
    return open;
}

// Sources the import opened without a window that no object uses: nothing would close them
// (a VIP takes only those it uses with it), so they would stay for the rest of the session.
void CloseUnusedSources(const std::vector<ProjektInfo*>& before) {
    // Nothing here changes the list; the closing comes after. Mostly no source is unused, and
    // then nothing is allocated.
    std::vector<ProjektInfo*> unused;
    // Candidates are projects without a window, used nowhere and missing from the earlier
    // snapshot. The snapshot keeps projects that were open before the import from being closed.
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (!pi->pi_Window && !IsProjektInUse(pi) && std::find(before.begin(), before.end(), pi) == before.end())
            unused.push_back(pi);
    }
    for (ProjektInfo* pi : unused) CloseProjekt(pi, 0);
}

} // namespace

int32_t IsEdlFile(ProjektInfo* /*pi*/, const char* path) {
    if (!path) return 0;
    const size_t n = std::strlen(path);
    // The length test keeps the pointer inside the text. Only the ending is looked at, in either
    // case; the content is checked by FirstPass.
    return n >= 4 && strcasecmp(path + n - 4, ".EDL") == 0 ? 1 : 0;
}

// Needs an open handle, which stays open for the caller to close. Returns 1 on success and failure
// alike.
int32_t ImportEdl(plat::MmioHandle file, const char* fileName) {
    LastEdlProjekt = nullptr;
    std::vector<char> data;
    if (!file || !fileName || !ReadAll(file, &data)) return 1;
    Importer im;
    im.text = std::move(data);
    // Split after the move, so the views refer to the buffer that the importer itself owns.
    im.lines = SplitLines(&im.text);
    // Has to be taken before FirstPass opens the sources, or they would count as open already and
    // never be closed.
    const std::vector<ProjektInfo*> before = OpenWaveProjects();
    if (im.FirstPass() && im.MakeVip(fileName)) {
        im.SecondPass();
        im.Finish();
        LastEdlProjekt = im.vip;
    }
    // Runs after a failed import too, which also closes sources opened by a first pass that found
    // no rate or no tracks.
    CloseUnusedSources(before);
    return 1;
}

// A null path asks the user for a file. 0 means only that no file was chosen; a file that cannot
// be opened gives 1, as a finished import does.
int32_t ImportEdlFile(const char* path) {
    char chosen[kSamplePathBuffer] = {};
    if (path) {
        CopyText(chosen, sizeof chosen, path);
    } else {
        if (!svc::dialogs::RequestFileName(chosen, 21272, 351) || !chosen[0]) return 0;
    }
    plat::MmioHandle file = OpenMmioFile(chosen, kOfRead, 1);
    if (!file) return 1;
    ImportEdl(file, chosen);
    CloseMmioFile(file);
    return 1;
}
