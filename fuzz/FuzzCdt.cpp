// Fuzz entry point of the ".cdt" CD-TEXT files: each input is read into a project with three CD
// track markers; what was read is saved and must read back into emptied records whole, every
// field within its size.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "cd/CdMarkers.h"
#include "cd/CdText.h"
#include "core/PlayListEntry.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The project is made once: a minute of samples made and freed per input filled ASan's
// quarantine (about 5 MB an input) and was most of an input's time.
struct FuzzState {
    FuzzState() {
        fuzz::SetUpProcess();
        pi = fuzz::MakeProjekt("cdt", kProjektWave, 1, 44100 * 60);
        if (!pi) return;
        for (int32_t t = 0; t < 3; ++t) {
            PlayListEntry* m = nullptr;
            SetCdMarker(pi, kCdTrack, NameOf(t), t * 44100 * 10, 1, 0, 1, 0, &m);
        }
    }
    static const char* NameOf(int32_t t) { return t == 1 ? "named" : ""; }
    ProjektInfo* pi = nullptr;
};

PlayListEntry* Entry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// The harness's own record of what was read, outside the fuzzer's hooks (its compares tell it
// nothing; out of line, as inlined into the entry point it would be traced) and into a text kept from input to input (no allocation an input once it is large
// enough): each field's text with a separator after it.
[[gnu::noinline]] KOR_UNTRACED void AddField(std::string* s, const uint8_t* r, int32_t f) {
    const std::string t = CdTextField(r, f);
    Check(t.size() < size_t(CdTextFieldSize(f)));  // every record field ends within its size
    s->append(t).push_back('\1');
}

[[gnu::noinline]] KOR_UNTRACED void AddRecord(std::string* s, const uint8_t* r) {
    static const int32_t kFields[] = {kCdtPerformer, kCdtSongWriter, kCdtComposer, kCdtArranger,
                                      kCdtMessage,   kCdtClosed,     kCdtCode};
    for (int32_t f : kFields) AddField(s, r, f);
    int32_t genre = 0;
    if (r) std::memcpy(&genre, r + kCdtGenre, 4);
    Check(genre >= 0 && genre <= 28);
    char digits[16];
    s->append(digits, size_t(std::to_chars(digits, digits + sizeof digits, genre).ptr - digits)).push_back('\2');
}

// The texts as the file would hold them.
[[gnu::noinline]] KOR_UNTRACED void Snapshot(ProjektInfo* pi, std::string* s) {
    s->assign(CdDiscTitle(pi)).push_back('\1');
    AddRecord(s, pi->pi_CdData);
    AddField(s, pi->pi_CdData, kCdtDiscId);
    AddField(s, pi->pi_CdData, kCdtSuppGenre);
    s->push_back('\3');
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        if (!IsCdTrackMarker(Entry(n))) continue;
        s->append(Entry(n)->ple_Name).push_back('\1');
        AddRecord(s, Entry(n)->ple_CdText);
    }
}

void Empty(ProjektInfo* pi) {
    if (pi->pi_CdData) std::memset(pi->pi_CdData, 0, kCdtDiscRecordBytes);
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        if (Entry(n)->ple_CdText) std::memset(Entry(n)->ple_CdText, 0, kCdtTrackRecordBytes);
        if (IsCdTrackMarker(Entry(n))) Entry(n)->ple_Name[0] = 0;
    }
}

// Back to the state the project was made in: empty records, the markers' own names.
void Reset(ProjektInfo* pi) {
    Empty(pi);
    int32_t t = 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (IsCdTrackMarker(Entry(n)))
            std::snprintf(Entry(n)->ple_Name, sizeof Entry(n)->ple_Name, "%s", FuzzState::NameOf(t++));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzState state;
    const std::string path = fuzz::PutInput("input.cdt", data, size);
    ProjektInfo* pi = state.pi;
    if (!pi) return 0;
    Reset(pi);
    static const std::string saved = std::string(fuzz::kFolder) + "saved.cdt", savedNew = saved + ".new";
    if (LoadCdtFile(pi, path.c_str())) {
        static std::string read, again;
        Snapshot(pi, &read);
        Check(SaveCdtFile(pi, saved.c_str()) == 1);
        Empty(pi);
        Check(LoadCdtFile(pi, saved.c_str()) == 1);
        Snapshot(pi, &again);
        Check(again == read);
    }
    fuzz::CloseProjectsExcept({pi});
    fuzz::ForgetSettingsFiles({path.c_str(), saved.c_str(), savedNew.c_str()});
    return 0;
}
