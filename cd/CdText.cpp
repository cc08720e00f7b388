#include "cd/CdText.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cd/CdMarkers.h"
#include "cd/CdTextPacks.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/TextCopy.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/base/ByteScan.h"
#include "platform/base/Ini.h"
#include "platform/base/Untraced.h"

namespace {

constexpr MemType kTrackRecordType = 1, kDiscRecordType = 7;

PlayListEntry* Entry(ListNode* n) { return FromNode<PlayListEntry>(n); }

struct Key {
    const char* name;
    int32_t offset;
};
const Key kTextKeys[] = {{"Performer", kCdtPerformer}, {"SongWriter", kCdtSongWriter}, {"Composer", kCdtComposer},
                         {"Arranger", kCdtArranger},   {"Messages", kCdtMessage},      {"Closed", kCdtClosed},
                         {"UPCEAN", kCdtCode}};

// A section's keys in the order a save writes them: the title, the texts, the genre, and for
// the disc the two texts only it has. All are read at once (each found on the line after the
// last), the title kept for the caller.
enum : size_t {
    kTitleKey = 0,
    kFirstTextKey = 1,
    kGenreKey = kFirstTextKey + std::size(kTextKeys),
    kDiscIdKey,
    kSuppGenreKey,
    kSectionKeys
};
constexpr size_t kTrackKeys = kDiscIdKey;

// Measured once: every read and write of a section takes them.
const std::string_view* SectionKeyNames() {
    static const struct Names {
        std::string_view names[kSectionKeys];
        Names() {
            names[kTitleKey] = "TrackTitle";
            for (size_t i = 0; i < std::size(kTextKeys); ++i) names[kFirstTextKey + i] = kTextKeys[i].name;
            names[kGenreKey] = "GenreCode";
            names[kDiscIdKey] = "DiscID";
            names[kSuppGenreKey] = "SuppGenre";
        }
    } n;
    return n.names;
}

// "Track<n>" into a buffer of 24 bytes, as "Track%d" prints it: every read and write of a file
// names a section for each track.
const char* TrackSection(char (&section)[24], int32_t n) {
    std::memcpy(section, "Track", 5);
    *std::to_chars(section + 5, section + sizeof section - 1, n).ptr = 0;
    return section;
}

struct SectionRead {
    uint8_t* record;
    char title[kCdtTextField];
};

// The length of a text of the file as one line, of at most room bytes: a carriage return or
// line feed (which the file form cannot hold inside a value) ends it, so what is read is saved
// and read again the same, and so does a zero. A missing key reads as "". Eight bytes at a
// time and untraced: the cut was a library call, whose compares no fuzzer saw either.
[[gnu::noinline]] KOR_UNTRACED size_t LineLength(const char* value, size_t size, size_t room) {
    return value ? plat::FirstOfBytes(value, std::min(size, room), '\r', '\n', 0) : 0;
}

// The text of a value (LineLength's) into a buffer of textSize bytes, ended by a zero.
void TextOf(const char* value, size_t size, char* text, int32_t textSize) {
    const size_t n = LineLength(value, size, size_t(textSize - 1));
    if (n) std::memcpy(text, value, n);
    text[n] = 0;
}

void UseSectionKey(void* context, size_t i, const char* value, size_t size) {
    SectionRead& r = *static_cast<SectionRead*>(context);
    if (i == kTitleKey) return TextOf(value, size, r.title, kCdtTextField);
    if (i == kGenreKey) {
        int32_t code = 0;
        if (!value || !plat::ParseIniInt(value, size, &code)) code = 0;
        const int32_t genre = ValidCdTextGenre(code);
        std::memcpy(r.record + kCdtGenre, &genre, 4);
        return;
    }
    const int32_t offset = i == kDiscIdKey ? kCdtDiscId : i == kSuppGenreKey ? kCdtSuppGenre : kTextKeys[i - kFirstTextKey].offset;
    // Straight into the field, as SetCdTextField puts TextOf's text there.
    const size_t fieldSize = size_t(CdTextFieldSize(offset));
    const size_t n = LineLength(value, size, fieldSize - 1);
    uint8_t* field = r.record + offset;
    if (n) std::memcpy(field, value, n);
    std::memset(field + n, 0, fieldSize - n);
}

// The record's keys of the section (the disc's two more when disc), *title set to its title.
void ReadSection(const plat::IniSection& keys, uint8_t* record, bool disc, SectionRead* read) {
    read->record = record;
    keys.GetMany(SectionKeyNames(), disc ? size_t(kSectionKeys) : kTrackKeys, UseSectionKey, read);
}

// The field's text as CdTextField gives it, into text (of the field's size).
std::string_view FieldText(const uint8_t* record, int32_t offset, char* text) {
    const size_t n = strnlen(reinterpret_cast<const char*>(record + offset), size_t(CdTextFieldSize(offset) - 1));
    std::memcpy(text, record + offset, n);
    text[n] = 0;
    return {text, n};
}

bool WriteSection(const plat::IniSection& keys, const char* title, const uint8_t* record, bool disc) {
    char texts[std::size(kTextKeys) + 2][kCdtMessageField];
    std::string_view values[kSectionKeys];
    values[kTitleKey] = title ? std::string_view(title) : std::string_view();
    for (size_t i = 0; i < std::size(kTextKeys); ++i) values[kFirstTextKey + i] = FieldText(record, kTextKeys[i].offset, texts[i]);
    int32_t genre = 0;
    std::memcpy(&genre, record + kCdtGenre, 4);
    char genreText[16];
    char* const genreEnd = std::to_chars(genreText, genreText + sizeof genreText - 1, ValidCdTextGenre(genre)).ptr;
    *genreEnd = 0;
    values[kGenreKey] = std::string_view(genreText, size_t(genreEnd - genreText));
    if (disc) {
        values[kDiscIdKey] = FieldText(record, kCdtDiscId, texts[std::size(kTextKeys)]);
        values[kSuppGenreKey] = FieldText(record, kCdtSuppGenre, texts[std::size(kTextKeys) + 1]);
    }
    return keys.WriteMany(SectionKeyNames(), values, disc ? size_t(kSectionKeys) : kTrackKeys);
}

}  // namespace

int32_t CdTextFieldSize(int32_t offset) {
    switch (offset) {
        case kCdtMessage: return kCdtMessageField;
        case kCdtClosed:
        case kCdtCode: return kCdtShortField;
        default: return kCdtTextField;
    }
}

std::string CdTextField(const uint8_t* record, int32_t offset) {
    if (!record) return {};
    // Records read from project files may lack the terminator: the field's size ends the text.
    const char* s = reinterpret_cast<const char*>(record + offset);
    return std::string(s, strnlen(s, size_t(CdTextFieldSize(offset) - 1)));
}

void SetCdTextField(uint8_t* record, int32_t offset, const char* text) {
    if (!record) return;
    const int32_t size = CdTextFieldSize(offset);
    std::memset(record + offset, 0, size_t(size));
    if (text) std::memcpy(record + offset, text, strnlen(text, size_t(size - 1)));
}

uint8_t* EnsureDiscCdText(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (!pi->pi_CdData) {
        pi->pi_CdData = static_cast<uint8_t*>(MyGlobalAlloc(kCdtDiscRecordBytes, kDiscRecordType));
        if (pi->pi_CdData) std::memset(pi->pi_CdData, 0, kCdtDiscRecordBytes);
    }
    return pi->pi_CdData;
}

uint8_t* EnsureTrackCdText(PlayListEntry* m) {
    if (!m) return nullptr;
    if (!m->ple_CdText) {
        m->ple_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdtTrackRecordBytes, kTrackRecordType));
        if (m->ple_CdText) std::memset(m->ple_CdText, 0, kCdtTrackRecordBytes);
    }
    return m->ple_CdText;
}

std::string CdDiscTitle(const ProjektInfo* pi) { return CdTextField(pi ? pi->pi_CdData : nullptr, kCdtTitle); }

std::string CdCatalog(const ProjektInfo* pi) { return CdTextField(pi ? pi->pi_CdData : nullptr, kCdtCode); }

int32_t FirstCdTrackNumber(const ProjektInfo* pi) {
    int32_t first = 0;
    if (pi && pi->pi_CdData) std::memcpy(&first, pi->pi_CdData + kCdtTrackNumber, sizeof first);
    return first >= 1 && first <= 99 ? first : 1;
}

int32_t SetCdDiscOptions(ProjektInfo* pi, const char* title, const char* catalog, int32_t firstTrack) {
    uint8_t* disc = EnsureDiscCdText(pi);
    if (!disc) return 0;
    char text[kCdtTextField];
    std::snprintf(text, sizeof text, "%.127s", title ? title : "");
    SetCdTextField(disc, kCdtTitle, text);
    std::snprintf(text, sizeof text, "%.13s", catalog ? catalog : "");
    SetCdTextField(disc, kCdtCode, text);
    const int32_t first = firstTrack > 1 && firstTrack <= 99 ? firstTrack : 0;
    std::memcpy(disc + kCdtTrackNumber, &first, sizeof first);
    return 1;
}

int32_t ValidCdTextGenre(int32_t code) {
    int32_t c = 0;
    for (int32_t i = 0; GetCdTextGenre(i, &c, nullptr); ++i)
        if (c == code) return code;
    return 0;
}

PlayListEntry* FindCdTrackByNumber(ProjektInfo* pi, int32_t t) {
    if (!pi) return nullptr;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (IsCdTrackMarker(Entry(n)) && Entry(n)->ple_Group == t) return Entry(n);
    return nullptr;
}

PlayListEntry* NthCdTrackMarker(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 1) return nullptr;
    int32_t k = 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (IsCdTrackMarker(Entry(n)) && ++k == index) return Entry(n);
    return nullptr;
}

int32_t LoadCdtFile(ProjektInfo* pi, const char* path) {
    // There and not a folder, from one look at the entry (the hold takes one more).
    uint32_t attributes = 0;
    if (!pi || !path || !plat::GetFileAttributes(path, &attributes) || (attributes & plat::kAttrDirectory)) return 0;
    uint8_t* disc = EnsureDiscCdText(pi);
    if (!disc) return 0;
    const plat::IniHold hold(path);  // the file found once for all its keys
    const bool titled = CdDiscTitle(pi)[0] != 0;
    SectionRead read;
    ReadSection(plat::IniSection(path, "Track0"), disc, true, &read);
    if (!titled) SetCdTextField(disc, kCdtTitle, read.title);
    int32_t n = 0;
    for (ListNode* node = ListFirst(&pi->pi_MarkerList); node; node = ListNext(node)) {
        PlayListEntry* m = Entry(node);
        if (!IsCdTrackMarker(m)) continue;
        char section[24];  // "Track" and any int32
        TrackSection(section, ++n);
        uint8_t* record = EnsureTrackCdText(m);
        if (!record) continue;
        ReadSection(plat::IniSection(path, section), record, false, &read);
        m->ple_Name[sizeof m->ple_Name - 1] = 0;
        if (!m->ple_Name[0]) CopyText(m->ple_Name, sizeof m->ple_Name, read.title);
    }
    return 1;
}

int32_t SaveCdtFile(ProjektInfo* pi, const char* path) {
    if (!pi || !path || !*path) return 0;
    uint8_t* disc = EnsureDiscCdText(pi);
    if (!disc) return 0;
    // Written beside and renamed over, so a failed write keeps the old file.
    const std::string temp = std::string(path) + ".new";
    plat::DeleteFile(temp.c_str());
    plat::IniHoldWrites(temp.c_str(), true);
    bool ok = WriteSection(plat::IniSection(temp.c_str(), "Track0"), CdDiscTitle(pi).c_str(), disc, true);
    int32_t n = 0;
    for (ListNode* node = ListFirst(&pi->pi_MarkerList); node; node = ListNext(node)) {
        PlayListEntry* m = Entry(node);
        if (!IsCdTrackMarker(m)) continue;
        char section[24];  // "Track" and any int32
        TrackSection(section, ++n);
        uint8_t* record = EnsureTrackCdText(m);
        m->ple_Name[sizeof m->ple_Name - 1] = 0;
        static const uint8_t kZero[kCdtTrackRecordBytes] = {};
        ok = WriteSection(plat::IniSection(temp.c_str(), section), m->ple_Name, record ? record : kZero, false) && ok;
    }
    ok = plat::IniHoldWrites(temp.c_str(), false) && ok;
    if (ok) {
        plat::DeleteFile(path);
        ok = plat::RenameFile(temp.c_str(), path);
    }
    if (!ok) plat::DeleteFile(temp.c_str());
    return ok ? 1 : 0;
}

int32_t OtherTrackHasCdText(ProjektInfo* pi, int32_t page) {
    if (!pi) return 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        if (!IsCdTrackMarker(m) || !m->ple_CdText) continue;
        int32_t t = 0;
        std::memcpy(&t, m->ple_CdText + kCdtTrackNumber, 4);
        if (t != page) return 1;
    }
    return 0;
}

int32_t CopyCdTextToAllTracks(ProjektInfo* pi, int32_t page) {
    if (!pi) return 0;
    const uint8_t* from = page == 0 ? pi->pi_CdData : nullptr;
    if (page > 0)
        if (PlayListEntry* m = FindCdTrackByNumber(pi, page)) from = m->ple_CdText;
    static const int32_t kCopied[] = {kCdtPerformer, kCdtSongWriter, kCdtComposer,
                                      kCdtArranger,  kCdtMessage,    kCdtClosed};
    uint8_t source[kCdtTrackRecordBytes] = {};
    if (from) std::memcpy(source, from, kCdtTrackRecordBytes);
    int32_t count = 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = Entry(n);
        if (!IsCdTrackMarker(m) || m->ple_Group == page) continue;
        uint8_t* record = EnsureTrackCdText(m);
        if (!record) continue;
        for (int32_t offset : kCopied) SetCdTextField(record, offset, CdTextField(source, offset).c_str());
        const int32_t t = m->ple_Group;
        std::memcpy(record + kCdtTrackNumber, &t, 4);
        ++count;
    }
    return count;
}

namespace {

// The texts of one block, held while it is encoded (the block keeps pointers into them).
struct CdTextInput {
    CdTextBlock block{};
    std::vector<std::string> texts;
    const char* Keep(const std::string& utf8) {
        char latin[kCdtMessageField];
        CdTextLatin1(utf8.c_str(), latin, int32_t(sizeof latin));
        texts.emplace_back(latin);
        return texts.back().c_str();
    }
    // Performer, songwriter, composer, arranger, message, closed information and code of a
    // record into item n, each when present.
    void AddItems(const uint8_t* record, int32_t n) {
        const struct { int32_t offset; uint32_t type; const char** table; } items[] = {
            {kCdtPerformer, 0x2, block.cb_Performers}, {kCdtSongWriter, 0x4, block.cb_SongWriters},
            {kCdtComposer, 0x8, block.cb_Composers},   {kCdtArranger, 0x10, block.cb_Arrangers},
            {kCdtMessage, 0x20, block.cb_Messages},    {kCdtClosed, 0x2000, block.cb_Closed},
            {kCdtCode, 0x4000, block.cb_Codes},
        };
        for (const auto& item : items) {
            const std::string text = CdTextField(record, item.offset);
            if (text.empty()) continue;
            item.table[n] = Keep(text);
            block.cb_Types |= item.type;
        }
    }
};

}  // namespace

int32_t BuildCdTextPacks(ProjektInfo* pi, CdTextPackBuffer* out) {
    out->pb_Count = 0;
    if (!pi) return 1;
    InitCdTextCrcTable();
    auto input = std::make_unique<CdTextInput>();
    const int32_t tracks = std::min(CountCdTracks(pi), kCdTextItems - 1);
    // Every text is kept before the pointers are taken: the vector must not move them.
    input->texts.reserve(size_t(tracks + 1) * 8 + 4);
    CdTextBlock& b = input->block;
    b.cb_Types = 0x8001;
    b.cb_FirstTrack = 1;
    b.cb_LastTrack = uint8_t(tracks);
    b.cb_Language = 9;
    const std::string title = CdDiscTitle(pi);
    b.cb_Titles[0] = input->Keep(title.empty() ? " " : title);
    if (const uint8_t* disc = pi->pi_CdData) {
        input->AddItems(disc, 0);
        const std::string id = CdTextField(disc, kCdtDiscId);
        if (!id.empty()) {
            b.cb_DiscId = input->Keep(id);
            b.cb_Types |= 0x40;
        }
        const std::string genreText = CdTextField(disc, kCdtSuppGenre);
        if (!genreText.empty()) b.cb_SuppGenre = input->Keep(genreText);
        uint16_t genre = 0;
        std::memcpy(&genre, disc + kCdtGenre, sizeof genre);
        if (genre != 0) {
            b.cb_GenreCode = genre;
            int32_t code = 0;
            const char* name = nullptr;
            for (int32_t i = 0; GetCdTextGenre(i, &code, &name); ++i)
                if (code == genre) b.cb_GenreName = name;
            b.cb_Types |= 0x80;
        }
    }
    for (int32_t n = 1; n <= tracks; ++n) {
        const PlayListEntry* m = NthCdTrackMarker(pi, n);
        if (!m) continue;
        std::string name(m->ple_Name, strnlen(m->ple_Name, sizeof m->ple_Name));
        if (m->ple_CdText) name += CdTextField(m->ple_CdText, kCdtTitle);
        b.cb_Titles[n] = input->Keep(name);
        if (m->ple_CdText) input->AddItems(m->ple_CdText, n);
    }
    if (EncodeCdTextPacks(1, &b, out) == 0) return 1;
    out->pb_Count = 0;
    return ShowMessage("ERROR: Cannot convert CD TEXT information.\nYour sum of CD TEXT informations are too long (max. "
                       "2824 letters). Please reduce some entries.",
                       kMbOkCancel) == kIdOk
               ? 1
               : 0;
}
