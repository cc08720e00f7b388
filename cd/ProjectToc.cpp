/*
 * Turns a project's CD markers into several text and binary descriptions of the disc, reads the
 * binary one back, and renders a printable listing as RTF. The writers share one path: take the
 * project's rate (44100 when unset), find the start offset and the end limit, walk pi_MarkerList
 * in list order, and convert sample positions to CD frames through FramesOf. Pause positions pass
 * through PauseAt first. No state is kept between calls and this code writes nothing into the
 * project; TocListingRtf works on the text that TocListing returns.
 */
#include "cd/ProjectToc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cd/CdMarkers.h"
#include "cd/CdText.h"
#include "cd/TocModel.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"

namespace {

constexpr int32_t kCdRate = 44100;

const PlayListEntry* Entry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Doubles each quote inside the text, so ab"c becomes "ab""c". An empty text still gives a pair of
// quotes, so callers that want to leave a field out test for empty first.
std::string Quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// The length is bounded by the field's size, so a name that fills the field without a closing zero
// does not read on into the next member.
std::string Name(const PlayListEntry* m) { return std::string(m->ple_Name, strnlen(m->ple_Name, sizeof m->ple_Name)); }

// Only the end bit: the marker that closes the disc.
bool IsEndOnly(const PlayListEntry* m) { return IsCdEndMarker(m) && !IsCdTrackMarker(m); }

// Markers at or behind the CD end marker (else the project's end) are not on the disc.
int32_t MarkerLimit(ProjektInfo* pi) {
    // The first end marker in list order decides, even one that is a track marker too. Such a
    // marker sits at the limit itself, so loops that skip positions at or past the limit leave it
    // out.
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (IsCdEndMarker(Entry(n))) return Entry(n)->ple_SourceStart;
    return pi->pi_Length;
}

// Rounds down: 1000 samples at 44100 give 75000 / 44100 = 1 frame. The product is 64-bit because
// 75 times a long project's sample count overflows 32 bits. A rate of 0 or less gives 0 instead of
// a division by zero.
int64_t FramesOf(int64_t samples, int32_t rate) { return rate > 0 ? samples * kCdFramesPerSecond / rate : 0; }

// A pause on the disc begins at its marker's frame, or the next whole one. Setting the marker
// already moved it on to a frame: a second step of a frame would start the pause one late.
int32_t PauseAt(const ProjektInfo* pi, int32_t position) {
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    // Adding rate - 1 rounds up. At 44100, position 1000 gives (75000 + 44099) / 44100 = 2, so the
    // pause starts at 2 * 588 = 1176; position 1176 gives 2 again and stays put.
    const int64_t frame = (int64_t(std::max(0, position)) * kCdFramesPerSecond + rate - 1) / rate;
    return int32_t(std::min<int64_t>(frame * rate / kCdFramesPerSecond, INT32_MAX));
}

// Accepts 1 to 13 digits. Callers pad with 13 - size zeros, an unsigned subtraction that would
// wrap to a huge count if a longer text got through.
bool Digits(const std::string& text) {
    return !text.empty() && text.size() <= 13 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// There are 4500 frames to a minute and 75 to a second: 4650 frames give 1 minute, 62 % 60 = 2
// seconds and 0 frames, so 01:02:00.
std::string CueMsf(int64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                  static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
    return text;
}


// The TOC's INDEX, SUBINDEX and PAUSE lines of the markers from `start` to before `limit`, in
// list order, at their disc positions (the first track `pauseFrames` into the disc); with
// `lengths` each INDEX line carries its track's length instead.
std::string MarkerLines(ProjektInfo* pi, int32_t start, int32_t limit, int64_t pauseFrames, bool lengths) {
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    // Pause and distance from start become frames separately and are then added: with 150 pause
    // frames, a marker one second behind start lies at frame 225. The filter below keeps positions
    // at or past start; a negative sum would wrap in the unsigned cast.
    auto at = [&](int32_t position) { return FormatMsf(uint32_t(pauseFrames + FramesOf(position - start, rate))); };
    std::string toc;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        // An end-only marker writes no line and acts through limit alone. The limit is exclusive,
        // so a track that begins exactly at the disc's end is left out.
        if (IsEndOnly(m) || m->ple_SourceStart < start || m->ple_SourceStart >= limit) continue;
        if (IsCdTrackMarker(m)) {
            if (lengths) {
                // The last argument 1 is what TocListing passes for kTocLengthWithPause, so this
                // length includes the pause before the next track. A next position ahead of this
                // marker counts as length 0.
                const int32_t next = GetNextTrackMarker(pi, m->ple_SourceStart, nullptr, 1);
                toc += "INDEX AT " + FormatMsf(uint32_t(FramesOf(std::max(0, next - m->ple_SourceStart), rate)));
            } else {
                toc += "INDEX AT " + at(m->ple_SourceStart);
            }
            if (m->ple_Flags & kMarkerCopyProtection) toc += " COPYPROT";
            if (m->ple_Flags & kMarkerCopyGeneration) toc += " COPYGEN";
            if (m->ple_Flags & kMarkerPreEmphasis) toc += " PREEMPHASIS";
            if (MarkerIsrc(m)[0]) toc += std::string(" ISRC ") + MarkerIsrc(m);
            if (m->ple_Name[0]) toc += " " + Quoted(Name(m));
            toc += "\r\n";
        } else if (IsCdSubIndexMarker(m)) {
            toc += "SUBINDEX AT " + at(m->ple_SourceStart);
            if (m->ple_Name[0]) toc += " " + Quoted(Name(m));
            toc += "\r\n";
        } else if (IsCdPauseMarker(m)) {
            toc += "PAUSE AT " + at(PauseAt(pi, m->ple_SourceStart)) + "\r\n";
        }
    }
    return toc;
}

}  // namespace

int32_t CdStartOffset(ProjektInfo* pi) {
    // With bonus tracks the offset stays at the project's start, so the audio before track 1
    // remains part of the disc.
    if (!pi || (pi->pi_State & kPsBonusTracks)) return 0;
    return GetFirstCdTrackPosition(pi);
}

std::string FormatSamplesAsCdTime(int64_t samples, int32_t rate) {
    // The sign is taken off before the division, so negative times round toward zero as well:
    // -44100 samples at 44100 give -00:01:00. A negative time shorter than one frame still shows
    // its sign.
    const bool negative = samples < 0;
    const int64_t frames = FramesOf(negative ? -samples : samples, rate);
    char text[40];
    std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld", negative ? "-" : "", static_cast<long long>(frames / 4500),
                  static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
    return text;
}

std::string ProjectTocText(ProjektInfo* pi, const ProjectTocSpan& span) {
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    const int64_t pauseFrames = FramesOf(span.startPause, kCdRate);
    std::string toc = "TABLE OF CONTENTS (TOC) FILE\r\n";
    if (FirstCdTrackNumber(pi) != 1) toc += "STARTINDEX " + std::to_string(FirstCdTrackNumber(pi)) + "\r\n";
    if (const std::string catalog = CdCatalog(pi); !catalog.empty()) toc += "CATALOG " + catalog + "\r\n";
    if (const std::string title = CdDiscTitle(pi); !title.empty()) toc += "TITLE " + Quoted(title) + "\r\n";
    // The first track's pause starts the disc; the file's audio comes after the start pause.
    toc += "PAUSE AT 00:00:00\r\n";
    // AT is the pause cut to whole frames: 88300 samples are 150 frames, written as 150 * 588 =
    // 88200, which matches the frame the INDEX lines count from. FROM and TO are samples of the
    // 44.1 kHz file, so the project's span is scaled: 480000 samples at 48000 become 441000.
    toc += "FILE " + Quoted(span.file) + " AT " + std::to_string(pauseFrames * (kCdRate / kCdFramesPerSecond)) +
           " FROM " + std::to_string(span.from) + " TO " +
           std::to_string(span.from + int64_t(span.end - span.start) * kCdRate / rate) + "\r\n";
    // Without an end marker the limit is the project's length, which may lie past the span; the
    // smaller value keeps lines from pointing behind the file's audio.
    toc += MarkerLines(pi, span.start, std::min(MarkerLimit(pi), span.end), pauseFrames, false);
    return toc;
}

std::string ProjectPrintToc(ProjektInfo* pi, int32_t startPause, bool tocPrinter) {
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    const int32_t start = CdStartOffset(pi), end = GetCdEndPosition(pi);
    const int32_t limit = std::min(MarkerLimit(pi), end);
    const int64_t pauseFrames = FramesOf(startPause, kCdRate);
    std::string toc;
    if (tocPrinter) {
        toc = "TABLE OF CONTENTS (TOC) FILE\r\n";
        if (FirstCdTrackNumber(pi) != 1) toc += "STARTINDEX " + std::to_string(FirstCdTrackNumber(pi)) + "\r\n";
        if (const std::string catalog = CdCatalog(pi); !catalog.empty()) toc += "CATALOG " + catalog + "\r\n";
        if (const std::string title = CdDiscTitle(pi); !title.empty()) toc += "TITLE " + Quoted(title) + "\r\n";
        // The disc's length to its last whole frame (no audio file is named for printing).
        const int64_t samples = int64_t(startPause) + int64_t(std::max(0, end - start)) * kCdRate / rate;
        // A partly filled last frame counts as a whole one: 89200 samples / 588 is 151.7 and gives
        // 152. Pause and audio are added as samples, so the rounding to frames happens once.
        const int64_t perFrame = kCdRate / kCdFramesPerSecond;
        toc += "LENGTH " + FormatMsf(uint32_t((samples + perFrame - 1) / perFrame)) + "\r\n";
        return toc + MarkerLines(pi, start, limit, pauseFrames, false);
    }
    // The disc title and the project's title text are separate sources under the same key, so this
    // form can hold two TITLE lines.
    if (const std::string title = CdDiscTitle(pi); !title.empty()) toc += "TITLE " + Quoted(title) + "\r\n";
    // The project's info texts in the printing program's order (pi_InfoTexts: title, comment,
    // subject, keywords, software, engineer, technician, rights, artist).
    static const struct { const char* key; int index; } kTexts[] = {
        {"ARTIST", 8}, {"TITLE", 0}, {"COPYRIGHT", 7}, {"COMMENTS", 1}, {"SUBJECT", 2},
        {"KEYWORDS", 3}, {"SOFTWARE", 4}, {"ENGINEER", 5}, {"TECHNICAN", 6}};
    for (const auto& t : kTexts) {
        const char* text = pi->pi_InfoTexts[t.index];
        if (!text || !text[0]) continue;
        std::string line = text;
        // Comment and subject are brought onto one line, since a key and its text share a line: a
        // CR LF between two words becomes one space. Quoted runs after the cut to 771 bytes, so
        // doubled quotes can make the written text longer.
        if (t.index == 1 || t.index == 2) {
            std::string flat;
            for (char c : line)
                if (c != '\r') flat += c == '\n' ? ' ' : c;
            line = flat.substr(0, 771);
        }
        toc += std::string(t.key) + " " + Quoted(line) + "\r\n";
    }
    return toc + MarkerLines(pi, start, limit, pauseFrames, true);
}

std::string ProjectCueSheet(ProjektInfo* pi, const std::string& wavName, int32_t startPause) {
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    const int32_t start = CdStartOffset(pi), limit = std::min(MarkerLimit(pi), GetCdEndPosition(pi));
    std::string cue;
    // The number is padded in front to 13 digits, so 123456789012 becomes 0123456789012. A
    // catalogue with other characters or more digits gets no line.
    if (const std::string catalog = CdCatalog(pi); Digits(catalog))
        cue += "CATALOG " + std::string(13 - catalog.size(), '0') + catalog + "\n";
    cue += "FILE " + Quoted(wavName) + " WAVE\n";
    int32_t track = 0;
    std::string pause;  // the INDEX 00 line of the next track
    int32_t sub = 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        if (IsEndOnly(m) || m->ple_SourceStart < start || m->ple_SourceStart >= limit) continue;
        // Times count from start, the first sample of the WAVE file, so the start pause is not
        // added: a track marker at start gets 00:00:00.
        const std::string msf = CueMsf(FramesOf(m->ple_SourceStart - start, rate));
        if (IsCdTrackMarker(m)) {
            char head[32];
            // Numbering starts at 1 in the order met; FirstCdTrackNumber has no say here.
            std::snprintf(head, sizeof head, "  TRACK %02d AUDIO\n", ++track);
            cue += head;
            std::string flags;
            // DCP stands for digital copy permitted, so it is written when the protection flag is
            // absent.
            if (!(m->ple_Flags & kMarkerCopyProtection)) flags += " DCP";
            if (m->ple_Flags & kMarkerPreEmphasis) flags += " PRE";
            if (!flags.empty()) cue += "    FLAGS" + flags + "\n";
            if (MarkerIsrc(m)[0]) cue += std::string("    ISRC ") + MarkerIsrc(m) + "\n";
            // The start pause is silence that the file does not hold, hence PREGAP and not INDEX
            // 00. A cue sheet needs FLAGS, ISRC and PREGAP ahead of the track's first INDEX, so
            // this order has to stay.
            if (track == 1 && startPause > 0) cue += "    PREGAP " + CueMsf(FramesOf(startPause, kCdRate)) + "\n";
            // INDEX 00 belongs to the track it leads into, so the line is held back until that
            // track's header is out. A pause with no track after it is dropped, and of two in a
            // row the later one stays.
            cue += pause;
            pause.clear();
            cue += "    INDEX 01 " + msf + "\n";
            sub = 1;
        } else if (IsCdSubIndexMarker(m) && track > 0 && pause.empty() && sub < 99) {
            char line[40];
            // sub is 1 after INDEX 01, so the first sub-index becomes INDEX 02 and the count ends
            // at 99. Sub-indexes between a pause and the next track are skipped by the test above.
            std::snprintf(line, sizeof line, "    INDEX %02d %s\n", ++sub, msf.c_str());
            cue += line;
        } else if (IsCdPauseMarker(m) && track > 0) {
            pause = "    INDEX 00 " + CueMsf(FramesOf(PauseAt(pi, m->ple_SourceStart) - start, rate)) + "\n";
        }
    }
    return cue;
}

std::string ProjectCdrdaoToc(ProjektInfo* pi, const std::string& wavName, int32_t startPause) {
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    const int32_t start = CdStartOffset(pi), limit = std::min(MarkerLimit(pi), GetCdEndPosition(pi));
    struct Track {
        const PlayListEntry* marker;
        int64_t index, data;  // frames in the file: the index point, the start of its data
        std::vector<int64_t> subs;
    };
    std::vector<Track> tracks;
    // -1 means that no pause is open; 0 would not do, as it is a valid frame.
    int64_t pause = -1;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        if (IsEndOnly(m) || m->ple_SourceStart < start || m->ple_SourceStart >= limit) continue;
        const int64_t frame = FramesOf(m->ple_SourceStart - start, rate);
        if (IsCdTrackMarker(m)) {
            // The data starts at the pause if one precedes the index point. With a pause at frame
            // 1000 and the index at 1150, data is 1000 and the previous track ends there. The
            // first track uses its index point.
            tracks.push_back({m, frame, pause >= 0 && pause < frame && !tracks.empty() ? pause : frame, {}});
            pause = -1;
        } else if (IsCdSubIndexMarker(m) && !tracks.empty() && pause < 0 && tracks.back().subs.size() < 98) {
            // Stored relative to the index point, as INDEX needs it. The cap of 98 leaves room for
            // the index point itself among a track's 99 indexes.
            tracks.back().subs.push_back(frame - tracks.back().index);
        } else if (IsCdPauseMarker(m) && !tracks.empty()) {
            pause = FramesOf(PauseAt(pi, m->ple_SourceStart) - start, rate);
        }
    }
    std::string toc = "CD_DA\n";
    if (const std::string catalog = CdCatalog(pi); Digits(catalog))
        toc += "CATALOG \"" + std::string(13 - catalog.size(), '0') + catalog + "\"\n";
    std::string file;
    // Quotes and backslashes get a backslash in front, because a bare one would end the quoted
    // name or start an escape; a Windows path has its separators doubled.
    for (char c : wavName) file += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    for (size_t t = 0; t < tracks.size(); ++t) {
        const Track& tr = tracks[t];
        toc += "\nTRACK AUDIO\n";
        toc += (tr.marker->ple_Flags & kMarkerCopyProtection) ? "NO COPY\n" : "COPY\n";
        if (tr.marker->ple_Flags & kMarkerPreEmphasis) toc += "PRE_EMPHASIS\n";
        if (MarkerIsrc(tr.marker)[0]) toc += std::string("ISRC \"") + MarkerIsrc(tr.marker) + "\"\n";
        if (t == 0 && startPause > 0) toc += "PREGAP " + CueMsf(FramesOf(startPause, kCdRate)) + "\n";
        toc += "FILE \"" + file + "\" " + CueMsf(tr.data);
        // The length runs to the next track's data, so tracks join without gap or overlap. The
        // last track has no length and takes the rest of the file.
        if (t + 1 < tracks.size()) toc += " " + CueMsf(tracks[t + 1].data - tr.data);
        toc += "\n";
        // START is the length of the pause at the head of the data: 1150 - 1000 = 150 frames,
        // written 00:02:00.
        if (tr.index > tr.data) toc += "START " + CueMsf(tr.index - tr.data) + "\n";
        for (int64_t sub : tr.subs) toc += "INDEX " + CueMsf(sub) + "\n";
    }
    return toc;
}

std::string BuildTcdLayout(ProjektInfo* pi, const std::string& audioPath, uint32_t dataOffset, uint32_t dataSize,
                           int32_t startPause) {
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    const int32_t start = CdStartOffset(pi), limit = MarkerLimit(pi);
    std::string header(kTcdHeaderBytes, '\0');
    auto put32 = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
    };
    auto put16 = [](std::string& b, size_t at, uint32_t v) {
        b[at] = char(v);
        b[at + 1] = char(v >> 8);
    };
    // Copies at most size - 1 bytes, so the field's last byte stays as it was. As many bytes go
    // out as come in, which keeps the string's length and with it the later offsets.
    auto text = [](std::string& b, size_t at, size_t size, const std::string& t) { b.replace(at, std::min(t.size(), size - 1), t.substr(0, size - 1)); };
    header.replace(0, 4, "CDif");
    text(header, 8, 1024, audioPath);
    // The disc's CD-TEXT record from its title on, packed as the file has it.
    constexpr size_t kDisc = 1044;
    // The copy has to come before the title and catalogue, or it would overwrite them. It skips
    // the record's first word, which is set to 0 next.
    if (pi->pi_CdData) header.replace(kDisc + 4, 1282, reinterpret_cast<const char*>(pi->pi_CdData) + 4, 1282);
    put32(header, kDisc, 0);
    text(header, kDisc + kCdtTitle, 128, CdDiscTitle(pi));
    text(header, kDisc + kCdtCode, 64, CdCatalog(pi));
    std::string records;
    uint32_t count = 0, track = 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        const bool end = IsEndOnly(m);
        // The limit is inclusive here, so that the end marker, which sits at it, gets its record.
        // There is no lower bound: a time before the disc's start is clamped to frame 0 below.
        if (!(IsCdTrackMarker(m) || IsCdSubIndexMarker(m) || IsCdPauseMarker(m) || end) || m->ple_SourceStart > limit) continue;
        const int32_t kind = end ? kCdEnd : IsCdTrackMarker(m) ? kCdTrack : IsCdSubIndexMarker(m) ? kCdSubIndex : kCdPause;
        const int32_t at = kind == kCdPause ? PauseAt(pi, m->ple_SourceStart) : m->ple_SourceStart;
        // The start pause is brought to the project's rate first: 88200 becomes 96000 at 48000, so
        // a marker at start lies at 96000 * 75 / 48000 = 150 frames.
        const int64_t t = int64_t(at) - start + int64_t(startPause) * rate / kCdRate;
        const int64_t frames = FramesOf(std::max<int64_t>(0, t), rate);
        std::string r(kTcdRecordBytes, '\0');
        put32(r, 0, uint32_t(kind));
        put16(r, 4, uint32_t(frames / 4500));
        put16(r, 6, uint32_t(frames / 75 % 60));
        put16(r, 8, uint32_t(frames % 75));
        text(r, 10, 16, MarkerIsrc(m));
        r[154] = (m->ple_Flags & kMarkerCopyProtection) ? 1 : 0;
        r[155] = (m->ple_Flags & kMarkerPreEmphasis) ? 1 : 0;
        r[156] = (m->ple_Flags & kMarkerCopyGeneration) ? 1 : 0;
        // Counted before the number is stored, so a track's record holds its own number, while
        // other kinds carry that of the last track before them, or 0.
        if (kind == kCdTrack) ++track;
        // The copy leaves out the first word and the 128-byte title, which come from the count and
        // the marker's name; the title bytes behind a short name stay zero. It ends with the
        // record: 157 + 1286 = 1443.
        if (m->ple_CdText) r.replace(157 + 132, 1286 - 132, reinterpret_cast<const char*>(m->ple_CdText) + 132, 1286 - 132);
        put32(r, 157, track);
        text(r, 161, 128, Name(m));
        records += r;
        ++count;
        // The data ends with the disc.
        if (end) dataSize = uint32_t(std::min<int64_t>(dataSize, std::max<int64_t>(0, int64_t(at) - start) * 4));
    }
    // These fields wait until the loop is done, as it counts the records and may lower dataSize.
    put32(header, 1032, dataOffset);
    put32(header, 1036, dataSize);
    put32(header, 1040, count);
    return header + records;
}

bool ParseTcdLayout(const std::string& bytes, TcdLayout* out) {
    *out = TcdLayout{};
    // The size test makes the fixed header offsets below valid. The reset comes first, so a
    // refused file leaves an empty layout and no values from an earlier one.
    if (bytes.size() < kTcdHeaderBytes || bytes.compare(0, 4, "CDif") != 0) return false;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        // Without the unsigned cast a byte above 127 could spread its sign bit over the whole
        // value.
        for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
        return v;
    };
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    auto text = [&](size_t at, size_t size) { return std::string(bytes.data() + at, strnlen(bytes.data() + at, size - 1)); };
    out->audioPath = text(8, 1024);
    out->dataOffset = u32(1032);
    out->dataSize = u32(1036);
    out->discRecord.assign(kCdtDiscRecordBytes, '\0');
    out->discRecord.replace(4, 1282, bytes, 1044 + 4, 1282);
    // Whole records are counted and a cut-off last one is ignored. The stored count is an upper
    // bound only: a file that claims 500 records but holds 3 yields 3.
    const size_t fit = (bytes.size() - kTcdHeaderBytes) / kTcdRecordBytes;
    const size_t count = std::min<size_t>({size_t(u32(1040)), fit, kTcdRecordsMax});
    for (size_t i = 0; i < count; ++i) {
        const size_t r = kTcdHeaderBytes + i * kTcdRecordBytes;
        TcdLayout::Record rec;
        rec.kind = int32_t(std::min<uint32_t>(u32(r), kCdEnd));
        // Seconds and frames are limited to their ranges, minutes are not: 2:75:80 becomes 9000 +
        // 59 * 75 + 74 = 13499.
        rec.frames = int64_t(u16(r + 4)) * 4500 + int64_t(std::min<uint32_t>(u16(r + 6), 59)) * 75 + std::min<uint32_t>(u16(r + 8), 74);
        rec.isrc = text(r + 10, 16);
        rec.copyProt = bytes[r + 154] != 0;
        rec.preEmphasis = bytes[r + 155] != 0;
        rec.copyGen = bytes[r + 156] != 0;
        rec.name = text(r + 161, 128);
        rec.trackRecord.assign(kCdtTrackRecordBytes, '\0');
        rec.trackRecord.replace(0, 1286, bytes, r + 157, 1286);
        rec.trackRecord.replace(4, 128, 128, '\0');  // the title is the marker's name
        out->records.push_back(std::move(rec));
    }
    return true;
}

std::string TocListing(ProjektInfo* pi, uint32_t flags, const std::string& date, int32_t startPause) {
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    // The start pause at the project's rate, so track 1 lies where the disc will have it.
    const int64_t s = rate == kCdRate ? startPause : int64_t(startPause) * rate / kCdRate;
    const int32_t start = CdStartOffset(pi);
    // Takes a project position, not a length: a position equal to start shows the start pause,
    // 00:02:00 for 88200 samples at 44100. Lengths go to FormatSamplesAsCdTime directly.
    auto time = [&](int64_t position) { return FormatSamplesAsCdTime(position + s - start, rate); };
    const bool withFlags = (flags & kTocTrackFlags) != 0;
    std::string text = "\t\t\t\t\t\tDate:  " + date + "\r\n";
    text += "CD Title:\t" + CdDiscTitle(pi) + "\r\n";
    text += "UPC/EAN Code:\t" + CdCatalog(pi) + "\r\n\r\n\r\n";
    text += std::string(" T\t  I\t\tPosition\tLength\tTitle") + (withFlags ? "\tProt/Gen/Pre/ISRC\t " : "\t\t\t\t\t\t ") + "\r\n";

    auto row = [&](const PlayListEntry* m, int32_t number, int32_t index, bool show, int64_t position) {
        char head[32];
        if (show) std::snprintf(head, sizeof head, "%02d\t%02d\t", number, index);
        else std::snprintf(head, sizeof head, "\t%02d\t", index);
        std::string r = head;
        r += !m || IsCdPauseMarker(m) ? "Pause\t" : IsCdTrackMarker(m) ? "Track\t" : IsCdSubIndexMarker(m) ? "Index\t" : "CD End\t";
        r += time(position);
        if (m) {
            r += "\t";
            if (IsCdTrackMarker(m)) {
                const int32_t next = GetNextTrackMarker(pi, m->ple_SourceStart, nullptr, (flags & kTocLengthWithPause) ? 1 : 0);
                r += FormatSamplesAsCdTime(std::max(0, next - m->ple_SourceStart), rate);
            }
            r += "\t";
            std::string name = Name(m);
            // A name of 35 bytes stays whole; a longer one becomes 34 bytes and three dots.
            if (withFlags && name.size() > 35) name = name.substr(0, 34) + "...";
            r += name;
            if (IsCdTrackMarker(m) && withFlags) {
                // The order has to match the Prot/Gen/Pre heading above.
                for (uint32_t bit : {kMarkerCopyProtection, kMarkerCopyGeneration, kMarkerPreEmphasis})
                    r += (m->ple_Flags & bit) ? "\tyes" : "\tno";
                r += std::string("\t") + MarkerIsrc(m);
            }
            if (IsEndOnly(m)) r += "\t\t\t\t\t\t ";
        }
        return r + "\r\n";
    };

    // t is the track number and i the index within it, 0 in a pause or before the first track
    // marker. lastShown tells that the row just written shows t already, so the track row under
    // its pause leaves the number blank.
    int32_t t = 1, i = 0;
    bool lastShown = false;
    int64_t sum = 0;
    // time adds s and takes off start, so the position start - s comes out as 00:00:00.
    if (flags & kTocShowPauses) {
        // The disc's first pause, from the start of the disc.
        text += row(nullptr, 1, 0, true, int64_t(start) - s);
        lastShown = true;
    }
    const int32_t limit = MarkerLimit(pi);
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        // Tested ahead of the limit, because the end marker lies at the limit and would be skipped
        // by that check.
        if (IsEndOnly(m)) {
            text += row(m, t, i + 1, false, m->ple_SourceStart);
            break;
        }
        if (m->ple_SourceStart >= limit) continue;
        if (IsCdTrackMarker(m)) {
            // A track that follows another without a listed pause opens a new number. After a
            // listed pause i is 0 and the pause row has already raised t.
            if (i != 0) {
                ++t;
                lastShown = false;
            }
            text += row(m, t, 1, !lastShown, m->ple_SourceStart);
            // Passes 0 whatever the flags say, so the sum leaves the pauses out even when the rows
            // include them.
            sum += std::max(0, GetNextTrackMarker(pi, m->ple_SourceStart, nullptr, 0) - m->ple_SourceStart);
            i = 1;
            lastShown = false;
        } else if (IsCdPauseMarker(m)) {
            // A hidden pause leaves i alone, so the next track marker still raises t. Of several
            // listed pauses in a row the first one gets a row.
            if (i == 0 || !(flags & kTocShowPauses)) continue;
            ++t;
            text += row(m, t, 0, true, PauseAt(pi, m->ple_SourceStart));
            i = 0;
            lastShown = true;
        } else if (IsCdSubIndexMarker(m) && i != 0) {
            ++i;
            text += row(m, t, i, false, m->ple_SourceStart);
            lastShown = false;
        }
    }
    text += "\r\n\r\nTotal length:\t\t" + time(GetCdEndPosition(pi)) + "\r\n";
    text += "Total length without pauses:\t" + FormatSamplesAsCdTime(sum, rate) + "\r\n";
    return text;
}

std::string TocListingRtf(const std::string& listing) {
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs18";
    // Tab stops carry over from paragraph to paragraph, so setting them once before the first line
    // serves the whole listing. They are in twips, 1440 to the inch.
    for (int tab : {300, 600, 1300, 2200, 3100, 6000, 6300, 6600, 7000}) rtf += "\\tx" + std::to_string(tab);
    rtf += " ";
    size_t from = 0;
    while (from < listing.size()) {
        size_t end = listing.find("\r\n", from);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(from, end - from);
        // rfind at position 0 matches the line's start only. The CD end row is found by its kind
        // word, because the index number in front of it varies.
        const bool underline = line.rfind(" T\t  I\t", 0) == 0 || line.find("CD End\t") != std::string::npos;
        if (underline) rtf += "\\ul ";
        // The byte must be unsigned for the 0x80 test and for the hex form, where a negative char
        // would print as eight digits. Byte E9 becomes \'e9.
        for (unsigned char c : line) {
            if (c == '\t') rtf += "\\tab ";
            else if (c == '\\' || c == '{' || c == '}') rtf += std::string("\\") + char(c);
            else if (c >= 0x80 || c < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\'%02x", c);
                rtf += hex;
            } else rtf += char(c);
        }
        if (underline) rtf += "\\ulnone ";
        rtf += "\\par\n";
        from = end + 2;
    }
    return rtf + "}\n";
}
