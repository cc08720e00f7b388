/*
 * Shows a modal dialog that edits the media file linked to a project and then, if wanted, loads
 * that file's sound into the project. EditMediaLink registers the template, runs the dialog and
 * acts on the answer. While the dialog is open, its handlers write path, flags, start and factor
 * straight into the ProjektInfo, so a preview already uses them. OK settles the remaining options;
 * Cancel writes back the values copied when the dialog was constructed. A page button ends the
 * dialog like OK and leaves a command that is posted to the main frame once the dialog has closed.
 */
#include "ui/media/MediaLinkDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "controls/RecentFolders.h"
#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/CommandsService.h"
#include "core/services/EngineService.h"
#include "controls/services/AppService.h"
#include "controls/services/EditUiService.h"
#include "media/CodecLayer.h"
#include "media/MediaStreamImport.h"
#include "media/video/VideoStream.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/media/FormatImportDialog.h"
#include "ui/media/MediaPlayer.h"
#include "ui/media/VideoSoundExport.h"
#include "ui/media/VideoLink.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"

using ui::ControlKind;

namespace {

constexpr int32_t kPageOptions = 3817, kPageStatus = 3836, kPageMixer = 3819, kPageMedia = 3820, kPageInfo = 3821;
constexpr UINT kCmdOptions = 33927, kCmdInfo = 33019, kCmdMixer = 33870, kCmdStatus = 33928;
constexpr int32_t kStrLoadQuestion = 1114, kStrLoadAudio = 1115, kStrContinue = 21247, kStrWrongFormat = 21270,
                  kStrFilter = 21286, kStrBrowseTitle = 21291, kStrUndoLoad = 504;
// The options TestMediaFile switches by kind of file. "Play file always" is not among them because
// it depends on whether there is a path at all.
constexpr int32_t kSixOptions[6] = {kMlExtract, kMlCopy, kMlShowFrames, kMlShowTrack, kMlMuted, kMlInProgramWindow};

// The folder and name last chosen with the browse button.
char g_BrowseFolder[kMaxPath] = "";

ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

void RegisterTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kMediaLinkDialogId, "Media Link", 400, 250);
    auto add = [&](ui::DialogItem i) { t.items.push_back(std::move(i)); };
    add(Item(ControlKind::kGroupBox, 844, "", 56, 2, 340, 226));
    const struct { int32_t id; const char* caption; } pages[5] = {
        {kPageOptions, "Optionen"}, {kPageMixer, "Mixersetup"}, {kPageMedia, "Medien-\nverkn\xC3\xBCpfung"},
        {kPageInfo, "Info"}, {kPageStatus, "Status"}};
    // The page buttons stand 30 dialog units apart, at y = 4, 34, 64, 94 and 124. OnInitDialog
    // repeats the 4 + 30 * i when it closes the gap of a hidden button, so both places must change
    // together.
    for (int i = 0; i < 5; ++i) add(Item(ControlKind::kCheckBox, pages[i].id, pages[i].caption, 4, 4 + 30 * i, 48, 26));
    add(Item(ControlKind::kGroupBox, 3871, "Media file", 62, 8, 328, 44));
    add(Item(ControlKind::kEdit, kMlPath, "", 68, 20, 296, 12, WS_TABSTOP));
    add(Item(ControlKind::kButton, kMlBrowse, "...", 368, 20, 16, 12, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kMlPlayAlways, "Play file always", 68, 36, 120, 10, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kMlReload, "Load file always new", 200, 36, 120, 10, WS_TABSTOP));
    add(Item(ControlKind::kGroupBox, 3873, "Position", 62, 56, 160, 60));
    add(Item(ControlKind::kStatic, -1, "File Start:", 68, 70, 50, 9));
    add(Item(ControlKind::kEdit, kMlFileStart, "", 120, 68, 90, 12, WS_TABSTOP));
    add(Item(ControlKind::kStatic, -1, "Correction factor:", 68, 86, 50, 9));
    add(Item(ControlKind::kEdit, kMlFactor, "", 120, 84, 90, 12, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kMlSync, "Synchronization to  Audio playback", 68, 100, 150, 10, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kMlPrioritize, "prioritize Video Play", 68, 122, 150, 10, WS_TABSTOP));
    add(Item(ControlKind::kGroupBox, 813, "Video", 228, 56, 162, 90));
    add(Item(ControlKind::kCheckBox, kMlShowTrack, "Show Video Track", 234, 70, 150, 10, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kMlShowFrames, "Show actual Video Frames", 234, 84, 150, 10, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kMlMuted, "Play Video without sound", 234, 98, 150, 10, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kMlInProgramWindow, "Video in Koravant window", 234, 112, 150, 10, WS_TABSTOP));
    add(Item(ControlKind::kGroupBox, 3872, "Video sound", 62, 150, 328, 50));
    add(Item(ControlKind::kButton, kMlExtract, "&Extract Audio from Video", 68, 162, 100, 14, WS_TABSTOP));
    add(Item(ControlKind::kButton, kMlReplace, "Re&place Audio in Video...", 174, 162, 100, 14, WS_TABSTOP));
    add(Item(ControlKind::kButton, kMlCopy, "Create Video/Audio &Copy", 280, 162, 100, 14, WS_TABSTOP));
    add(Item(ControlKind::kButton, kMlPreview, "Pre&view", 68, 204, 50, 14, WS_TABSTOP));
    add(Item(ControlKind::kButton, kMlRemove, "&Remove Link", 122, 204, 50, 14, WS_TABSTOP));
    add(Item(ControlKind::kDefButton, IDOK, "&OK", 238, 232, 50, 14, WS_TABSTOP | WS_GROUP));
    add(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 292, 232, 50, 14, WS_TABSTOP));
    add(Item(ControlKind::kButton, 57670, "&Help...", 346, 232, 50, 14, WS_TABSTOP | WS_DISABLED));
    ui::RegisterDialogTemplate(t);
}

bool IsView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }
bool IsWave(const ProjektInfo* pi) { return pi->pi_Kind == kProjektWave; }
// The bit argument may be a mask of several flags; they are then set or cleared together, and the
// other flags keep their state.
void SetFlag(ProjektInfo* pi, uint32_t bit, bool on) {
    if (on) pi->pi_VideoFlags |= int32_t(bit);
    else pi->pi_VideoFlags &= ~int32_t(bit);
}
bool EndsWith(const char* path, const char* ext) {
    const size_t n = std::strlen(path), e = std::strlen(ext);
    // The length test must come first: with a path shorter than the ending, path + n - e would
    // point before the start of the string. The comparison ignores case, so "CLIP.AVI" matches
    // ".avi".
    return n >= e && strcasecmp(path + n - e, ext) == 0;
}

// Because the handlers change the project in place, Cancel can undo just what the constructor has
// saved. A handler that starts to change another project field needs a copy of it here and a line
// in OnCancel.
class CMidiLink final : public ui::Dialog {
public:
    CMidiLink(ProjektInfo* pi) : ui::Dialog(kMediaLinkDialogId), pi_(pi) {
        flagsAtOpen_ = pi->pi_VideoFlags;
        startAtOpen_ = pi->pi_VideoValue;
        factorAtOpen_ = pi->pi_VideoValue2;
        std::snprintf(pathAtOpen_, sizeof pathAtOpen_, "%s", pi->pi_VideoPath);
    }

    // The command of the page to show next, 0 for none. It is public, like pathAtOpen_, because
    // EditMediaLink reads both after the dialog has ended.
    UINT followUp = 0;
    char pathAtOpen_[kMaxPath];
    int32_t flagsAtOpen_, startAtOpen_;
    double factorAtOpen_;

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        for (int32_t id : {kPageOptions, kPageStatus, kPageMixer, kPageMedia, kPageInfo})
            CheckDlgButton(id, id == kPageMedia ? BST_CHECKED : BST_UNCHECKED);
        // Wave projects and views get no mixer page. The remaining four buttons move up to y = 4,
        // 34, 64 and 94, with Status after Info as before.
        if (IsWave(pi_) || IsView(pi_)) {
            ui::ShowWindow(GetDlgItem(kPageMixer), SW_HIDE);
            ui::EnableWindow(GetDlgItem(kPageMixer), false);
            const int32_t order[4] = {kPageOptions, kPageMedia, kPageInfo, kPageStatus};
            for (int i = 0; i < 4; ++i)
                ui::SetWindowPos(GetDlgItem(order[i]), nullptr, ui::DialogUnitsToPixelsX(4),
                                 ui::DialogUnitsToPixelsY(4 + 30 * i), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        // While quiet_ is above zero, OnCmdMsg passes notifications on without acting on them.
        // Otherwise filling the edits could write their rounded text back into the project: a
        // factor of 1.2345678 is shown by %g as 1.23457, and reading that back would change the
        // stored value and count as an edit on OK.
        ++quiet_;
        const uint32_t f = uint32_t(pi_->pi_VideoFlags);
        Check(kMlSync, f & kLinkSyncToAudio);
        Check(kMlPrioritize, Flags4() & kFlags4PrioritizeVideo);
        ui::EnableWindow(GetDlgItem(kMlPlayAlways), pi_->pi_VideoPath[0] != 0);
        Check(kMlPlayAlways, pi_->pi_VideoPath[0] && (f & kLinkActive));
        Check(kMlReload, f & kLinkReloadAlways);
        Check(kMlInProgramWindow, f & kLinkInProgramWindow);
        Check(kMlMuted, f & kLinkPlayMuted);
        Check(kMlShowTrack, f & kLinkShowVideoTrack);
        Check(kMlShowFrames, f & kLinkShowFrames);
        char text[kTimeTextSize];
        FormatProjectTime(text, pi_, pi_->pi_VideoValue, 0, 0);
        SetDlgItemText(kMlFileStart, text);
        pi_->pi_State |= 0x8;
        std::snprintf(text, sizeof text, "%g", pi_->pi_VideoValue2);
        SetDlgItemText(kMlFactor, text);
        SetDlgItemText(kMlPath, pi_->pi_VideoPath);
        --quiet_;
        // Comes after the boxes are filled, since for an empty path or an audio file it takes the
        // two show checks away again. It also renews the stream flags in the project, which the
        // constructor has already copied.
        TestMediaFile(pi_->pi_VideoPath);
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (quiet_) return ui::Dialog::OnCmdMsg(id, code, extra);
        if (code == int(EN_CHANGE)) {
            // Typing just keeps "Play file always" in step with whether there is text. The path
            // itself is tested when the edit loses focus or on OK, as a half-typed name would be
            // refused at each key.
            if (id == UINT(kMlPath)) {
                const bool any = !GetDlgItemText(kMlPath).empty();
                ui::EnableWindow(GetDlgItem(kMlPlayAlways), any);
                if (!any) Check(kMlPlayAlways, false);
                return true;
            }
            if (id == UINT(kMlFileStart)) {
                const std::string t = GetDlgItemText(kMlFileStart).substr(0, 130);
                pi_->pi_VideoValue = ParseProjectTimeSigned(pi_, t.c_str(), 0);
                return true;
            }
            if (id == UINT(kMlFactor)) {
                // Only a usable factor replaces the one in force.
                const double v = std::atof(GetDlgItemText(kMlFactor).substr(0, 20).c_str());
                // The edit reports each keystroke, so partial input passes through here. On the
                // way to "0.5" the texts "0" and "0." both give 0 and are dropped; an emptied edit
                // also gives 0. LengthenToVideo divides by this factor, which is why zero must
                // stay out.
                if (std::isfinite(v) && v >= 0.001 && v <= 1000.0) pi_->pi_VideoValue2 = v;
                return true;
            }
        }
        if (code == int(EN_KILLFOCUS) && id == UINT(kMlPath)) return PathTyped(), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        // Four of the check boxes write their flag at once. Sync, prioritize, show track and show
        // frames have no case here: their boxes are read in OnOK, so a click on them changes
        // nothing in the project before that.
        switch (int32_t(id)) {
            case kPageOptions: return Page(kCmdOptions), true;
            case kPageInfo: return Page(kCmdInfo), true;
            case kPageMixer: return Page(kCmdMixer), true;
            case kPageStatus: return Page(kCmdStatus), true;
            // The button is a check box, so it is checked again after a click to keep marking the
            // current page.
            case kPageMedia: CheckDlgButton(kPageMedia, BST_CHECKED); return true;
            case kMlPlayAlways: SetFlag(pi_, kLinkActive, Checked(kMlPlayAlways)); return true;
            case kMlReload:
                SetFlag(pi_, kLinkReloadAlways, Checked(kMlReload));
                // A file that is to be loaded anew must not stay open from before; OnOK or the
                // next preview opens it again.
                if (Checked(kMlReload)) CloseProjectVideo(pi_);
                return true;
            case kMlMuted: SetFlag(pi_, kLinkPlayMuted, Checked(kMlMuted)); return true;
            case kMlInProgramWindow: SetFlag(pi_, kLinkInProgramWindow, Checked(kMlInProgramWindow)); return true;
            case kMlRemove: return RemoveLink(), true;
            case kMlBrowse: return Browse(), true;
            case kMlPreview: return Preview(), true;
            case kMlExtract: return Extract(), true;
            case kMlReplace: return VideoSoundExportCommand(pi_, pi_->pi_VideoPath, true), true;
            case kMlCopy: return VideoSoundExportCommand(pi_, pi_->pi_VideoPath, false), true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // OK can arrive while the path edit still has the focus, for example through the Enter
        // key, so the typed path is taken over first. If it was already taken over, PathTyped
        // returns at once.
        PathTyped();
        // Preview works as a toggle, so calling it during a preview stops it.
        if (previewing_) Preview();
        const bool trackAtOpen = flagsAtOpen_ & kLinkShowVideoTrack;
        const bool changedPath = strcasecmp(pi_->pi_VideoPath, pathAtOpen_) != 0;
        // Both show flags are cleared first and set again from the boxes just for a video, so an
        // audio link or an empty path ends without them whatever the boxes say.
        SetFlag(pi_, kLinkShowVideoTrack | kLinkShowFrames, false);
        if (pi_->pi_VideoPath[0] && !(pi_->pi_VideoFlags & kLinkOpen)) OpenProjectVideo(pi_);
        if (((pi_->pi_VideoFlags & kLinkStreamVideo) || IsAviFileVideo(pi_->pi_VideoPath, 1)) && pi_->pi_VideoPath[0]) {
            SetFlag(pi_, kLinkShowVideoTrack, Checked(kMlShowTrack));
            // The project is lengthened when the video is new or its track was hidden before.
            // Pressing OK on an unchanged link therefore doesn't stretch a project that was
            // shortened on purpose.
            if (Checked(kMlShowTrack) && (changedPath || !trackAtOpen) && pi_->pi_Kind == kProjektVip) {
                if ((pi_->pi_VideoFlags & kLinkActive) && !(pi_->pi_VideoFlags & kLinkReloadAlways))
                    SeekVideoToCursor(pi_);
                int64_t ms = 0;
                if (ProbeVideoKind(pi_->pi_VideoPath, &ms)) LengthenToVideo(ms);
            }
            SetFlag(pi_, kLinkShowFrames, Checked(kMlShowFrames));
        }
        if (strcasecmp(pi_->pi_VideoPath, pathAtOpen_) != 0 || pi_->pi_VideoFlags != flagsAtOpen_ ||
            pi_->pi_VideoValue != startAtOpen_ || pi_->pi_VideoValue2 != factorAtOpen_) {
            ++pi_->pi_EditCount;
            InvalidateProjectWindow(pi_, 1);
        }
        SetFlag(pi_, kLinkSyncToAudio, Checked(kMlSync));
        // Prioritize is one bit in a program-wide settings word, not part of the project. The word
        // is read again and just this bit changed, so the other settings in it survive. Nothing is
        // stored before OK, so Cancel has nothing to put back here.
        const uint32_t w = Flags4();
        svc::app::SetProgramSetting("Factors", "Flags4", double(int32_t(Checked(kMlPrioritize) ? w | kFlags4PrioritizeVideo
                                                                                              : w & ~kFlags4PrioritizeVideo)));
        EndDialog(IDOK);
    }

    // What the page changed goes back, and the link that was there opens again.
    void OnCancel() override {
        if (previewing_) Preview();
        const bool samePath = std::strcmp(pi_->pi_VideoPath, pathAtOpen_) == 0;
        // A player that was open at the start and still has the same path is left running. In the
        // other cases it is closed here, while pi_VideoPath still names the file it was opened
        // for.
        if (!samePath || !(flagsAtOpen_ & kLinkOpen)) CloseProjectVideo(pi_);
        std::snprintf(pi_->pi_VideoPath, sizeof pi_->pi_VideoPath, "%s", pathAtOpen_);
        // These three bits come from the current flags, not from the saved ones. Taking the old
        // open bit back would claim an open player after the close above, and the test below would
        // then skip opening it again. The user's options do come from the saved flags.
        const int32_t open = pi_->pi_VideoFlags & int32_t(kLinkOpen | kLinkStreamVideo | kLinkOwnPlayer);
        pi_->pi_VideoFlags = (flagsAtOpen_ & ~int32_t(kLinkOpen | kLinkStreamVideo | kLinkOwnPlayer)) | open;
        pi_->pi_VideoValue = startAtOpen_;
        pi_->pi_VideoValue2 = factorAtOpen_;
        // Path, start and factor must be restored before this, because OpenProjectVideo works from
        // the project's fields. It also covers a player closed through "Load file always new" with
        // the path unchanged.
        if ((flagsAtOpen_ & kLinkOpen) && !(pi_->pi_VideoFlags & kLinkOpen)) OpenProjectVideo(pi_);
        InvalidateProjectWindow(pi_, 1);
        EndDialog(IDCANCEL);
    }

private:
    // The setting travels as a double holding a signed 32-bit value. The cast through int32_t
    // brings back the same bits even when the top one is set: 0x80000000 is stored as -2147483648.
    static uint32_t Flags4() { return uint32_t(int32_t(svc::app::GetProgramSetting("Factors", "Flags4", 0x40000))); }
    void Check(int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
    bool Checked(int32_t id) const { return IsDlgButtonChecked(id) == BST_CHECKED; }
    void EnableSix(bool on) {
        for (int32_t id : kSixOptions) ui::EnableWindow(GetDlgItem(id), on);
    }

    // The option controls for the path; 1 when a player takes it.
    int32_t TestMediaFile(const char* path) {
        SetFlag(pi_, kLinkStreamVideo | kLinkOwnPlayer, false);
        if (!path || !*path) {
            EnableSix(false);
            Check(kMlShowFrames, false);
            Check(kMlShowTrack, false);
            return 0;
        }
        if (LinkedAudioKind(path)) {
            // A MIDI or wave file: none of the video options apply.
            EnableSix(false);
            Check(kMlShowFrames, false);
            Check(kMlShowTrack, false);
            return 1;
        }
        if (IsAviFileVideo(path, 1)) {
            // The link player's: every video option applies.
            EnableSix(true);
            return 1;
        }
        const int32_t kind = ProbeVideoKind(path, nullptr);
        if (!kind) return 0;
        SetFlag(pi_, kLinkStreamVideo | kLinkOwnPlayer, true);
        // A JPEG has no sound to extract. Copy, mute and the program window option are switched
        // off for every stream video.
        ui::EnableWindow(GetDlgItem(kMlExtract), kind != kVideoJpeg);
        ui::EnableWindow(GetDlgItem(kMlCopy), false);
        ui::EnableWindow(GetDlgItem(kMlShowTrack), true);
        ui::EnableWindow(GetDlgItem(kMlShowFrames), true);
        ui::EnableWindow(GetDlgItem(kMlMuted), false);
        ui::EnableWindow(GetDlgItem(kMlInProgramWindow), false);
        return 1;
    }

    // The path typed into the edit becomes the link when it differs from the one in force.
    void PathTyped() {
        // Cut so that the text and its closing zero fit into kMaxPath bytes.
        const std::string text = GetDlgItemText(kMlPath).substr(0, kMaxPath - 1);
        // Both the loss of focus and OK come here, so the second call must find nothing to do.
        // That holds after a refusal too: path and edit are then both empty, and the message
        // doesn't appear twice.
        if (text == pi_->pi_VideoPath) return;
        // The old file is closed before its path is overwritten.
        CloseProjectVideo(pi_);
        std::snprintf(pi_->pi_VideoPath, sizeof pi_->pi_VideoPath, "%s", text.c_str());
        if (text.empty()) {
            TestMediaFile("");
            return;
        }
        if (TestMediaFile(pi_->pi_VideoPath)) {
            SetFlag(pi_, kLinkActive, true);
            Check(kMlPlayAlways, true);
            return;
        }
        ShowMessage(LoadResString(kStrWrongFormat, "Wrong file format!"), kMbOk);
        pi_->pi_VideoPath[0] = 0;
        // The edit is cleared quietly, so the EN_CHANGE branch doesn't run and the play box has to
        // be unchecked and disabled by hand below.
        ++quiet_;
        SetDlgItemText(kMlPath, "");
        --quiet_;
        Check(kMlPlayAlways, false);
        ui::EnableWindow(GetDlgItem(kMlPlayAlways), false);
    }

    // Takes effect in the project at once, not on OK. Cancel still brings the link back, from the
    // path and flags saved at the start.
    void RemoveLink() {
        Check(kMlPlayAlways, false);
        ui::EnableWindow(GetDlgItem(kMlPlayAlways), false);
        ++pi_->pi_EditCount;
        SetFlag(pi_, kLinkActive, false);
        pi_->pi_VideoPath[0] = 0;
        ++quiet_;
        SetDlgItemText(kMlPath, "");
        --quiet_;
        CloseProjectVideo(pi_);
        SetFlag(pi_, kLinkShowVideoTrack | kLinkShowFrames, false);
        Check(kMlShowTrack, false);
        Check(kMlShowFrames, false);
        InvalidateProjectWindow(pi_, 1);
        EnableSix(false);
    }

    void Browse() {
        std::vector<std::string> paths;
        int32_t filter = 0;
        CFormatImportDialog d(true);
        if (!d.DoModal(kStrBrowseTitle, g_BrowseFolder, kStrFilter, &filter, &paths) || paths.empty()) return;
        const std::string& path = paths[0];
        std::snprintf(g_BrowseFolder, sizeof g_BrowseFolder, "%s", path.c_str());
        // Keeps the folder with its closing slash: "/media/clip.avi" becomes "/media/". It is
        // remembered even if the file is refused below, and lasts beyond this dialog because the
        // buffer is global.
        if (char* slash = std::strrchr(g_BrowseFolder, '/')) slash[1] = 0;
        controls::AddRecentFolder(g_BrowseFolder);
        CloseProjectVideo(pi_);
        // The file is tested before its path is stored, so after a refusal the project's path and
        // the edit still show the previous file.
        if (!TestMediaFile(path.c_str())) {
            char text[kMaxPath + 80];
            std::snprintf(text, sizeof text, "%s\n\n\"%s\"", LoadResString(kStrWrongFormat, "Wrong file format!"),
                          path.c_str());
            ShowMessage(text, kMbOk);
            return;
        }
        std::snprintf(pi_->pi_VideoPath, sizeof pi_->pi_VideoPath, "%s", path.c_str());
        ++quiet_;
        SetDlgItemText(kMlPath, pi_->pi_VideoPath);
        --quiet_;
        SetFlag(pi_, kLinkShowVideoTrack | kLinkShowFrames, false);
        SetFlag(pi_, kLinkActive, true);
        InvalidateProjectWindow(pi_, 1);
        // These checks are a preset for the user. OnOK decides whether they count, and for a MIDI
        // or wave file it leaves both flags off.
        Check(kMlShowFrames, true);
        Check(kMlShowTrack, true);
        ui::EnableWindow(GetDlgItem(kMlPlayAlways), true);
        Check(kMlPlayAlways, true);
    }

    // Starts or stops by turns, with previewing_ as the state. MIDI and video run through the
    // project's own link player, a wave file through sound_. Stopping silences both, so it needn't
    // know which one was playing, and closes the link again if it is to be loaded anew each time.
    void Preview() {
        const int32_t audio = LinkedAudioKind(pi_->pi_VideoPath);
        if (previewing_ || audio) {
            sound_.Stop();
            const bool was = previewing_;
            previewing_ = false;
            // Reached with a running preview or an audio link. A running one ends here; an audio
            // link that was silent goes on to start below.
            if (was || !audio) {
                StopVideoPlayback(pi_);
                if (pi_->pi_VideoFlags & kLinkReloadAlways) CloseProjectVideo(pi_);
                return;
            }
            if (audio == kLinkMidi) {
                // The link's own player plays it from its start (the error says why not).
                if (!(pi_->pi_VideoFlags & kLinkOpen)) OpenProjectVideo(pi_);
                SeekVideo(pi_, 0);
                // The preview counts as running just when the player is open and reports 0 for the
                // start, so after a failure the next click tries again instead of stopping.
                previewing_ = (pi_->pi_VideoFlags & kLinkOpen) && StartVideoPlayback(pi_, 1) == 0;
                return;
            }
            // A wave link plays through the preview player's file unit.
            if (!sound_.Open(pi_->pi_VideoPath) || !sound_.Play()) {
                const std::string text = "MCI error for command MCI_PLAY:\n" + sound_.Error() + "!";
                ShowMessage(text.c_str(), kMbOk);
                return;
            }
            previewing_ = true;
            return;
        }
        if (previewing_) {
            StopVideoPlayback(pi_);
            if (pi_->pi_VideoFlags & kLinkReloadAlways) CloseProjectVideo(pi_);
            previewing_ = false;
            return;
        }
        if (!pi_->pi_VideoPath[0]) return;
        if (!(pi_->pi_VideoFlags & kLinkOpen)) OpenProjectVideo(pi_);
        SeekVideo(pi_, 0);
        StartVideoPlayback(pi_);
        previewing_ = true;
    }

    // The video's sound as a WAVE file beside it, named so that the user finds it.
    void Extract() {
        if (!pi_->pi_VideoPath[0]) return;
        std::string wav = pi_->pi_VideoPath;
        const size_t dot = wav.find_last_of('.'), slash = wav.find_last_of('/');
        // A dot counts as the start of an ending just when it comes after the last slash.
        // "/media/clip.avi" gives "/media/clip.wav", while "/media/take.1/clip" keeps its folder
        // name and gives "/media/take.1/clip.wav".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) wav.resize(dot);
        wav += ".wav";
        if (ExtractMediaAudio(pi_->pi_VideoPath, wav.c_str(), nullptr, "Extract Audio from Video") != 0) return;
        const std::string text = "The sound of the video was written to\n" + wav;
        ShowMessage(text.c_str(), kMbOk);
    }

    // The project shows the video from 0 to its end and is at least that long.
    void LengthenToVideo(int64_t ms) {
        if (pi_->pi_Rate <= 0) return;
        const double factor = pi_->pi_VideoValue2 >= 0.001 ? pi_->pi_VideoValue2 : 1.0;
        // Milliseconds become samples, less the file start, divided by the factor. With 10000 ms
        // at 44100 Hz, a start of 44100 and a factor of 2: 441000 - 44100 = 396900, and half of it
        // is 198450 samples. A negative start makes the result longer.
        const double L = double(ms) * pi_->pi_Rate / 1000.0 - pi_->pi_VideoValue;
        const double E = std::trunc(L / factor);
        // The project just grows here; a longer one keeps its length. The upper limit keeps the
        // value within int32_t for the cast.
        if (E > pi_->pi_Length && E < 2e9) svc::editui::SetProjectLength(pi_, int32_t(E), 1);
    }

    // The command must be set before OnOK ends the dialog. It is not run from here, so the next
    // page opens after this one is gone.
    void Page(UINT command) {
        followUp = command;
        OnOK();
    }

    // Not owned; the project must outlive the dialog, and EditMediaLink goes on using it
    // afterwards.
    ProjektInfo* pi_;
    int32_t quiet_ = 0;
    bool previewing_ = false;
    // Its destructor stops the sound, so a wave preview can't go on playing after the dialog
    // object is gone.
    MediaPreviewPlayer sound_;
};

// The sound opened as a wave project and inserted at the position on the current track.
void LoadAudio(ProjektInfo* vip, const char* path, int32_t position, bool scaleByRate) {
    svc::engine::SetPlayCursor(vip, position, 3);
    // The video's sound through the media layer; a wave file through the file opening.
    ProjektInfo* wave = scaleByRate ? ImportWithDirectShow(nullptr, path) : OpenFileByPath(path, 1, 1, nullptr, nullptr, 0);
    if (!wave || !Global || wave->pi_Length <= 0) return;
    // Project samples per sample of the sound. At 48000 Hz in the project and 24000 Hz in the
    // sound the ratio is 2, so a file start of 96000 project samples skips the first 48000 samples
    // of the sound. Without scaleByRate the ratio stays 1 and the sound is taken from its
    // beginning.
    const double ratio = scaleByRate && wave->pi_Rate > 0 ? double(vip->pi_Rate) / wave->pi_Rate : 1.0;
    int32_t from = 0;
    if (scaleByRate && vip->pi_VideoValue > 0) from = int32_t(std::trunc(vip->pi_VideoValue / ratio));
    // A file start at or behind the end of the sound leaves nothing to insert.
    if (from >= wave->pi_Length) return;
    Global->sb_CurrentWave = wave;
    wave->pi_CurrentRange = nullptr;
    wave->pi_RangeInfo.ri_Left = from;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    // With no current track, reported as a negative number, the sound goes to track 0.
    const int32_t track = std::max(0, CurrentTrackOf(vip));
    if (InsertProjektIntoVIPTrack(vip, position, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 0, 1, nullptr))
        CreateUndoProjekt(vip, kStrUndoLoad, 0, 0);
}

}  // namespace

void EditMediaLink(ProjektInfo* pi) {
    if (!pi) return;
    const size_t n = std::strlen(pi->pi_VideoPath);
    // A path that ends in a slash names a folder, not a file, and counts as no link. This comes
    // before the dialog copies the path, so Cancel doesn't bring it back.
    if (n && pi->pi_VideoPath[n - 1] == '/') pi->pi_VideoPath[0] = 0;
    RegisterTemplate();
    CMidiLink d(pi);
    const int answer = d.DoModal();
    // The offer is made for a newly linked file in a project that is not a view. An unchanged
    // path, compared without regard to case, brings no question, so the same sound isn't offered
    // at each OK.
    if (answer == IDOK && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) &&
        strcasecmp(pi->pi_VideoPath, d.pathAtOpen_) != 0 && pi->pi_VideoPath[0]) {
        const char* path = pi->pi_VideoPath;
        std::string wave;
        bool ask = false, avi = false;
        if (EndsWith(path, ".avi") && codec::OpenAudio(path)) {
            wave = path;
            ask = avi = true;
        } else if (EndsWith(path, ".vxv") && (pi->pi_VideoFlags & kLinkStreamVideo)) {
            // The sound of such a file is looked for beside it under the same name:
            // "/media/clip.vxv" leads to "/media/clip.WAV". The ending is written in capitals,
            // which matters where file names are case-sensitive. Without that file there is no
            // question.
            wave = std::string(path, std::strlen(path) - 4) + ".WAV";
            ask = plat::FileExists(wave.c_str());
        }
        if (ask) {
            char name[kMaxPath] = "";
            GetNameOfPath(path, name);
            const std::string text = std::string(LoadResString(kStrLoadQuestion, "Would you load the audio track from the video")) +
                                     " \"" + name + "\" into your project ?";
            if (AskTwoChoices(text.c_str(), kStrLoadAudio, kStrContinue, nullptr, 0) == 1) {
                int32_t position = 0;
                // A negative file start means that the video begins later in the project: at
                // -44100 its sound goes to position 44100. A positive one leaves the position at
                // 0, and LoadAudio skips the start of the sound instead.
                if (avi && pi->pi_VideoValue < 0) position = -pi->pi_VideoValue;
                if (!avi && pi->pi_VideoValue > 0) position = pi->pi_VideoValue;
                LoadAudio(pi, wave.c_str(), position, avi);
            }
        }
    }
    if (VideoWindowHandle()) ui::InvalidateRect(VideoWindowHandle(), nullptr, false);
    // Posted rather than sent, so the command runs from the message loop after this function has
    // returned and the dialog object is destroyed.
    if (answer == IDOK && d.followUp) svc::commands::PostToMainFrame(WM_COMMAND, d.followUp, 0);
}
