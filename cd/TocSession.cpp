/*
 * Walks the model's track starts in order and turns them into track records in whole frames, then
 * sets the lead-out and compares the features in use with the recorder's capability bits. In
 * disc-at-once, a first pause or a track that is too short is lengthened in the model itself. From
 * that point on no further track is recorded, the record is cleared and 0 is returned, so the
 * caller has to build again from the moved model. Notices, errors and questions share one helper,
 * which also collects their ids.
 */
#include "cd/TocSession.h"

#include <cstring>
#include <string>

#include "cd/CdMessages.h"
#include "cd/TocModel.h"
#include "core/UserServices.h"

namespace {

constexpr uint32_t kMsgIndexes = 8700, kMsgSubIndexes = 8702, kMsgEmptyTrack = 8708, kMsgDoubleSub = 8710,
                   kMsgAdjusted = 8122, kMsgLongPause = 8134, kMsgNoSubIndexes = 8156, kMsgNoCopyProt = 8157,
                   kMsgNoCopyGen = 8158, kMsgNoCatalog = 8159, kMsgNoIsrc = 8160;
constexpr uint32_t kCaptionNotice = 3004, kCaptionWarning = 3005, kCaptionError = 3006;
constexpr uint32_t kWriteCopyProt = 0x400;

// With quiet set, nothing is shown, no id is collected and a question counts as answered yes.
struct Shown {
    std::vector<uint32_t>* ids;
    bool quiet;
    void Box(uint32_t caption, uint32_t id, std::initializer_list<CdMsgArg> args = {}) {
        if (quiet) return;
        if (ids) ids->push_back(id);
        CdMessageBox(kMbOk, caption, id, 1, args.begin(), args.size());
    }
    bool Ask(uint32_t id, std::initializer_list<CdMsgArg> args = {}) {
        if (quiet) return true;
        if (ids) ids->push_back(id);
        char text[kCdMessageMax];
        FormatCdMessage(text, sizeof text, id, 1, args.begin(), args.size());
        return AskTwoChoices(text, 1067, 21248, nullptr, 0) == 1;
    }
};

// A started frame counts as whole: 2,352 bytes give 1, 2,353 give 2.
uint32_t CeilFrames(uint64_t bytes) { return uint32_t((bytes + kCdFrameBytes - 1) / kCdFrameBytes); }

}  // namespace

int32_t BuildCdSession(CdDataList* list, uint32_t writeCaps, const CdSessionOptions& options, CdSessionRecord* out,
                       bool* adjusted, std::vector<uint32_t>* shownIds) {
    Shown shown{shownIds, options.checked};
    *out = CdSessionRecord{};
    *adjusted = false;
    const std::vector<CdIndex*> indexes = list->Indexes();
    if (indexes.size() > 99) return shown.Box(kCaptionError, kMsgIndexes), 0;
    // An empty model ends here without a message.
    if (indexes.empty()) return 0;
    bool usesSub = false, usesCopyProt = false, usesCatalog = list->catalog[0] != 0, usesIsrc = false;
    if (usesCatalog) std::memcpy(out->catalog, list->catalog, sizeof out->catalog);
    // Marks left on the elements are cleared on each build; a span whose skip stayed set would be
    // left out of the write.
    for (CdData* e = list->First(); e; e = list->After(e)) {
        if (e->kind == kCdAudioFileKind) static_cast<CdAudioFile*>(e)->skip = false;
        if (e->kind == kCdIndexKind) static_cast<CdIndex*>(e)->silentPause = false;
    }
    // Not null, since at least one index was found above.
    const CdData* last = list->Last();
    // A lastSector beyond the last element lengthens the disc; 0 leaves the end to that element.
    const uint64_t discEnd = std::max<uint64_t>(last->End(), uint64_t(list->lastSector) * kCdFrameBytes);

    for (size_t t = 0; t < indexes.size(); ++t) {
        CdIndex* x = indexes[t];
        CdIndex* next = t + 1 < indexes.size() ? indexes[t + 1] : nullptr;
        const int32_t number = list->firstTrack + int32_t(t);

        // The Red Book's first pause and shortest track, in disc-at-once by moving the model.
        if (options.discAtOnce && t == 0 && x->length < uint32_t(kCdMinFirstPause) * kCdFrameBytes) {
            // A pause of 100 frames grows by 50 (117,600 bytes). The index point moves with it, so
            // the later elements must shift by the same amount to keep their place relative to it.
            const uint32_t delta = uint32_t(kCdMinFirstPause) * kCdFrameBytes - x->length;
            x->length += delta;
            if (CdData* after = list->After(x)) list->ShiftFrom(after, delta);
            *adjusted = true;
        }
        // The next track's pause starts at next->start and is not counted here. An index that is
        // itself the last element ends at its own index point and so has no bytes.
        const uint64_t trackEnd = next ? next->start : x == last ? x->End() : discEnd;
        const uint64_t trackBytes = trackEnd > x->IndexPoint() ? trackEnd - x->IndexPoint() : 0;
        if (options.discAtOnce && next && CeilFrames(trackBytes) < uint32_t(kCdMinTrackFrames)) {
            // A track of 250 frames pushes the next start 50 frames later. One that ends inside
            // its 300th frame passes, because the test rounds up.
            const uint64_t delta = uint64_t(kCdMinTrackFrames) * kCdFrameBytes - trackBytes;
            list->ShiftFrom(next, int64_t(delta));
            *adjusted = true;
        }
        // The loop still runs on after a move, so one call corrects the remaining short tracks
        // too, working from starts already shifted.
        if (*adjusted) continue;

        bool hasAudio = false;
        CdSessionTrack tr;
        // With start 0 and length 352,800, pregap and start are both 150: start is the index
        // point, not where the pause begins.
        tr.pregap = int32_t(x->length / kCdFrameBytes);
        tr.start = int32_t(x->IndexPoint() / kCdFrameBytes);
        if (x->preEmphasis) tr.flags |= kCdTrackPreEmphasis;
        // Without the copy protection bit the copy is permitted.
        if (!x->copyProt) tr.flags |= kCdTrackCopyPermitted;
        usesCopyProt |= x->copyProt;
        if (x->isrc[0]) {
            std::memcpy(tr.isrc, x->isrc, sizeof tr.isrc);
            usesIsrc = true;
        }
        for (CdData* w = list->After(x); w && w != next; w = list->After(w)) {
            if (w->kind == kCdAudioFileKind && w->length) hasAudio = true;
            if (w->kind != kCdSubIndexKind) continue;
            if (w->start < x->IndexPoint()) continue;
            const int32_t at = int32_t(w->start / kCdFrameBytes);
            // Bytes 235,200 and 236,000 both fall in frame 100, so the second is dropped with a
            // notice. Comparing with the last entry is enough because the chain is ordered by
            // position.
            if (!tr.indices.empty() && tr.indices.back() == at) {
                shown.Box(kCaptionNotice, kMsgDoubleSub,
                          {CdMsgArg(number), CdMsgArg(int32_t(t + 1)), CdMsgArg(FormatMsf(uint32_t(at)))});
                continue;
            }
            // Index numbers end at 99, and 0 and 1 are the pause and the track start, which leaves
            // 2 to 99.
            if (tr.indices.size() >= 98)
                return shown.Box(kCaptionError, kMsgSubIndexes, {CdMsgArg(number), CdMsgArg(int32_t(t + 1))}), 0;
            tr.indices.push_back(at);
            usesSub = true;
        }
        if (!options.onTheFly && (trackBytes == 0 || !hasAudio))
            return shown.Box(kCaptionError, kMsgEmptyTrack, {CdMsgArg(number), CdMsgArg(int32_t(t + 1))}), 0;
        out->tracks.push_back(tr);
    }
    if (*adjusted) {
        shown.Box(kCaptionNotice, kMsgAdjusted);
        *out = CdSessionRecord{};
        return 0;
    }
    // Rounded up so that a partly filled last frame stays inside the disc.
    out->leadOut = int32_t(CeilFrames(discEnd));

    const struct { bool used; uint32_t cap; uint32_t id; } lacks[] = {
        {usesSub, kCdWriteIndices, kMsgNoSubIndexes}, {usesCopyProt, kWriteCopyProt, kMsgNoCopyProt},
        {usesCatalog, kCdWriteCatalog, kMsgNoCatalog}, {usesIsrc, kCdWriteIsrc, kMsgNoIsrc}};
    // The first no clears the record and ends the build. A yes goes on without removing the
    // feature from the record.
    for (const auto& l : lacks)
        if (l.used && !(writeCaps & l.cap) && !shown.Ask(l.id)) return *out = CdSessionRecord{}, 0;
    (void)kMsgNoCopyGen;

    // tracks[0] exists: without an adjustment, each index has either added a track or ended the
    // build. A pause of 400 frames is asked about as 5 seconds and 25 frames.
    const int32_t firstPause = out->tracks[0].pregap;
    if (firstPause > 225 && !options.allowBonusTrack &&
        !shown.Ask(kMsgLongPause, {CdMsgArg(uint32_t(firstPause / 75)), CdMsgArg(uint32_t(firstPause % 75))}))
        return *out = CdSessionRecord{}, 0;
    (void)kCaptionWarning;
    return 1;
}
