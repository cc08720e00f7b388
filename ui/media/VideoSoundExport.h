#pragma once
// The video sound export dialog: where the audio of a project goes into an AVI video (the
// original file or a new one), as standard (wave) or MP3 audio, with the audio and video
// lengths and a warning when they differ. The dialog only collects the choice; writing the
// AVI belongs to the video layer. ui thread only.
#include <cstdint>
#include <string>

#include "core/AudioReader.h"
#include "platform/ui/Dialog.h"

struct ProjektInfo;
class VideoExport2;

constexpr int32_t kVideoSoundExportDialogId = 698;
// Control ids.
constexpr int32_t kVseAudioLengthId = 4074;
constexpr int32_t kVseVideoLengthId = 4075;
constexpr int32_t kVseWarningId = 4076;
constexpr int32_t kVseAudioLongerId = 4077;   // hidden: the warning's text when the audio is longer
constexpr int32_t kVseAudioShorterId = 4078;  // hidden: when it is shorter
constexpr int32_t kVseChooseAviId = 4079;
constexpr int32_t kVseAviPathId = 4080;
constexpr int32_t kVseNewPathId = 4081;
constexpr int32_t kVseReplaceId = 4082;
constexpr int32_t kVseNewFileId = 4083;
constexpr int32_t kVseStandardId = 4084;
constexpr int32_t kVseMp3Id = 4085;
constexpr int32_t kVseBrowseId = 115;
constexpr int32_t kVseFormatSettingsId = 659;
constexpr int32_t kVseFormatTextId = 663;

// The program-wide paths: the AVI file and the new AVI file.
extern char VideoSoundAviPath[260];
extern char VideoSoundNewAviPath[260];

// The length of an AVI's video stream in samples at `rate`; -1 without one.
int64_t MeasureVideoLength(const char* path, int32_t rate);

class CVideoSoundExportDialog : public ui::Dialog {
public:
    explicit CVideoSoundExportDialog(ProjektInfo* pi);
    ~CVideoSoundExportDialog() override;
    CVideoSoundExportDialog(const CVideoSoundExportDialog&) = delete;
    CVideoSoundExportDialog& operator=(const CVideoSoundExportDialog&) = delete;

    int32_t Kind() const { return kind_; }  // 0 standard, 1 MP3
    bool NewFile() const { return newFile_; }
    // Starts on this AVI (measured as if chosen) and on a new file or on replacing it.
    void Preset(const char* aviPath, bool newFile) {
        preset_ = aviPath ? aviPath : "";
        newFile_ = newFile;
    }
    // The exporter of the chosen kind as the dialog left it, told the project's format; the
    // caller owns it. Null when the kind has none.
    VideoExport2* TakeExporter();
    const ReaderWaveFormat& PcmFormat() const { return pcm_; }

    bool OnInitDialog() override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    void OnOK() override;
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override;

    // A path for the AVI (as if chosen in its file dialog): measured, the new path derived
    // when none is set yet, the controls refreshed. False when the file gave no video length.
    bool TakeAviPath(const char* path, bool chosen);

private:
    void ChooseAvi();
    void BrowseNewPath();
    void Measure(bool chosen);
    void Refresh();
    void UpdateFormat();
    ProjektInfo* pi_;
    int32_t kind_ = 0;
    bool newFile_ = true;
    VideoExport2* exporter_ = nullptr;
    int32_t exporterKind_ = -1;
    ReaderWaveFormat pcm_{};
    ui::Window* warning_ = nullptr;
    std::string preset_;
};

// The dialog for the project; 1 on OK (paths and choices kept), 0 on Cancel.
int32_t RunVideoSoundExportDialog(ProjektInfo* pi);

// "Export Video Sound...": the dialog, then the mixdown written into the chosen AVI. With
// aviPath the dialog starts on that AVI and on replacing it (replace) or on a new file. 1 when
// written, 0 when cancelled or failed (said why).
int32_t VideoSoundExportCommand(ProjektInfo* pi, const char* aviPath = nullptr, bool replace = false);
