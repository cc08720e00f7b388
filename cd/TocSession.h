#pragma once
// The session a TOC model is written as: one track per index with its pause, flags, ISRC and
// sub-indexes, checked against the recorder's capabilities and the Red Book. Where the Red Book
// needs a longer first pause (150 frames) or a longer track (300 frames) the model is moved to
// match and the build stops with 8122, so the user sees the result before anything is written.
// thread: ui (questions and messages).
#include <cstdint>
#include <vector>

#include "cd/CdWriter.h"

class CdDataList;

struct CdSessionOptions {
    bool onTheFly = false;      // the audio comes from a render: tracks need no file spans
    bool allowBonusTrack = false;  // a first pause over 3 s is taken without asking
    bool discAtOnce = true;     // the write (only disc-at-once is written)
    // The same model and recorder were checked before (on the ui thread) and every question
    // answered yes: nothing is shown or asked again (the write's worker has no windows).
    bool checked = false;
};

// 1 with the session in *out; 0 after the messages (the model may have been moved: *adjusted).
int32_t BuildCdSession(CdDataList* list, uint32_t writeCaps, const CdSessionOptions& options, CdSessionRecord* out,
                       bool* adjusted, std::vector<uint32_t>* shown = nullptr);

constexpr int32_t kCdMinFirstPause = 150;  // frames
constexpr int32_t kCdMinTrackFrames = 300;
