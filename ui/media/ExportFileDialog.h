#pragma once
// The export file dialog: the program's save dialog extended by the chosen format's
// description, the length to be written, marked range or whole project, one file or one
// per CD track, "Play exported file(s)" and "Format Settings...", and the export commands of
// the project window that open it for wave projects. ui thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "controls/FileDialogs.h"
#include "core/AudioReader.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
class VideoExport2;

// Control ids of the panel.
constexpr int32_t kEfdFormatSettingsId = 659;
constexpr int32_t kEfdMarkedRangeId = 660;
constexpr int32_t kEfdCompleteId = 661;
constexpr int32_t kEfdPlayId = 662;
constexpr int32_t kEfdFormatTextId = 663;
constexpr int32_t kEfdLengthId = 664;
constexpr int32_t kEfdOneFileId = 665;
constexpr int32_t kEfdPerCdTrackId = 666;
// The dialog's title (string id).
constexpr int32_t kEfdTitleId = 21298;

// The program-wide switches of the dialog.
struct ExportSwitches {
    int32_t es_WholeProject;  // 0: the marked range
    int32_t es_PerCdTrack;
    int32_t es_PlayAfter;
};
extern ExportSwitches ExportFileSwitches;

// The file-type box's entries (1-based as the box counts them): 1 Wave, 2 MP3, 3 MPEG,
// 4 Windows Media, 5 Real Audio, 6 AIFF, 7 Ogg Vorbis; anything else is Wave.
int32_t ExportKindOfType(int32_t type, bool windowsMedia);
int32_t ExportTypeOfKind(int32_t kind);
// The exporter a format dialog hands over: the one its settings configured when it is of the
// chosen kind (taken: the dialog's slot is emptied), else a new one of that kind, with the
// dialog's PCM format for the wave kind; either way with the project's stream format.
VideoExport2* TakeDialogExporter(VideoExport2*& configured, int32_t& configuredKind, int32_t kind,
                                 const ReaderWaveFormat& pcm, ProjektInfo* pi);
// "description|pattern|..." of the seven types; a kind that cannot be made names what it needs.
std::string ExportFilterText();

// The format text of a kind: its name, replaced by the description of the current exporter
// (when of that kind) or a temporary one told the project's format; for kind 0 without
// compression the stored PCM format (filled from the project when not chosen yet).
std::string DescribeExportFormat(ProjektInfo* pi, int32_t kind, VideoExport2* current, int32_t currentKind,
                                 ReaderWaveFormat* pcm);
// "Format Settings...": the current exporter made for the kind (one of another kind is
// replaced), given the stored PCM format or the project's, and configured; when it answers
// with uncompressed PCM its target becomes the stored PCM format and it is destroyed.
void RunExportFormatSettings(ProjektInfo* pi, int32_t kind, bool offerPcm, VideoExport2** current,
                             int32_t* currentKind, ReaderWaveFormat* pcm);

class CExportFileDialog : public controls::FileDialogExtension {
public:
    // offerPcm: "Format Settings..." offers uncompressed targets (Configure flag 0x10000000).
    CExportFileDialog(ProjektInfo* pi, int32_t kind, bool offerPcm);
    ~CExportFileDialog() override;
    CExportFileDialog(const CExportFileDialog&) = delete;
    CExportFileDialog& operator=(const CExportFileDialog&) = delete;

    // The dialog; 1 and the chosen path (folder and name updated) on OK, 0 on Cancel.
    int32_t DoModal(char* folder, char* name, std::string* path);
    int32_t Kind() const { return kind_; }
    // The exporter of the chosen kind, configured as the dialog left it and told the project's
    // format; the caller owns it. Null when the kind has none.
    VideoExport2* TakeExporter();
    // The stored PCM target of kind 0 (format tag 0: not chosen).
    const ReaderWaveFormat& PcmFormat() const { return pcm_; }

    int16_t Width() const override;
    int16_t AddItems(std::vector<ui::DialogItem>* items, int16_t top) override;
    void OnInit(ui::Dialog* dlg) override;
    bool OnCommand(ui::Dialog* dlg, UINT id, int code) override;

    // The format text and length, the radio buttons and what may be chosen.
    void UpdateInformation(ui::Dialog* dlg);
    void FormatSettings(ui::Dialog* dlg);

private:
    void SetKindFromTypeBox(ui::Dialog* dlg);
    void DropExporter();
    ProjektInfo* pi_;
    int32_t kind_;
    bool offerPcm_;
    bool windowsMedia_ = false;
    VideoExport2* exporter_ = nullptr;
    int32_t exporterKind_ = -1;
    ReaderWaveFormat pcm_{};
};

// The export commands of wave projects: 33003 Wave, 33518 compressed Wave, 33555 MP3,
// 33269 MPEG, 33558 AIFF, 39688 Ogg Vorbis. 1 when the id is one of them.
int32_t IsExportCommand(UINT id);
// The update rule: a wave project with samples, not MIDI, while not recording.
int32_t IsExportCommandEnabled(ProjektInfo* pi, UINT id);
// The command: the dialog, then the export (one file or one per CD track, with the abort
// question on Escape), and the written files handed to the desktop when asked. 1 when
// written, 0 when cancelled or failed (said why).
int32_t ExportProjectCommand(ProjektInfo* pi, UINT id);
