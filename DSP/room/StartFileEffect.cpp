/*
 * Moves an effect's file read ahead of the base class's locked start or switch-on, using a
 * remembered rate and a flag held across the base call so that ReadStartFileUnlessRead does not
 * read again.
 */
#include "DSP/room/StartFileEffect.h"

void CStartFileEffect::PrepareForPlayStart(const AudioEffectPlaySettings* settings) {
    // What the start's global init would read, at the rate the start sets.
    if (IsEffectAudioThread() || GetState() != EFFECT_OPENED || TestFlags(EFFECT_GLOBAL_PLAYING) || !IsEnabled(false))
        return;
    ReadStartFile(StartRate(settings));
    m_ReadForRate = StartRate(settings);
}

int32_t CStartFileEffect::GlobalPlayStart(AudioEffectPlaySettings* settings) {
    if (m_ReadForRate != StartRate(settings)) PrepareForPlayStart(settings);
    // Compared again because PrepareForPlayStart may have returned without reading;
    // ReadStartFileUnlessRead is then left to do it.
    m_ReadBeforeLock = m_ReadForRate == StartRate(settings);
    const int32_t r = CAudioEffect::GlobalPlayStart(settings);
    m_ReadBeforeLock = false;
    // What was read serves one start; the next one reads afresh unless prepared again.
    m_ReadForRate = -1;
    return r;
}

uint16_t CStartFileEffect::SetOptions(uint16_t options, bool notify) {
    const bool switchedOn = !IsEnabled(false) && !(options & kOptDisabled) && !(GetAttributes() & kAttrNeverDisabled);
    if (switchedOn && !IsEffectAudioThread() && TestFlags(EFFECT_GLOBAL_PLAYING) && !TestFlags(GLOBAL_INIT_DONE)) {
        ReadStartFile(0);
        m_ReadBeforeLock = true;
    }
    const uint16_t r = CAudioEffect::SetOptions(options, notify);
    m_ReadBeforeLock = false;
    return r;
}

void CStartFileEffect::ReadStartFileUnlessRead() {
    if (!IsEffectAudioThread() && !m_ReadBeforeLock) ReadStartFile(0);
}
