#include "ui/media/MediaPlayer.h"

#include "core/ProgramState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "media/PreviewSource.h"

MediaPreviewPlayer::~MediaPreviewPlayer() { Stop(); }

bool MediaPreviewPlayer::IsPlaying() const {
    return started_ && PlaybackRunning && PlayUnits[0].pu_Kind == kPuKindFile && PlayUnits[0].pu_State != kPuClosed;
}

bool MediaPreviewPlayer::Stop() {
    if (started_) StopSoundFile();
    started_ = false;
    return true;
}

bool MediaPreviewPlayer::Open(const std::string& path) {
    Stop();
    path_ = path;
    return path_.empty() || !autoStart_ || Play();
}

bool MediaPreviewPlayer::Rewind() {
    // Playback always starts at the beginning of the file; a rewind only ends what plays.
    return Stop();
}

bool MediaPreviewPlayer::SetAutoStart(bool on) {
    autoStart_ = on;
    return true;
}

bool MediaPreviewPlayer::Play() {
    Stop();
    error_.clear();
    if (path_.empty()) return true;
    // One playback at a time: a playing project gives way to the preview.
    if (PlaybackRunning) StopPlay(1);
    int32_t channels = 0, rate = 0;
    if (FileUnitSource* source = OpenPreviewSource(path_.c_str(), &channels, &rate)) {
        if (!PlaySourceFile(source, channels, rate, path_.c_str())) {
            error_ = "The play device could not be opened.";
            return false;
        }
        started_ = true;
        return true;
    }
    // Files no reader opens: WAVE data the document preview plays, anything else stays silent.
    PlaySoundFile(path_.c_str());
    started_ = PlaybackRunning && PlayUnits[0].pu_Kind == kPuKindFile;
    return true;
}
