// Each case of this binary leaves the engine as the next case in the same process needs it, as
// ctest's one process per case does. A case's projects are freed with its fixture, so a play
// project or unit that still names one is read by whatever runs next (the render and the
// dynamics' rate read the play project): the case that leaves it fails, as the program's project
// deletion would have let go of it; so does one that leaves a unit open or playback marked
// running. The dither table and mode, which conversion cases fill at will, and the playback
// settings, which cases set at will (a 16-bit engine left on gave the next case's resamplers
// 16-bit buffers), are put back as the case found them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/ProgramState.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/SampleConvert.h"

namespace {

struct EngineLetGo : ::testing::EmptyTestEventListener {
    std::vector<float> table = std::vector<float>(size_t(kDitherNoiseTableSize));
    int32_t mode = 0;
    PlaybackSettings settings{};

    void OnTestStart(const ::testing::TestInfo&) override {
        settings = PlaySettings;
        std::copy(DitherNoiseTable, DitherNoiseTable + kDitherNoiseTableSize, table.begin());
        mode = DitherMode;
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        bool unitHolds = false;
        for (PlayUnit& u : PlayUnits) unitHolds = unitHolds || u.pu_Project || u.pu_RecordProject;
        if (PlayProject || unitHolds)
            ADD_FAILURE() << "the case ended with the engine holding a project (the play project or a unit's); "
                             "release it as the program's deletion does (ReleaseProjectPlayback)";
        // A unit left open is taken as open by the next case's opener, which then skips it.
        for (PlayUnit& u : PlayUnits)
            if (u.pu_State != kPuClosed) {
                ADD_FAILURE() << "the case ended with a play unit not closed (state " << u.pu_State << ")";
                u.pu_State = kPuClosed;
            }
        if (PlaybackRunning || RecordingRunning)
            ADD_FAILURE() << "the case ended with playback or recording marked running";
        PlaybackRunning = RecordingRunning = 0;
        PlayProject = nullptr;
        for (PlayUnit& u : PlayUnits) u.pu_Project = u.pu_RecordProject = nullptr;
        std::copy(table.begin(), table.end(), DitherNoiseTable);
        DitherMode = mode;
        PlaySettings = settings;
    }
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EngineLetGo);
    return true;
}();

}  // namespace
