/*
 * Reads TOC text into a ring of elements (indexes with their pauses, sub-indexes and audio spans)
 * and writes such a ring back as text. Positions in the ring are bytes, while the text gives
 * frames or samples. ReadTocFile loads and numbers the lines; ReadToc then takes the disc lines,
 * makes one pass each for files, indexes, pauses and sub-indexes, and lets Normalise tidy the
 * result. The order of the passes matters, because indexes split the audio laid down before them
 * and a pause needs the index it leads to. Parsing faults are reported through Reader.
 */
#include "cd/TocModel.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cd/AudioImageHeader.h"
#include "cd/CdMessages.h"
#include "cd/TocArchive.h"
#include "core/UserServices.h"

// ---- the chain --------------------------------------------------------------------------------

void CdData::Unlink() {
    prev->next = next;
    next->prev = prev;
    prev = next = this;
}

// Unlinks first, so an element already in a ring can be moved, as ParsePauseLine does. where may
// be the list itself, which puts the element at the head, but must not be the element being
// inserted.
void CdData::InsertAfter(CdData* where) {
    Unlink();
    prev = where;
    next = where->next;
    where->next->prev = this;
    where->next = this;
    owner = where->owner;
}

// next is read afresh each turn, so this relies on the destructor taking the element out of the
// ring.
void CdDataList::Clear() {
    while (next != this) delete next;
}

// Moves from and what follows it, up to the end of the ring; null moves nothing. The sum is cut to
// 32 bits, so the caller has to keep delta from taking a start below zero.
void CdDataList::ShiftFrom(CdData* from, int64_t delta) {
    for (CdData* e = from; e && e != this; e = e->next) e->start = uint32_t(int64_t(e->start) + delta);
}

std::vector<CdIndex*> CdDataList::Indexes() const {
    std::vector<CdIndex*> out;
    for (CdData* e = next; e != this; e = e->next)
        if (e->kind == kCdIndexKind) out.push_back(static_cast<CdIndex*>(e));
    return out;
}

size_t CdDataList::Count() const {
    size_t n = 0;
    for (CdData* e = next; e != this; e = e->next) ++n;
    return n;
}

// Cuts the pause at p and returns the element after which a newcomer starting at p belongs: the
// previous one when p is the start, this one after a cut, null when p lies off a frame boundary or
// outside the pause.
CdData* CdIndex::SplitAt(uint32_t p) {
    if (p % kCdFrameBytes) return nullptr;
    if (p == start) return prev;
    if (p <= start || p >= IndexPoint()) return nullptr;
    auto* rest = new CdIndex;
    rest->start = p;
    rest->length = IndexPoint() - p;
    length = p - start;
    rest->InsertAfter(this);
    return this;
}

CdData* CdAudioFile::SplitAt(uint32_t p) {
    if (p == start) return prev;
    if (p <= start || p >= End()) return nullptr;
    auto* rest = new CdAudioFile;
    rest->path = path;
    rest->dataEnd = dataEnd;
    rest->dataOffset = dataOffset;
    rest->headerFound = headerFound;
    rest->msbFirst = msbFirst;
    rest->to = to;
    // rest has taken over the old value of to before it is overwritten here. A span playing
    // samples 1000 to 5000, cut 1000 samples after its start, becomes 1000 to 2000 and 2000 to
    // 5000.
    rest->from = to = from + (p - start) / kCdSampleBytes;
    rest->start = p;
    rest->length = uint32_t(End() - p);
    length = p - start;
    rest->InsertAfter(this);
    return this;
}

// ---- writing ----------------------------------------------------------------------------------

namespace {

// A quote inside is doubled, the form ParseQuotedString turns back: 5" mix is written as "5""
// mix".
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string FormatMsf(uint32_t frames) {
    // 75 frames make a second and 4500 a minute: 10000 frames give 02:13:25.
    char text[24];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

// An index with a pause gives two lines, PAUSE and INDEX. The reader takes all INDEX lines before
// the PAUSE lines, so their order in the text does not matter to it.
bool CdIndex::WriteTocLine(std::string* line) const {
    line->clear();
    if (length) *line += "PAUSE AT " + FormatMsf(start / kCdFrameBytes) + "\r\n";
    *line += "INDEX AT " + FormatMsf(IndexPoint() / kCdFrameBytes);
    if (copyProt) *line += " COPYPROT";
    if (copyGen) *line += " COPYGEN";
    if (preEmphasis) *line += " PREEMPHASIS";
    if (isrc[0]) *line += std::string(" ISRC ") + isrc;
    if (!title.empty()) *line += " " + Quoted(title);
    return true;
}

bool CdSubIndex::WriteTocLine(std::string* line) const {
    *line = "SUBINDEX AT " + FormatMsf(start / kCdFrameBytes);
    if (!title.empty()) *line += " " + Quoted(title);
    return true;
}

bool CdAudioFile::WriteTocLine(std::string* line) const {
    *line = "FILE " + Quoted(path) + " AT " + std::to_string(start / kCdSampleBytes);
    if (dataOffset && !headerFound) *line += " OFFSET " + std::to_string(dataOffset);
    const uint64_t samples = dataEnd > dataOffset ? (dataEnd - dataOffset) / kCdSampleBytes : 0;
    if (from != 0 || to != samples) *line += " FROM " + std::to_string(from) + " TO " + std::to_string(to);
    if (msbFirst) *line += " MSBFIRST";
    return true;
}

bool WriteToc(const CdDataList& list, bool withHeader, std::string* text) {
    text->clear();
    if (withHeader) *text += std::string(kTocHeaderLine) + "\r\nCOPYRIGHT POINT SOFTWARE & SYSTEMS GMBH\r\n";
    // First track 1, session mode 0, last sector 0 and empty texts are not written, so a reader
    // has to start from a list that holds these values.
    if (list.firstTrack != 1) *text += "STARTINDEX " + std::to_string(list.firstTrack) + "\r\n";
    if (list.lastSessionMode == 1) *text += "LASTSESSION FIXED\r\n";
    if (list.lastSessionMode == 2) *text += "LASTSESSION OPEN\r\n";
    if (list.lastSector) *text += "LASTSECTOR AT " + std::to_string(list.lastSector) + "\r\n";
    if (list.catalog[0]) *text += std::string("CATALOG ") + list.catalog + "\r\n";
    if (!list.title.empty()) *text += "TITLE " + Quoted(list.title) + "\r\n";
    std::string line;
    for (CdData* e = list.First(); e; e = list.After(e)) {
        if (!e->WriteTocLine(&line)) return false;
        *text += line + "\r\n";
    }
    return true;
}

// ---- reading ----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kMsgTrailing = 8104, kMsgAddressForm = 8106, kMsgAddressBig = 8108, kMsgSampleFrame = 8112,
                   kMsgFileName = 8114, kMsgOverlap = 8116, kMsgTokenMissing = 8118, kMsgPause = 8120,
                   kMsgCatalog = 8124, kMsgIsrc = 8126, kMsgQuoted = 8128, kMsgNotToc = 8132, kMsgNoIndex = 8706,
                   kMsgCannotOpen = 3022;
constexpr uint32_t kCaptionNotice = 3004, kCaptionError = 3006;
constexpr uint32_t kBad = 0xFFFFFFFFu;

// Collects message ids for the caller, when it gave a vector, and shows each in a box. ReadToc
// sets line before it parses a line; 0 stands for faults of the text as a whole.
struct Reader {
    std::vector<uint32_t>* shown;
    uint32_t line = 0;

    void Show(uint32_t id, const char* token = nullptr) {
        if (shown) shown->push_back(id);
        CdMsgArg args[2] = {CdMsgArg(line), CdMsgArg(token ? token : "")};
        const bool notice = id == kMsgOverlap || id == kMsgNotToc;
        CdMessageBox(kMbOk, notice ? kCaptionNotice : kCaptionError, id, 1, args, 2);
    }
    void ShowText(uint32_t id, const char* text) {
        if (shown) shown->push_back(id);
        CdMsgArg args[2] = {CdMsgArg(line), CdMsgArg(text)};
        // kMsgCannotOpen is given the file name alone, hence the shift past the line number.
        CdMessageBox(kMbOk, id == kMsgOverlap ? kCaptionNotice : kCaptionError, id, 1,
                     id == kMsgCannotOpen ? args + 1 : args, id == kMsgCannotOpen ? 1 : 2);
    }
};

struct Cursor {
    const char* p;
    void Blanks() {
        while (*p == ' ' || *p == '\t') ++p;
    }
    bool AtEnd() {
        Blanks();
        return *p == 0 || *p == ';';
    }
};

// Compares without regard to case and asks for no word end, so a keyword that begins with another
// has to be tried first: FILE would match FILENAME and leave NAME to be read as the file. On a
// mismatch the cursor has moved over blanks at most.
bool MatchTocKeyword(Cursor* c, const char* keyword) {
    c->Blanks();
    const size_t n = std::strlen(keyword);
    if (strncasecmp(c->p, keyword, n) != 0) return false;
    c->p += n;
    c->Blanks();
    return true;
}

// Digits into *value; 0 ok, else the message id.
uint32_t Digits(Cursor* c, uint64_t limit, uint32_t* value) {
    if (!std::isdigit(uint8_t(*c->p))) return kMsgAddressForm;
    uint64_t v = 0;
    while (std::isdigit(uint8_t(*c->p))) {
        v = v * 10 + uint64_t(*c->p++ - '0');
        // Tested after each digit, so v stays far below the 64-bit range however long the number
        // is. The remaining digits are skipped.
        if (v > limit) {
            while (std::isdigit(uint8_t(*c->p))) ++c->p;
            return kMsgAddressBig;
        }
    }
    *value = uint32_t(v);
    return 0;
}

// Frames (or samples when asked) of a plain number or MM:SS:FF; kBad after the message. A value
// whose bytes would not fit 32 bits is too big.
uint32_t ParseCdAddress(Cursor* c, bool samples, Reader* r) {
    c->Blanks();
    uint32_t a = 0;
    // The largest address whose byte position still fits 32 bits, which lets callers multiply
    // without a further test.
    const uint64_t maxPlain = samples ? 0xFFFFFFFFull / kCdSampleBytes : 0xFFFFFFFFull / kCdFrameBytes;
    if (uint32_t e = Digits(c, 0xFFFFFFFFull, &a)) return r->Show(e), kBad;
    c->Blanks();
    if (*c->p != ':') {
        if (std::isdigit(uint8_t(*c->p))) return r->Show(kMsgAddressForm), kBad;
        if (a > maxPlain) return r->Show(kMsgAddressBig), kBad;
        return a;
    }
    if (a > 65535) return r->Show(kMsgAddressBig), kBad;
    ++c->p;
    c->Blanks();
    uint32_t s = 0, f = 0;
    if (uint32_t e = Digits(c, 0xFFFFFFFFull, &s)) return r->Show(e), kBad;
    c->Blanks();
    if (*c->p != ':') return r->Show(kMsgAddressForm), kBad;
    if (s > 59) return r->Show(kMsgAddressBig), kBad;
    ++c->p;
    c->Blanks();
    if (uint32_t e = Digits(c, 0xFFFFFFFFull, &f)) return r->Show(e), kBad;
    c->Blanks();
    if (*c->p == ':' || std::isdigit(uint8_t(*c->p))) return r->Show(kMsgAddressForm), kBad;
    if (f > 74) return r->Show(kMsgAddressBig), kBad;
    // 00:02:00 gives 2 * 75 = 150 frames, or 150 * 588 = 88200 samples.
    const uint64_t frames = uint64_t(a) * 4500 + s * 75 + f;
    const uint64_t value = samples ? frames * 588 : frames;
    if (value > maxPlain) return r->Show(kMsgAddressBig), kBad;
    return uint32_t(value);
}

uint32_t ParseTocNumber(Cursor* c, Reader* r) {
    c->Blanks();
    uint32_t v = 0;
    if (uint32_t e = Digits(c, 0xFFFFFFFFull, &v)) return r->Show(e), kBad;
    c->Blanks();
    return v;
}

// 1 text read, 0 none there (cursor kept), -1 unterminated (after 8128).
int ParseQuotedString(Cursor* c, std::string* out, Reader* r) {
    c->Blanks();
    out->clear();
    if (*c->p != '"') return 0;
    // The cursor moves on only when the closing quote is found; a doubled quote inside gives one
    // quote.
    const char* q = c->p + 1;
    for (;;) {
        if (*q == 0) {
            r->Show(kMsgQuoted);
            return -1;
        }
        if (*q == '"') {
            if (q[1] == '"') {
                out->push_back('"');
                q += 2;
                continue;
            }
            break;
        }
        out->push_back(*q++);
    }
    c->p = q + 1;
    c->Blanks();
    return 1;
}

// A name without quotes ends at the first blank, so one that holds blanks has to be quoted. False
// for an empty or unterminated name.
bool ParseTocFileName(Cursor* c, std::string* out, Reader* r) {
    c->Blanks();
    if (*c->p == '"') return ParseQuotedString(c, out, r) == 1 && !out->empty();
    out->clear();
    while (*c->p && *c->p != ' ' && out->size() < 511) out->push_back(*c->p++);
    c->Blanks();
    return !out->empty();
}

bool IsrcForm(const char* s) {
    for (int i = 0; i < 12; ++i) {
        const uint8_t ch = uint8_t(s[i]);
        if (i < 5 ? !(std::isdigit(ch) || (ch >= 'A' && ch <= 'Z')) : !std::isdigit(ch)) return false;
    }
    return true;
}

// Where a point element at byte position p goes: the element to insert after, null on failure.
CdData* PointPlace(CdDataList* list, uint32_t p) {
    // Finds the last element that starts at or before p. If p lies inside it, it is split; if p is
    // its very start, the newcomer goes in front, so that an index precedes the audio it points
    // at; otherwise the newcomer follows it. When no element starts that early, the list itself is
    // returned, meaning the head.
    CdData* e = list->prev;
    while (e != list && p < e->start) e = e->prev;
    if (e == list) return e;
    if (e->start < p && p < e->End()) return e->SplitAt(p);
    if (e->start == p) return e->prev;
    return e;
}

// The new span enters the list only at the end; until then fail deletes it. On the fly the file is
// not opened: TO is then required and dataEnd follows from it.
bool ParseFileLine(CdDataList* list, Cursor c, const TocReadOptions& o, Reader* r) {
    if (!MatchTocKeyword(&c, "FILENAME")) MatchTocKeyword(&c, "FILE");
    auto* f = new CdAudioFile;
    auto fail = [&] { delete f; return false; };
    if (!ParseTocFileName(&c, &f->path, r)) return r->Show(kMsgFileName, "FILE"), fail();
    if (!o.onTheFly) {
        AudioImageHeader h;
        FILE* probe = std::fopen(f->path.c_str(), "rb");
        if (!probe) return r->ShowText(kMsgCannotOpen, f->path.c_str()), fail();
        std::fclose(probe);
        if (!ReadAudioImageHeader(f->path.c_str(), &h)) return fail();
        f->dataOffset = h.dataOffset;
        f->dataEnd = h.dataOffset + h.dataSize;
        f->headerFound = h.headerFound;
        f->msbFirst = h.bigEndian;
        const uint64_t samples = h.dataSize / kCdSampleBytes;
        if (samples > 0xFFFFFFFFull / kCdSampleBytes) return r->Show(kMsgSampleFrame, "TO"), fail();
        f->to = uint32_t(samples);
    }
    bool append = true;
    uint64_t at = 0;
    if (MatchTocKeyword(&c, "AT")) {
        const uint32_t a = ParseCdAddress(&c, true, r);
        if (a == kBad) return fail();
        at = uint64_t(a) * kCdSampleBytes;
        append = false;
    }
    if (MatchTocKeyword(&c, "OFFSET")) {
        const uint32_t n = ParseTocNumber(&c, r);
        if (n == kBad) return fail();
        if (!f->headerFound && !o.onTheFly) {
            // The offset moves the start of a raw file's data.
            if (n > f->dataEnd) return r->Show(kMsgSampleFrame, "OFFSET"), fail();
            f->to = uint32_t((f->dataEnd - n) / kCdSampleBytes);
        }
        f->dataOffset = n;
    }
    if (MatchTocKeyword(&c, "FROM")) {
        const uint32_t a = ParseCdAddress(&c, true, r);
        if (a == kBad) return fail();
        if (!o.onTheFly && a > f->to) return r->Show(kMsgSampleFrame, "FROM"), fail();
        f->from = a;
    }
    if (MatchTocKeyword(&c, "TO")) {
        const uint32_t a = ParseCdAddress(&c, true, r);
        if (a == kBad) return fail();
        // The file's size is not known on the fly, so the end of the data is taken from TO.
        if (o.onTheFly) f->dataEnd = f->dataOffset + uint64_t(a) * kCdSampleBytes;
        if (a < f->from || uint64_t(a) * kCdSampleBytes + f->dataOffset > f->dataEnd)
            return r->Show(kMsgSampleFrame, "TO"), fail();
        f->to = a;
    } else if (o.onTheFly) {
        return r->Show(kMsgTokenMissing, "TO"), fail();
    }
    if (MatchTocKeyword(&c, "MSBFIRST")) f->msbFirst = true;
    if (!c.AtEnd()) return r->Show(kMsgTrailing), fail();
    if (f->to < f->from) return r->Show(kMsgSampleFrame, "TO"), fail();
    uint64_t len = uint64_t(f->to - f->from) * kCdSampleBytes;

    CdData* e = list->prev;
    if (append) {
        at = e == list ? 0 : e->End();
    } else {
        while (e != list && at < e->start) e = e->prev;
    }
    if (at + len > 0xFFFFFFFFull) return r->Show(kMsgAddressBig), fail();
    CdData* succ = e->next;
    // The element already there wins and the newcomer loses its tail: 1000 samples placed at
    // sample 0, before a span at 600, are cut to 600. This is a notice; the line still counts.
    if (succ != list && succ->start < at + len) {
        r->ShowText(kMsgOverlap, f->path.c_str());
        len = succ->start > at ? succ->start - at : 0;
        f->to = f->from + uint32_t(len / kCdSampleBytes);
    }
    if (e != list && at < e->End()) {
        r->ShowText(kMsgOverlap, f->path.c_str());
        // Here the newcomer loses its head. Placed at sample 400 with 300 samples from 0, behind a
        // span ending at 500, it drops 100 samples and plays 100 to 300 from position 500. When
        // wholly covered it stays in the list with length zero.
        const uint64_t d = e->End() - at;
        if (d < len) {
            f->from += uint32_t(d / kCdSampleBytes);
            len -= d;
        } else {
            len = 0;
            f->from = f->to = 0;
        }
        at += d;
    }
    f->start = uint32_t(at);
    f->length = uint32_t(len);
    f->InsertAfter(e);
    return true;
}

bool ParseIndexLine(CdDataList* list, Cursor c, Reader* r) {
    MatchTocKeyword(&c, "INDEX");
    if (!MatchTocKeyword(&c, "AT")) return r->Show(kMsgTokenMissing, "AT"), false;
    const uint32_t frames = ParseCdAddress(&c, false, r);
    if (frames == kBad) return false;
    auto* x = new CdIndex;
    x->start = frames * kCdFrameBytes;
    // The attributes may stand in any order; the loop ends at the first thing that is none of
    // them.
    for (;;) {
        if (MatchTocKeyword(&c, "COPYPROT")) { x->copyProt = true; continue; }
        if (MatchTocKeyword(&c, "COPYGEN")) { x->copyGen = true; continue; }
        if (MatchTocKeyword(&c, "PREEMPHASIS")) { x->preEmphasis = true; continue; }
        if (MatchTocKeyword(&c, "ISRC")) {
            const char* run = c.p;
            while (std::isdigit(uint8_t(*c.p)) || (*c.p >= 'A' && *c.p <= 'Z')) ++c.p;
            const size_t n = size_t(c.p - run);
            c.Blanks();
            // A malformed ISRC is reported and left out, but does not fail the line.
            if (n == 12 && IsrcForm(run)) std::memcpy(x->isrc, run, 12), x->isrc[12] = 0;
            else r->Show(kMsgIsrc);
            continue;
        }
        std::string title;
        const int q = ParseQuotedString(&c, &title, r);
        if (q < 0) { delete x; return false; }
        if (q > 0) { if (!title.empty()) x->title = title; continue; }
        break;
    }
    if (!c.AtEnd()) { r->Show(kMsgTrailing); delete x; return false; }
    CdData* e = PointPlace(list, x->start);
    if (!e) { r->Show(kMsgAddressForm); delete x; return false; }
    x->InsertAfter(e);
    return true;
}

// A pause has no element of its own: it becomes the stretch between start and index point of the
// next index behind it. fail adds the pause message to the more exact one that may have been shown
// before it.
bool ParsePauseLine(CdDataList* list, Cursor c, Reader* r) {
    MatchTocKeyword(&c, "PAUSE");
    auto fail = [&] { r->Show(kMsgPause, "PAUSE"); return false; };
    if (!MatchTocKeyword(&c, "AT")) return r->Show(kMsgTokenMissing, "AT"), fail();
    const uint32_t frames = ParseCdAddress(&c, false, r);
    if (frames == kBad) return fail();
    if (!c.AtEnd()) return r->Show(kMsgTrailing), fail();
    const uint32_t p = frames * kCdFrameBytes;
    CdData* e = list->prev;
    while (e != list && p < e->start) e = e->prev;
    if (e != list) {
        // Inside a pause (the spans of its audio follow the index): no effect.
        for (CdData* w = e; w != list; w = w->prev)
            if (w->kind == kCdIndexKind) {
                if (w->start < p && p < w->End()) return true;
                break;
            }
        // Afterwards e is an element in front of p, so the search below begins with what starts at
        // p or later.
        if (e->start < p && p < e->End()) {
            e = e->SplitAt(p);
            if (!e) return fail();
        } else if (e->start == p) {
            e = e->prev;
        }
    }
    CdData* firstSpan = nullptr;
    CdIndex* target = nullptr;
    // Looks for the index the pause leads to, noting the first audio span on the way. Sub-indexes
    // in between would fall inside the pause and are deleted, which is why n is saved first.
    for (CdData* w = e->next; w != list;) {
        CdData* n = w->next;
        if (w->kind == kCdAudioFileKind) {
            if (!firstSpan) firstSpan = w;
        } else if (w->kind == kCdSubIndexKind) {
            delete w;
        } else if (w->kind == kCdIndexKind) {
            target = static_cast<CdIndex*>(w);
            break;
        }
        w = n;
    }
    if (!target) return fail();
    // The index point stays put while start moves: INDEX AT 00:04:00 with PAUSE AT 00:02:00 goes
    // from start 300, length 0 to start 150, length 150, in frames.
    const uint32_t point = target->IndexPoint();
    if (p > point) return fail();
    target->start = p;
    target->length = point - p;
    // Audio lying in the pause now starts at or after the index, so the index moves in front of it
    // to keep the ring ordered by start.
    if (firstSpan) {
        target->audioInPause = true;
        target->InsertAfter(firstSpan->prev);
    }
    return true;
}

bool ParseSubIndexLine(CdDataList* list, Cursor c, Reader* r) {
    if (!MatchTocKeyword(&c, "SUBINDEX")) MatchTocKeyword(&c, "SUB-INDEX");
    if (!MatchTocKeyword(&c, "AT")) return r->Show(kMsgTokenMissing, "AT"), false;
    const uint32_t frames = ParseCdAddress(&c, false, r);
    if (frames == kBad) return false;
    std::string title;
    if (ParseQuotedString(&c, &title, r) < 0) return false;
    if (!c.AtEnd()) return r->Show(kMsgTrailing), false;
    auto* s = new CdSubIndex;
    s->start = frames * kCdFrameBytes;
    s->title = title;
    // Inside a pause without audio this splits the index in two; Normalise later removes the
    // sub-index and joins the halves.
    CdData* e = PointPlace(list, s->start);
    if (!e) { delete s; return r->Show(kMsgAddressForm), false; }
    s->InsertAfter(e);
    return true;
}

CdIndex* IndexBefore(CdDataList* list, CdData* e) {
    for (CdData* w = e->prev; w != list; w = w->prev)
        if (w->kind == kCdIndexKind) return static_cast<CdIndex*>(w);
    return nullptr;
}

// Settles each element before going on. After a deletion the walk stays put or steps back one,
// because the changed neighbours may now call for another change.
bool Normalise(CdDataList* list, Reader* r) {
    CdData* e = list->First();
    while (e) {
        CdData* n = list->After(e);
        CdData* back = e->prev == list ? nullptr : e->prev;
        if (e->kind == kCdIndexKind) {
            auto* x = static_cast<CdIndex*>(e);
            // An index with nothing behind it is dropped; back is then looked at again, as it may
            // now be a last index as well.
            if (!n) {
                delete e;
                e = back;
                continue;
            }
            if (n->kind == kCdIndexKind && n->start == x->IndexPoint()) {
                // Joins an index whose pause begins right at this index point; x keeps its own
                // title and flags. This also mends a split: a pause of frames 150 to 300 cut at
                // 200 has lengths 50 and 100, together 150 again.
                x->length += n->length;
                delete n;
                continue;
            }
        } else if (e->kind == kCdSubIndexKind) {
            CdIndex* before = IndexBefore(list, e);
            // At the index point or inside the pause before it (rule 3 taken over the whole pause).
            const bool atPoint = before && e->start <= before->IndexPoint();
            const bool atNextIndex = n && n->kind == kCdIndexKind && n->start == e->start;
            if (atPoint || atNextIndex) {
                delete e;
                e = back ? back : list->First();
                continue;
            }
            // Of two sub-indexes at one position the first stays, with its own title.
            if (n && n->kind == kCdSubIndexKind && n->start == e->start) {
                e->length += n->length;
                delete n;
                continue;
            }
        }
        e = n;
    }
    CdData* first = list->First();
    if (!first) return r->Show(kMsgNoIndex), false;
    // A text with files but no index gets one at the front, on the frame at or before the first
    // element's start.
    if (list->Indexes().empty()) {
        auto* x = new CdIndex;
        x->start = first->start / kCdFrameBytes * kCdFrameBytes;
        x->InsertAfter(list);
        first = x;
    } else if (first->kind != kCdIndexKind) {
        return r->Show(kMsgNoIndex), false;
    }
    // The first pause is stretched back to position 0 with its index point unchanged, so length
    // has to grow before start is cleared: start 150 frames and length 0 become 0 and 150.
    first->length += first->start;
    first->start = 0;
    return true;
}

bool Matches(const std::string& line, const char* keyword) {
    return strncasecmp(line.c_str(), keyword, std::strlen(keyword)) == 0;
}

}  // namespace

// The list is filled as lines are parsed and is not cleared on failure, so after false the caller
// finds whatever was read up to then. Used lines are removed at the end of each pass; a line that
// no pass knows stays in lines and raises no error.
bool ReadToc(CdDataList* list, TocLineList* lines, const TocReadOptions& o, std::vector<uint32_t>* shown) {
    Reader r{shown};
    auto failed = [&] {
        r.Show(kMsgNotToc);
        return false;
    };
    bool header = false, titleDone = false;
    // Disc lines and header lines.
    std::vector<uint32_t> done;
    uint32_t number = 0;
    for (const std::string* l = lines->First(&number); l; l = lines->Next(&number)) {
        r.line = number;
        Cursor c{l->c_str()};
        bool used = true;
        if (Matches(*l, kTocHeaderLine) || Matches(*l, "COPYRIGHT POINT SOFTWARE & SYSTEMS GMBH")) {
            header = true;
        } else if (MatchTocKeyword(&c, "STARTINDEX")) {
            const uint32_t v = ParseTocNumber(&c, &r);
            if (v == kBad) return failed();
            if (v > 0xFFFF) return r.Show(kMsgAddressBig), failed();
            if (!c.AtEnd()) return r.Show(kMsgTrailing), failed();
            list->firstTrack = uint16_t(v);
        } else if (MatchTocKeyword(&c, "CATALOG")) {
            const char* d = c.p;
            while (std::isdigit(uint8_t(*c.p))) ++c.p;
            const size_t n = size_t(c.p - d);
            if (n == 0 || n > 13) return r.Show(kMsgCatalog), failed();
            if (!c.AtEnd()) return r.Show(kMsgTrailing), failed();
            // Right-aligned with zeros in front: 12345 becomes 0000000012345.
            std::memset(list->catalog, '0', 13);
            std::memcpy(list->catalog + 13 - n, d, n);
            list->catalog[13] = 0;
        } else if (MatchTocKeyword(&c, "LASTSESSION")) {
            if (MatchTocKeyword(&c, "OPEN")) list->lastSessionMode = 2;
            else if (MatchTocKeyword(&c, "FIXED")) list->lastSessionMode = 1;
            else if (MatchTocKeyword(&c, "FINALISED")) list->lastSessionMode = 0;
            else return r.Show(kMsgTrailing), failed();
            if (!c.AtEnd()) return r.Show(kMsgTrailing), failed();
        } else if (MatchTocKeyword(&c, "LASTSECTOR")) {
            if (!MatchTocKeyword(&c, "AT")) return r.Show(kMsgTokenMissing, "AT"), failed();
            const uint32_t v = ParseCdAddress(&c, false, &r);
            if (v == kBad) return failed();
            if (!c.AtEnd()) return r.Show(kMsgTrailing), failed();
            list->lastSector = v;
        } else if (MatchTocKeyword(&c, "TITLE")) {
            // An unusable title is left out; the lines after it still count.
            std::string t;
            if (!titleDone && ParseQuotedString(&c, &t, &r) == 1 && !t.empty()) {
                list->title = t;
                titleDone = true;
            }
        } else {
            used = false;
        }
        if (used) done.push_back(number);
    }
    // Removed after the loop, as l and c point into the stored strings.
    for (uint32_t d : done) lines->Remove(d);
    if (o.headerRequired && !header) {
        r.line = 0;
        return failed();
    }
    struct Pass {
        const char* keywords[2];
        int kind;
    };
    const Pass passes[] = {{{"FILENAME", "FILE"}, 0}, {{"INDEX", nullptr}, 1}, {{"PAUSE", nullptr}, 2},
                           {{"SUBINDEX", "SUB-INDEX"}, 3}};
    for (const Pass& pass : passes) {
        done.clear();
        for (const std::string* l = lines->First(&number); l; l = lines->Next(&number)) {
            Cursor probe{l->c_str()};
            if (!MatchTocKeyword(&probe, pass.keywords[0]) && !(pass.keywords[1] && MatchTocKeyword(&probe, pass.keywords[1])))
                continue;
            r.line = number;
            const Cursor c{l->c_str()};
            bool ok = false;
            switch (pass.kind) {
            case 0: ok = ParseFileLine(list, c, o, &r); break;
            case 1: ok = ParseIndexLine(list, c, &r); break;
            case 2: ok = ParsePauseLine(list, c, &r); break;
            default: ok = ParseSubIndexLine(list, c, &r); break;
            }
            if (!ok) return failed();
            done.push_back(number);
        }
        for (uint32_t d : done) lines->Remove(d);
    }
    r.line = 0;
    if (!Normalise(list, &r)) return failed();
    return true;
}

// A failed load is shown here directly, without Reader, as there is no line to name. An unreadable
// file and bytes that are no TOC text give the same message.
bool ReadTocFile(CdDataList* list, const char* path, const TocReadOptions& options, std::vector<uint32_t>* shown) {
    TocArchive archive;
    if (!archive.LoadFile(path)) {
        if (shown) shown->push_back(kMsgCannotOpen);
        const CdMsgArg arg(path);
        CdMessageBox(kMbOk, kCaptionError, kMsgCannotOpen, 1, &arg, 1);
        return false;
    }
    TocLineList lines;
    lines.ReadAll(archive);
    return ReadToc(list, &lines, options, shown);
}
