#pragma once
// An effect that reads a file at each play start (the room's impulse, the amp's speaker). The
// read finds or opens the file's project under ListAccess, which the render takes before the
// effects' locks, so it is done before the effect's lock: a start, or an edit copy's
// preparation, reads at the rate the start sets and remembers that rate, so the start that
// follows keeps what was read; a switch on while playing reads before its lock likewise. The
// global init reads only when neither did.
//
// thread: ui (the preparing thread); nothing of it reads on the audio thread.
#include <cstdint>

#include "AudioEffects/AudioEffect.h"

class CStartFileEffect : public CAudioEffect {
public:
    using CAudioEffect::CAudioEffect;

    void PrepareForPlayStart(const AudioEffectPlaySettings* settings) override;
    int32_t GlobalPlayStart(AudioEffectPlaySettings* settings) override;
    uint16_t SetOptions(uint16_t options, bool notify) override;

protected:
    // Reads the file and prepares what the blocks use, at `rate` (0: the effect's own).
    virtual void ReadStartFile(int32_t rate) = 0;
    // For the global init: reads at the effect's own rate unless the start or switch on that
    // runs it read first.
    void ReadStartFileUnlessRead();

private:
    bool m_ReadBeforeLock = false;  // set while a start or switch on runs that read first
    int32_t m_ReadForRate = -1;     // the start's rate it was read ahead for, -1 none
};
