/*
 * Runs a modal dialog that pairs a project's audio with an AVI, then writes the mixdown into that
 * AVI or into a new file. The two path buffers are the shared state: the choosing code fills them,
 * Measure empties the AVI path when the file yields no video length, and the command reads them
 * once the dialog has closed. Measure fills in the lengths and the warning, while Refresh copies
 * the radio state into newFile_ and the paths into the controls. Text typed into the path edit
 * therefore has to be stored before Refresh runs, or it is overwritten.
 */
#include "ui/media/VideoSoundExport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "controls/FileDialogs.h"
#include "controls/WindowText.h"
#include "controls/units/TimeUnits.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/Navigation.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"
#include "media/ProjectExport.h"
#include "ui/media/ExportFileDialog.h"
#include "platform/base/File.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

// Both buffers outlive the dialog, so the next opening starts from the last paths unless a preset
// replaces them.
char VideoSoundAviPath[260] = "";
char VideoSoundNewAviPath[260] = "";

namespace {

using ui::ControlKind;

constexpr const char* kAviFilter = "AVI Files (*.avi)|*.avi|All Files (*.*)|*.*|";
constexpr int32_t kChooseTitleId = 21291;
constexpr int32_t kSaveTitleId = 21281;

const char kLongerText[] = "The Audio is longer than Video,\nthe sound will be cut at the end.";
const char kShorterText[] = "The Audio is shorter than Video,\nsilence will be added at the end.";

// The warning, drawn in red.
class CWarningText : public ui::Window {
public:
    // The text is read back from the window at each paint, so a SetDlgItemText on the control is
    // enough to change the warning. An empty text paints nothing and serves as the state without a
    // warning.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            ui::PAINTSTRUCT ps;
            ui::DC* dc = ui::BeginPaint(Handle(), &ps);
            if (!dc) return 0;
            char text[256] = "";
            ui::GetWindowText(Handle(), text, sizeof text);
            RECT rc = GetClientRect();
            HGDIOBJ old = ui::SelectObject(dc, ui::GetStockObject(DEFAULT_GUI_FONT));
            ui::SetTextColor(dc, RGB(255, 0, 0));
            ui::SetBkMode(dc, TRANSPARENT);
            ui::DrawText(dc, text, -1, &rc, 0);
            ui::SelectObject(dc, old);
            ui::EndPaint(Handle(), &ps);
            return 0;
        }
        // The base class has to store the new text first; the repaint asked for afterwards then
        // reads it.
        const LRESULT r = Window::WindowProc(message, wParam, lParam);
        if (message == WM_SETTEXT) Invalidate(true);
        return r;
    }
};

ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

void VideoSoundExportRegister() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kVideoSoundExportDialogId, "Export Video Sound", 280, 146);
    auto add = [&](ui::DialogItem i) { t.items.push_back(std::move(i)); };
    add(Item(ControlKind::kButton, kVseChooseAviId, "AVI File...", 7, 7, 60, 14, WS_TABSTOP));
    add(Item(ControlKind::kStatic, kVseAviPathId, "", 72, 10, 201, 9));
    add(Item(ControlKind::kStatic, -1, "Audio length:", 7, 27, 55, 9));
    add(Item(ControlKind::kStatic, kVseAudioLengthId, "00:00:00", 62, 27, 60, 9));
    add(Item(ControlKind::kStatic, -1, "Video length:", 140, 27, 55, 9));
    add(Item(ControlKind::kStatic, kVseVideoLengthId, "00:00:00", 196, 27, 60, 9));
    add(Item(ControlKind::kCustom, kVseWarningId, "", 7, 40, 266, 18));
    // The next two statics are never seen: one unit in size and hidden in OnInitDialog, they only
    // hold the two warning texts, which Measure reads by control id and puts into this control.
    add(Item(ControlKind::kStatic, kVseAudioLongerId, kLongerText, 7, 140, 1, 1));
    add(Item(ControlKind::kStatic, kVseAudioShorterId, kShorterText, 9, 140, 1, 1));
    add(Item(ControlKind::kRadioButton, kVseReplaceId, "Replace Audio in the original AVI file", 7, 62, 200, 10,
             WS_GROUP | WS_TABSTOP));
    add(Item(ControlKind::kRadioButton, kVseNewFileId, "Save a new AVI file to:", 7, 75, 100, 10));
    add(Item(ControlKind::kEdit, kVseNewPathId, "", 110, 74, 140, 12, WS_GROUP | WS_TABSTOP));
    add(Item(ControlKind::kButton, kVseBrowseId, "...", 253, 74, 20, 12, WS_TABSTOP));
    // WS_GROUP starts a second radio group here, so choosing the format leaves the Replace/New
    // file choice alone.
    add(Item(ControlKind::kRadioButton, kVseStandardId, "Standard", 7, 94, 60, 10, WS_GROUP | WS_TABSTOP));
    add(Item(ControlKind::kRadioButton, kVseMp3Id, "MP3", 70, 94, 50, 10));
    add(Item(ControlKind::kButton, kVseFormatSettingsId, "Format Settings...", 140, 92, 80, 14, WS_GROUP | WS_TABSTOP));
    add(Item(ControlKind::kStatic, kVseFormatTextId, "Wave Audio", 7, 110, 266, 9));
    add(Item(ControlKind::kDefButton, IDOK, "OK", 165, 125, 50, 14, WS_GROUP | WS_TABSTOP));
    add(Item(ControlKind::kButton, IDCANCEL, "Cancel", 223, 125, 50, 14, WS_TABSTOP));
    ui::RegisterDialogTemplate(t);
}

// The target must hold at least 260 chars, as both path buffers do; a longer path is cut to 259
// and the terminator.
void Copy(char* to, const std::string& from) { std::snprintf(to, 260, "%s", from.c_str()); }

// A wave project with a track counts in that track's own rate, other projects in pi_Rate. Without
// a positive pi_Rate the result is 44100, so that lengths can still be converted to seconds.
int32_t ProjectRate(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    if (pi->pi_Kind == kProjektWave && first) return first->si_Rate;
    return pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
}

// The end of the last object; a wave project's length.
int64_t AudioLength(ProjektInfo* pi) { return pi->pi_Kind == kProjektWave ? pi->pi_Length : GetLastObjectEnd(pi, 0); }

}  // namespace

int64_t MeasureVideoLength(const char* path, int32_t rate) {
    double seconds = 0;
    if (!path || !*path || rate <= 0 || !codec::VideoStreamSeconds(path, &seconds)) return -1;
    // Rounded to the nearest sample: 10.5 s at 44100 gives 463050.
    return int64_t(std::llround(seconds * rate));
}

CVideoSoundExportDialog::CVideoSoundExportDialog(ProjektInfo* pi) : ui::Dialog(kVideoSoundExportDialogId, nullptr), pi_(pi) {}

// The dialog owns the warning window it created and whatever exporter is still in exporter_.
CVideoSoundExportDialog::~CVideoSoundExportDialog() {
    delete exporter_;
    delete warning_;
}

// Answers only for the warning control, and only once, since warning_ keeps a single window. The
// item is in dialog units and is mapped to pixels before the window is created.
ui::Window* CVideoSoundExportDialog::CreateCustomControl(const ui::DialogItem& item) {
    if (item.id != kVseWarningId || warning_) return nullptr;
    RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
    ui::MapDialogRect(&rc);
    auto* w = new CWarningText;
    if (!w->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) {
        delete w;
        return nullptr;
    }
    // The dialog's own face behind the text (a window of ours starts white).
    const COLORREF face = ui::GetWindowBackground(Handle());
    ui::SetWindowBackground(w->Handle(), face != ui::kNoBackground ? face : RGB(239, 239, 239));
    warning_ = w;
    return w;
}

bool CVideoSoundExportDialog::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    for (int32_t id : {kVseAudioLongerId, kVseAudioShorterId})
        if (HWND h = GetDlgItem(id)) ui::ShowWindow(h, SW_HIDE);
    // The radios must be set before anything calls Refresh, which reads newFile_ back from them
    // and would otherwise lose the value given to Preset.
    CheckDlgButton(newFile_ ? kVseNewFileId : kVseReplaceId, BST_CHECKED);
    CheckDlgButton(kind_ == 1 ? kVseMp3Id : kVseStandardId, BST_CHECKED);
    if (!preset_.empty()) {
        // Emptied so that TakeAviPath derives a new name from the preset file instead of keeping
        // the one of an earlier export.
        VideoSoundNewAviPath[0] = 0;
        TakeAviPath(preset_.c_str(), true);
    } else {
        // A path left from an earlier dialog is measured again, and dropped without a message if
        // it no longer gives a length.
        Measure(false);
    }
    UpdateFormat();
    Refresh();
    return true;
}

// Measure comes before the name is derived because it clears the path of an unusable file; the
// tests after it then see an empty path and no name is made from it.
bool CVideoSoundExportDialog::TakeAviPath(const char* path, bool chosen) {
    Copy(VideoSoundAviPath, path ? path : "");
    Measure(chosen);
    if (VideoSoundAviPath[0] && !VideoSoundNewAviPath[0]) {
        std::string p = VideoSoundAviPath;
        const size_t slash = p.rfind('/'), dot = p.rfind('.');
        // Only a dot after the last slash counts as an extension: "/v/clip.avi" gives
        // "/v/clip_NewSound.avi", while "/v.1/clip" keeps its folder name and gives
        // "/v.1/clip_NewSound.avi".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
        Copy(VideoSoundNewAviPath, p + "_NewSound.avi");
    }
    Refresh();
    return VideoSoundAviPath[0] != 0;
}

void CVideoSoundExportDialog::Measure(bool chosen) {
    char text[kTimeTextSize];
    const int32_t rate = ProjectRate(pi_);
    FormatSmpteSamples(text, pi_, int32_t(AudioLength(pi_)), kTtfLength | kTtfNoFrames, 13);
    SetDlgItemText(kVseAudioLengthId, text);
    // An empty path takes the same way as an unreadable file, -1, but without the message.
    const int64_t video = VideoSoundAviPath[0] ? MeasureVideoLength(VideoSoundAviPath, rate) : -1;
    if (video < 0) {
        if (chosen && VideoSoundAviPath[0]) ShowMessage(LoadResString(21270, "Wrong file format!"), kMbOk);
        VideoSoundAviPath[0] = 0;
        SetDlgItemText(kVseVideoLengthId, "00:00:00");
        SetDlgItemText(kVseWarningId, "");
    } else {
        FormatSmpteSamples(text, pi_, int32_t(video), kTtfLength | kTtfNoFrames, 13);
        SetDlgItemText(kVseVideoLengthId, text);
        // The comparison is in whole seconds, as the times are shown without frames. At 44100,
        // audio of 480000 samples and video of 463050 both come to 10, so no warning appears;
        // 485100 samples come to 11 and give the "longer" text.
        const int64_t a = AudioLength(pi_) / rate, v = video / rate;
        const int32_t which = a < v ? kVseAudioShorterId : a > v ? kVseAudioLongerId : 0;
        SetDlgItemText(kVseWarningId, which ? GetDlgItemText(which).c_str() : "");
    }
    if (warning_) {
        warning_->Invalidate(true);
        warning_->UpdateWindow();
    }
    // Shortened in a copy, because the full path in VideoSoundAviPath is still needed for the
    // export.
    char shown[260];
    std::snprintf(shown, sizeof shown, "%s", VideoSoundAviPath);
    if (HWND h = GetDlgItem(kVseAviPathId)) controls::CompactPathForWindow(h, shown, sizeof shown);
    SetDlgItemText(kVseAviPathId, shown);
}

// In replace mode the disabled edit shows the AVI itself as the target, while VideoSoundNewAviPath
// keeps its value for a switch back.
void CVideoSoundExportDialog::Refresh() {
    newFile_ = IsDlgButtonChecked(kVseNewFileId) == BST_CHECKED;
    if (HWND h = GetDlgItem(kVseNewPathId)) ui::EnableWindow(h, newFile_);
    if (HWND h = GetDlgItem(kVseBrowseId)) ui::EnableWindow(h, newFile_);
    if (HWND h = GetDlgItem(IDOK)) ui::EnableWindow(h, VideoSoundAviPath[0] && VideoSoundNewAviPath[0]);
    SetDlgItemText(kVseNewPathId, newFile_ ? VideoSoundNewAviPath : VideoSoundAviPath);
}

void CVideoSoundExportDialog::UpdateFormat() {
    SetDlgItemText(kVseFormatTextId, DescribeExportFormat(pi_, kind_, exporter_, exporterKind_, &pcm_).c_str());
}

void CVideoSoundExportDialog::ChooseAvi() {
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    const std::string current = VideoSoundAviPath;
    const size_t slash = current.rfind('/');
    // A path without a slash leaves folder and name empty.
    if (slash != std::string::npos) {
        std::snprintf(folder, sizeof folder, "%s", current.substr(0, slash).c_str());
        std::snprintf(name, sizeof name, "%s", current.substr(slash + 1).c_str());
    }
    if (!controls::RequestFileNameFilter(kChooseTitleId, folder, name, kAviFilter)) return;
    TakeAviPath(GlobalPathBuffer, true);
}

void CVideoSoundExportDialog::BrowseNewPath() {
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    const std::string current = VideoSoundNewAviPath;
    const size_t slash = current.rfind('/');
    if (slash != std::string::npos) {
        std::snprintf(folder, sizeof folder, "%s", current.substr(0, slash).c_str());
        std::snprintf(name, sizeof name, "%s", current.substr(slash + 1).c_str());
    }
    if (!controls::RequestFileNameFilter(kSaveTitleId, folder, name, kAviFilter)) return;
    Copy(VideoSoundNewAviPath, GlobalPathBuffer);
    Refresh();
}

bool CVideoSoundExportDialog::OnCmdMsg(UINT id, int code, void* extra) {
    if (id == UINT(kVseNewPathId) && code == int(EN_KILLFOCUS)) {
        // Stored only in new file mode; otherwise the edit shows the source path, which would
        // overwrite the new one.
        if (newFile_) Copy(VideoSoundNewAviPath, GetDlgItemText(kVseNewPathId));
        Refresh();
        return true;
    }
    if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
    switch (id) {
        case kVseChooseAviId: ChooseAvi(); return true;
        case kVseBrowseId: BrowseNewPath(); return true;
        case kVseReplaceId: case kVseNewFileId:
            // newFile_ still holds the mode before this click. Going from new file to replace
            // saves the typed path; going the other way skips the source path shown in the edit.
            // Refresh then takes over the new mode.
            if (newFile_) Copy(VideoSoundNewAviPath, GetDlgItemText(kVseNewPathId));
            Refresh();
            return true;
        case kVseStandardId: case kVseMp3Id:
            // exporter_ is left as it is, so it may belong to the other kind; exporterKind_ is
            // passed along with it to tell which.
            kind_ = id == UINT(kVseMp3Id) ? 1 : 0;
            UpdateFormat();
            return true;
        case kVseFormatSettingsId:
            RunExportFormatSettings(pi_, kind_, true, &exporter_, &exporterKind_, &pcm_);
            UpdateFormat();
            return true;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
    }
}

void CVideoSoundExportDialog::OnOK() {
    // OK can arrive while the edit still has the focus, so its text is taken here too before the
    // paths are tested.
    if (newFile_) Copy(VideoSoundNewAviPath, GetDlgItemText(kVseNewPathId));
    if (!VideoSoundAviPath[0] || !VideoSoundNewAviPath[0]) return;
    EndDialog(IDOK);
}

int32_t RunVideoSoundExportDialog(ProjektInfo* pi) {
    if (!pi) return 0;
    VideoSoundExportRegister();
    CVideoSoundExportDialog dlg(pi);
    return dlg.DoModal() == IDOK ? 1 : 0;
}

VideoExport2* CVideoSoundExportDialog::TakeExporter() {
    return TakeDialogExporter(exporter_, exporterKind_, kind_, pcm_, pi_);
}

int32_t VideoSoundExportCommand(ProjektInfo* pi, const char* aviPath, bool replace) {
    if (!pi) return 0;
    VideoSoundExportRegister();
    CVideoSoundExportDialog dlg(pi);
    if (aviPath && *aviPath) dlg.Preset(aviPath, !replace);
    if (dlg.DoModal() != IDOK) return 0;
    const std::string avi = VideoSoundAviPath;
    const std::string target = dlg.NewFile() ? VideoSoundNewAviPath : VideoSoundAviPath;
    // Each return below frees the exporter, and ExportVideoSound only borrows it.
    std::unique_ptr<VideoExport2> exporter(dlg.TakeExporter());
    if (!exporter) {
        const std::string why = std::string(ExportUnavailableText(dlg.Kind())) + "\n\nThe video was not changed.";
        ShowMessage(why.c_str(), kMbOk);
        return 0;
    }
    // Replacing the source was already chosen in the dialog, so the question comes only for a
    // different file that exists. Declining ends the command with nothing written.
    if (target != avi && plat::FileExists(target.c_str())) {
        const std::string ask = target + "\n\nThis file exists already. Replace it?";
        if (!AskTwoChoices(ask.c_str(), 1067, 21368, nullptr, 0)) return 0;
    }
    const int32_t r = ExportVideoSound(pi, exporter.get(), dlg.Kind(), avi.c_str(), target.c_str());
    if (r == kExportWritten) return 1;
    // Results other than written or failed return 0 without a message here.
    if (r == kExportFailed) {
        const std::string why = target + "\n\nThe file could not be written.";
        ShowMessage(why.c_str(), kMbOk);
    }
    return 0;
}
