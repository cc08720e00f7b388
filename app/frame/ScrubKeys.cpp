#include "app/frame/ScrubKeys.h"

#include "AudioEffects/ProjectChains.h"
#include "core/Locks.h"
#include "core/ProjektInfo.h"
#include "core/services/EngineService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Messages.h"
#include "view/ViewInput.h"

namespace {

void KeyDown(ProjektInfo* play, bool backwards) {
    const double speed = PlaySettings.ScrubbingSpeed;
    SetPlaybackSpeed(backwards ? -speed : speed);
    if (play) {
        int32_t& mode = ProjectPlayMode(play);
        mode = backwards ? (mode | kPlayReverse) : (mode & ~kPlayReverse);
    }
    ScrubKeys = {1, 1, 0, 0};
}

// The playback pauses; the scrub goes on from the position reached.
void KeyUp(ProjektInfo* play) {
    ScrubKeys.sk_KeyHeld = 0;
    SetPlaybackSpeed(0.0);
    PlayUnit* unit = play ? GetFirstOpenPlayUnit(play) : nullptr;
    if (!unit) return;
    const int32_t position = GetPlaybackPosition(play);
    ScrubKeys.sk_Step = position > 0 ? position : 1;
    {
        PlayLockGuard lock(1);
        // The positions and meters queued for the fill ahead would pull the cursor past the stop.
        ClearPositionQueues();
        if (position >= 1) {
            play->pi_RangeInfo.ri_Left = play->pi_RangeInfo.ri_Right = position;
            // The next key reads on from where the jog stopped, not from where the fill had got
            // to, and no effect plays on what it held from there.
            unit->pu_FillPos = unit->pu_ReadPos = position;
            unit->pu_PassCount = 0;
            StopLocalEffectPlayback(play);
        }
    }
    ScrubKeys.sk_RestartDone = 1;
    SetScrubbing(1);
}

}  // namespace

bool JogScrubKey(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) return false;
    if (msg.wParam != VK_LEFT && msg.wParam != VK_RIGHT) return false;
    if (!IsScrubbing()) return false;
    ProjektInfo* play = svc::engine::GetPlayProject();
    if (msg.message == WM_KEYDOWN) KeyDown(play, msg.wParam == VK_LEFT);
    else KeyUp(play);
    return true;
}
