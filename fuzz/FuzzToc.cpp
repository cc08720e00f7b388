// Fuzz entry point of TOC files: each input is taken as a file's bytes (sealed or plain), cut
// into lines and read into a model (audio on the fly, so no file is opened). A model that was
// taken starts with a track at 0, is ordered by position, and writes its text again; the text
// sealed and loaded is the same text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cd/TocArchive.h"
#include "cd/TocModel.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TocArchive archive;
    if (!archive.LoadBytes(std::vector<uint8_t>(data, data + size))) {
        Check(archive.Text().empty());
        return 0;
    }
    TocLineList lines;
    lines.ReadAll(archive);
    CdDataList list;
    TocReadOptions options;
    options.onTheFly = true;
    if (!ReadToc(&list, &lines, options)) return 0;
    CdData* first = list.First();
    Check(first && first->kind == kCdIndexKind && first->start == 0);
    uint32_t at = 0;
    for (CdData* e = first; e; e = list.After(e)) {
        Check(e->start >= at);
        at = e->start;
    }
    std::string text;
    Check(WriteToc(list, true, &text));
    TocArchive out;
    out.BeginStore();
    Check(out.Write(text));
    std::vector<uint8_t> sealed;
    Check(out.Seal(&sealed));
    TocArchive back;
    Check(back.LoadBytes(sealed) && back.Text() == text);
    return 0;
}
