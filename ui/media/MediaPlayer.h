#pragma once
// The import dialog's preview player: the file it is given plays through the play device's
// file unit, decoded by the media readers (WAVE files the readers leave alone go the way of
// the document preview). It offers what the dialog asks of a media player: stop, a file path
// (empty unloads), rewind, automatic start, and play for its button. ui thread only.
#include <string>

class MediaPreviewPlayer {
public:
    MediaPreviewPlayer() = default;
    ~MediaPreviewPlayer();
    MediaPreviewPlayer(const MediaPreviewPlayer&) = delete;
    MediaPreviewPlayer& operator=(const MediaPreviewPlayer&) = delete;

    // Each call is false when the player failed; Error() then says why.
    bool Stop();
    bool Open(const std::string& path);
    bool Rewind();
    bool SetAutoStart(bool on);
    bool Play();
    bool IsPlaying() const;
    const std::string& Path() const { return path_; }
    bool AutoStart() const { return autoStart_; }
    const std::string& Error() const { return error_; }

private:
    std::string path_, error_;
    bool autoStart_ = false;
    bool started_ = false;  // this player started the file unit
};
