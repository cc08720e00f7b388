/*
 * Carries an export command of a wave or virtual project from its menu id to the written files.
 * The id gives a kind, the save dialog with its extra panel may change it, and the command then
 * takes an exporter out of the dialog and writes one file or one per CD track. Formats are
 * numbered twice: the type is the 1-based place in the file-type box, the kind selects the
 * exporter, and one table converts between them. The panel and the commands share
 * ExportFileSwitches, so a choice outlives the dialog. DoModal has to return 1 before Kind and
 * TakeExporter give the final choice.
 */
#include "ui/media/ExportFileDialog.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/CdService.h"
#include "media/Exporter.h"
#include "media/ProjectExport.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"
#include "view/OpenFiles.h"

// All zero starts with the marked range if there is one, in a single file that is not opened
// afterwards.
ExportSwitches ExportFileSwitches = {0, 0, 0};

namespace {

using ui::ControlKind;

// The two wave commands both lead to kind 0; they differ only in whether "Format Settings..."
// offers uncompressed PCM.
enum : UINT {
    kCmdExportWave = 33003, kCmdExportCompressedWave = 33518, kCmdExportMp3 = 33555, kCmdExportMpeg = 33269,
    kCmdExportAiff = 33558, kCmdExportOgg = 39688, kCmdExportWindowsMedia = 33554, kCmdExportRealAudio = 33726,
};

// Entry 0 is a filler so that the type indexes directly: type 6 (AIFF) gives kind 5, type 7 (Ogg
// Vorbis) gives kind 7. No type leads to kind 6.
constexpr int32_t kTypeKinds[8] = {0, 0, 1, 2, 3, 4, 5, 7};  // by type 1..7

// Unknown ids give 0 just like the wave commands, so an id has to pass IsExportCommand before this
// answer means anything.
int32_t KindOfCommand(UINT id) {
    switch (id) {
        case kCmdExportMp3: return 1;
        case kCmdExportMpeg: return 2;
        case kCmdExportAiff: return 5;
        case kCmdExportOgg: return 7;
        case kCmdExportWindowsMedia: return 3;
        case kCmdExportRealAudio: return 4;
        default: return 0;
    }
}

// Equal edges count as no range. The test is for inequality, not left < right, because the edges
// may stand in either order.
bool HasRange(const ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right; }

// Sorts the edges, then limits both to the project: Left 5000 and Right -200 with a length of 4000
// give 0 to 4000. A range wholly behind the end comes out empty.
ExportSpan MarkedSpan(const ProjektInfo* pi) {
    const int64_t a = pi->pi_RangeInfo.ri_Left, b = pi->pi_RangeInfo.ri_Right;
    return {std::clamp<int64_t>(std::min(a, b), 0, pi->pi_Length), std::clamp<int64_t>(std::max(a, b), 0, pi->pi_Length)};
}

// What the switches export: the marked range only while one is marked.
ExportSpan ChosenSpan(const ProjektInfo* pi) {
    // Without a range the switch is passed over but not changed, so it counts again as soon as a
    // range is marked.
    if (!ExportFileSwitches.es_WholeProject && HasRange(pi)) return MarkedSpan(pi);
    return {0, pi->pi_Length};
}

// The switch may still be on from another project, so it counts only where there are CD markers.
bool PerCdTrack(ProjektInfo* pi) { return ExportFileSwitches.es_PerCdTrack && svc::cd::HasCdMarkers(pi); }

// Callers append the result straight to a name, so the dot has to come with GetExportExtension's
// text.
std::string LowerExtension(int32_t kind) {
    std::string ext = GetExportExtension(kind);
    // The cast matters: tolower is undefined for negative values, which a plain char can hold.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The name with the kind's extension in place of its own (a name without one gets it).
std::string WithExtension(const std::string& name, int32_t kind) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot counts only inside the last path part and not as its first character: "a.b/mix" and
    // "/x/.mix" keep their whole name, while "/x/mix.old" loses ".old".
    const bool hasExt = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    return (hasExt ? name.substr(0, dot) : name) + LowerExtension(kind);
}

bool HasExtensionOf(const std::string& path, int32_t kind) {
    const std::string ext = LowerExtension(kind);
    // The comparison ignores case, so a typed upper-case extension is not doubled. A path that is
    // nothing but the extension does not count as having one.
    return path.size() > ext.size() && strcasecmp(path.c_str() + path.size() - ext.size(), ext.c_str()) == 0;
}

// An id without a control in the dialog is passed over.
void Enable(ui::Dialog* dlg, int32_t id, bool on) {
    if (HWND h = dlg->GetDlgItem(id)) ui::EnableWindow(h, on);
}

// The "No compression" text of kind 0: the PCM format written.
std::string PcmText(const ReaderWaveFormat& f) {
    char text[96];
    // Tag 3 is IEEE float in wave files. Rate 44100, 16 bits, tag 1 and two channels give "44100
    // Hz, 16 Bit, Stereo"; any channel count other than 1 reads "Stereo".
    std::snprintf(text, sizeof text, "%d Hz, %d Bit%s, %s", int32_t(f.wf_Rate), int32_t(f.wf_Bits),
                  f.wf_Tag == 3 ? " Float" : "", f.wf_Channels == 1 ? "Mono" : "Stereo");
    return text;
}

std::string MissingText(int32_t kind) {
    // A specific reason wins; the general "(not available)" text is used only when there is none.
    if (const char* why = ExportUnavailableText(kind)) return why;
    return std::string(GetExportKindName(kind)) + " (not available)";
}

}  // namespace

// The Windows Media flag overrides the type altogether; a type outside 1 to 7 falls back to Wave.
int32_t ExportKindOfType(int32_t type, bool windowsMedia) {
    if (windowsMedia) return 3;
    return type >= 1 && type <= 7 ? kTypeKinds[type] : 0;
}

// Reverse search in the table: kind 5 gives type 6, which ExportKindOfType turns back into 5. A
// kind without an entry, such as 6 or -1, gives type 1.
int32_t ExportTypeOfKind(int32_t kind) {
    for (int32_t t = 1; t <= 7; ++t)
        if (kTypeKinds[t] == kind) return t;
    return 1;
}

std::string ExportFilterText() {
    // Indexed by type like kTypeKinds, so the two tables have to keep the same order.
    static const char* const kTypes[8][2] = {
        {"", ""}, {"Wave files (*.wav)", "*.wav"}, {"MP3 Files (*.mp3)", "*.mp3"},
        {"MPEG Files (*.mpg)", "*.mpg;*.mpeg"}, {"Windows Media Audio files (*.wma)", "*.wma"},
        {"Real Audio files (*.ra)", "*.ra"}, {"Macintosh AIFF files (*.aif)", "*.aif;*.aiff"},
        {"Ogg Vorbis Files (*.ogg)", "*.ogg"}};
    std::string filter;
    for (int32_t t = 1; t <= 7; ++t) {
        const int32_t kind = kTypeKinds[t];
        // Availability is learned by making an exporter and deleting it at once. Kinds 0 and 5 are
        // not tried and keep their normal text.
        VideoExport2* probe = kind == 0 || kind == 5 ? nullptr : CreateExporter(kind);
        const bool missing = kind != 0 && kind != 5 && !probe;
        delete probe;
        // A missing kind still gets its entry, because the position in the box is read back as the
        // type; leaving one out would shift all types behind it.
        filter += (missing ? MissingText(kind) : std::string(kTypes[t][0])) + "|" + kTypes[t][1] + "|";
    }
    return filter;
}

std::string DescribeExportFormat(ProjektInfo* pi, int32_t kind, VideoExport2* current, int32_t currentKind,
                                 ReaderWaveFormat* pcm) {
    std::string text = GetExportKindName(kind);
    const bool own = current && currentKind == kind;
    // Only the temporary exporter is owned here. The current one stays with the caller, so e is a
    // plain pointer to whichever applies.
    std::unique_ptr<VideoExport2> temporary(own ? nullptr : CreateExporter(kind));
    VideoExport2* e = own ? current : temporary.get();
    // Kind 0 without an exporter still shows its plain name; other kinds show why they are
    // missing.
    if (!e) return kind == 0 ? text : MissingText(kind);
    const ReaderWaveFormat f = ProjectPcmFormat(pi);
    if (pi && (pi->pi_Kind == kProjektWave || pi->pi_Kind == kProjektVip)) e->SetStreamInfo(&f, 0);
    ExportDescription d{};
    e->Describe(&d, nullptr);
    // The text may fill the array without a terminating zero, hence the bounded length.
    if (d.ed_Text[0]) text = std::string(d.ed_Text, strnlen(d.ed_Text, sizeof d.ed_Text));
    // Uncompressed output is recognised by its description, so this has to compare with the same
    // string resource the exporter uses.
    if (kind == 0 && text == LoadResString(1076, "No compression")) {
        // The project's format is stored only while nothing is chosen (tag 0). Once filled, it is
        // kept and later also configures the wave exporter in TakeDialogExporter.
        if (pcm->wf_Tag == 0) *pcm = f;
        text = PcmText(*pcm);
    }
    return text;
}

void RunExportFormatSettings(ProjektInfo* pi, int32_t kind, bool offerPcm, VideoExport2** current,
                             int32_t* currentKind, ReaderWaveFormat* pcm) {
    // Settings are kept when the dialog is opened again for the same kind. If no exporter can be
    // made, the slot holds null and kind -1 together.
    if (*currentKind != kind || !*current) {
        delete *current;
        *current = CreateExporter(kind);
        *currentKind = *current ? kind : -1;
    }
    if (!*current) return;
    // A PCM format chosen earlier is the starting point next time, in place of the project's own.
    const ReaderWaveFormat f = pcm->wf_Tag != 0 ? *pcm : ProjectPcmFormat(pi);
    (*current)->SetStreamInfo(&f, 0);
    // Markers the settings may offer to integrate.
    if (pi) (*current)->SetMarkers(ProjectSpanMarkers(pi, 0, INT64_MAX));
    // Answer 1 means uncompressed PCM was chosen. The stored format is then enough to build the
    // exporter again, so the slot is emptied, but only after Describe has filled pcm. After any
    // other answer the exporter stays with its settings.
    if ((*current)->Configure(nullptr, nullptr, offerPcm ? uint32_t(kCfOfferPcm) : 0u) == 1) {
        (*current)->Describe(nullptr, pcm);
        delete *current;
        *current = nullptr;
        *currentKind = -1;
    }
}

// ---- the dialog -------------------------------------------------------------------------

CExportFileDialog::CExportFileDialog(ProjektInfo* pi, int32_t kind, bool offerPcm)
    : pi_(pi), kind_(kind), offerPcm_(offerPcm) {}

// Frees an exporter that was never taken. TakeExporter empties the slot, so one handed to the
// caller is not deleted again here.
CExportFileDialog::~CExportFileDialog() { DropExporter(); }

// Pointer and kind are reset together, because the slot's users test both to decide whether it
// fits.
void CExportFileDialog::DropExporter() {
    delete exporter_;
    exporter_ = nullptr;
    exporterKind_ = -1;
}

int32_t CExportFileDialog::DoModal(char* folder, char* name, std::string* path) {
    // The box index starts at 0 and the type at 1: kind 5 is type 6 and index 5, and the way back
    // below adds the 1 again.
    int32_t type = ExportTypeOfKind(kind_) - 1;
    const std::string filter = ExportFilterText();
    if (!controls::RequestSaveFileNameEx(kEfdTitleId, folder, name, filter.c_str(), &type, this)) return 0;
    kind_ = ExportKindOfType(type + 1, windowsMedia_);
    // The save dialog leaves the chosen path in a global buffer, so it is copied into the caller's
    // string here.
    if (path) *path = GlobalPathBuffer;
    return 1;
}

VideoExport2* TakeDialogExporter(VideoExport2*& configured, int32_t& configuredKind, int32_t kind,
                                 const ReaderWaveFormat& pcm, ProjektInfo* pi) {
    VideoExport2* e = nullptr;
    // Ownership moves to the caller, so the slot is cleared before returning; otherwise the
    // dialog's destructor would delete an exporter still in use.
    if (configured && configuredKind == kind) {
        e = configured;
        configured = nullptr;
        configuredKind = -1;
    } else {
        e = CreateExporter(kind);
        // Only kind 0 takes the stored PCM format, and only once one is set (tag not 0). Other
        // kinds start with their own defaults.
        if (e && kind == 0 && pcm.wf_Tag != 0) e->Configure(&pcm, nullptr, 0);
    }
    if (e) {
        const ReaderWaveFormat f = ProjectPcmFormat(pi);
        // Needed for a configured exporter too: the settings may have given it the stored PCM
        // format as its stream, while the samples come in the project's format.
        e->SetStreamInfo(&f, 0);
    }
    return e;
}

VideoExport2* CExportFileDialog::TakeExporter() {
    return TakeDialogExporter(exporter_, exporterKind_, kind_, pcm_, pi_);
}

int16_t CExportFileDialog::Width() const { return 260; }

// Positions are relative to top, where the panel starts. The last row ends at 67, so the returned
// 72 leaves 5 units below it.
int16_t CExportFileDialog::AddItems(std::vector<ui::DialogItem>* items, int16_t top) {
    auto add = [&](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style) {
        items->push_back({kind, id, text, int16_t(x), int16_t(top + y), int16_t(cx), int16_t(cy), style});
    };
    add(ControlKind::kStatic, kEfdFormatTextId, "Wave Audio", 7, 0, 190, 9, 0);
    add(ControlKind::kStatic, kEfdLengthId, "00:00:00", 203, 0, 50, 9, 0);
    add(ControlKind::kButton, kEfdFormatSettingsId, "Format Settings...", 7, 12, 80, 14, WS_TABSTOP);
    // WS_GROUP on the first button of each pair keeps the two choices independent; the one on the
    // check box ends the second pair.
    add(ControlKind::kRadioButton, kEfdMarkedRangeId, "Export marked range", 7, 31, 120, 10, WS_GROUP | WS_TABSTOP);
    add(ControlKind::kRadioButton, kEfdCompleteId, "Export complete project", 7, 43, 120, 10, 0);
    add(ControlKind::kRadioButton, kEfdOneFileId, "Create one file", 133, 31, 120, 10, WS_GROUP | WS_TABSTOP);
    add(ControlKind::kRadioButton, kEfdPerCdTrackId, "Each CD-Track in a file", 133, 43, 120, 10, 0);
    add(ControlKind::kCheckBox, kEfdPlayId, "Play exported file(s)", 7, 57, 150, 10, WS_GROUP | WS_TABSTOP);
    return 72;
}

void CExportFileDialog::OnInit(ui::Dialog* dlg) {
    dlg->CheckDlgButton(kEfdPlayId, ExportFileSwitches.es_PlayAfter ? BST_CHECKED : BST_UNCHECKED);
    // The kind comes first, since the information text and the format description depend on it.
    SetKindFromTypeBox(dlg);
    UpdateInformation(dlg);
}

void CExportFileDialog::SetKindFromTypeBox(ui::Dialog* dlg) {
    const LRESULT i = ui::SendDlgItemMessage(dlg->Handle(), controls::kFileTypeId, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected, which is treated as type 1, Wave.
    const int32_t kind = ExportKindOfType(i < 0 ? 1 : int32_t(i) + 1, windowsMedia_);
    // MP3 and MPEG share their settings holder, so a change between them starts afresh.
    if (exporter_ && exporterKind_ != kind && (kind == 1 || kind == 2) && (exporterKind_ == 1 || exporterKind_ == 2))
        DropExporter();
    // Apart from the MP3 and MPEG change, an exporter of another kind stays in its slot. Going
    // from a configured MP3 to Ogg Vorbis and back finds the MP3 settings again, unless the
    // settings were opened for Ogg Vorbis meanwhile.
    kind_ = kind;
}

void CExportFileDialog::UpdateInformation(ui::Dialog* dlg) {
    const std::string text = DescribeExportFormat(pi_, kind_, exporter_, exporterKind_, &pcm_);
    dlg->SetDlgItemText(kEfdFormatTextId, text.c_str());

    const bool range = pi_ && HasRange(pi_);
    const bool tracks = pi_ && svc::cd::HasCdMarkers(pi_);
    // Follows the same rule as ChosenSpan, so the buttons show what will be written even when the
    // switch asks for a range that is not marked.
    const bool whole = ExportFileSwitches.es_WholeProject || !range;
    dlg->CheckDlgButton(kEfdMarkedRangeId, whole ? BST_UNCHECKED : BST_CHECKED);
    dlg->CheckDlgButton(kEfdCompleteId, whole ? BST_CHECKED : BST_UNCHECKED);
    Enable(dlg, kEfdMarkedRangeId, range);
    const bool perTrack = ExportFileSwitches.es_PerCdTrack && tracks;
    dlg->CheckDlgButton(kEfdOneFileId, perTrack ? BST_UNCHECKED : BST_CHECKED);
    dlg->CheckDlgButton(kEfdPerCdTrackId, perTrack ? BST_CHECKED : BST_UNCHECKED);
    Enable(dlg, kEfdPerCdTrackId, tracks);

    char length[kTimeTextSize] = "00:00:00";
    // Without a project the length stays at "00:00:00". With CD tracks it is the length of the
    // whole chosen span, not of a single track.
    if (pi_) {
        const ExportSpan s = ChosenSpan(pi_);
        FormatSmpteSamples(length, pi_, int32_t(s.es_End - s.es_Start), kTtfLength | kTtfNoFrames, 13);
    }
    dlg->SetDlgItemText(kEfdLengthId, length);
}

void CExportFileDialog::FormatSettings(ui::Dialog* dlg) {
    RunExportFormatSettings(pi_, kind_, offerPcm_, &exporter_, &exporterKind_, &pcm_);
    UpdateInformation(dlg);
}

bool CExportFileDialog::OnCommand(ui::Dialog* dlg, UINT id, int code) {
    if (id == UINT(controls::kFileTypeId) && code == int(CBN_SELCHANGE)) {
        SetKindFromTypeBox(dlg);
        const std::string name = dlg->GetDlgItemText(controls::kFileNameId);
        // Only the extension is exchanged, so the typed name survives a change of type; an empty
        // field stays empty.
        if (!name.empty()) dlg->SetDlgItemText(controls::kFileNameId, WithExtension(name, kind_).c_str());
        UpdateInformation(dlg);
        return false;  // the list follows the type too
    }
    if (code != int(BN_CLICKED)) return false;
    switch (id) {
        case kEfdFormatSettingsId: FormatSettings(dlg); return true;
        case kEfdMarkedRangeId: case kEfdCompleteId:
            // The switch is set before the refresh, because UpdateInformation derives the buttons
            // and the length from it.
            ExportFileSwitches.es_WholeProject = id == UINT(kEfdCompleteId) ? 1 : 0;
            UpdateInformation(dlg);
            return true;
        case kEfdOneFileId: case kEfdPerCdTrackId:
            ExportFileSwitches.es_PerCdTrack = id == UINT(kEfdPerCdTrackId) ? 1 : 0;
            UpdateInformation(dlg);
            return true;
        case kEfdPlayId:
            ExportFileSwitches.es_PlayAfter = dlg->IsDlgButtonChecked(kEfdPlayId) == BST_CHECKED ? 1 : 0;
            return true;
        default: return false;
    }
}

// ---- the commands -----------------------------------------------------------------------

int32_t IsExportCommand(UINT id) {
    switch (id) {
        case kCmdExportWave: case kCmdExportCompressedWave: case kCmdExportMp3: case kCmdExportMpeg:
        case kCmdExportAiff: case kCmdExportOgg: case kCmdExportWindowsMedia: case kCmdExportRealAudio: return 1;
        default: return 0;
    }
}

int32_t IsExportCommandEnabled(ProjektInfo* pi, UINT id) {
    if (!IsExportCommand(id) || !pi || RecordingRunning) return 0;
    // Virtual projects go through the mixdown.
    if ((pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip) || pi->pi_Length <= 0) return 0;
    if (pi->pi_Kind == kProjektVip) return 1;
    // For a wave project the first track alone decides about MIDI. Virtual projects have returned
    // before this test.
    return IsMidiTrack(FirstTrack(pi)) ? 0 : 1;
}

namespace {
// True when an object of the virtual project reads its samples from path.
bool IsObjectSourceFile(ProjektInfo* vip, const char* path) {
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            // Objects without a source and those pointing back at the project itself are skipped.
            ProjektInfo* source = FromNode<PlayListEntry>(o)->ple_PI;
            if (source && source != vip && IsProjectSourceFile(source, path)) return true;
        }
    return false;
}

// One file of the mixdown: the whole project with its tail, or the marked range.
int32_t ExportVipCommand(ProjektInfo* pi, VideoExport2* exporter, int32_t kind, const std::string& path) {
    // Each CD track's span is rendered as a marked range of its own.
    std::vector<ExportSpan> spans;
    std::vector<std::string> targets;
    if (PerCdTrack(pi)) {
        const ExportSpan whole = ChosenSpan(pi);
        spans = CdTrackSpans(pi, whole.es_Start, whole.es_End);
        // Track files are numbered from 1, while spans are indexed from 0.
        for (size_t i = 0; i < spans.size(); ++i) targets.push_back(CdTrackPath(path, int32_t(i + 1)));
    } else {
        targets.push_back(path);
    }
    std::string existing;
    for (const std::string& t : targets) {
        // All targets are checked before the first is written, since overwriting a source would
        // destroy samples the mixdown still has to read.
        if (IsObjectSourceFile(pi, t.c_str())) {
            const std::string why = t + "\n\nThe project reads its samples from this file; export into another one.";
            ShowMessage(why.c_str(), kMbOk);
            return 0;
        }
        if (plat::FileExists(t.c_str())) existing += t + "\n";
    }
    // One question covers all existing files; declining it writes nothing.
    if (!existing.empty()) {
        const std::string ask = existing + "\nThis file exists already. Replace it?";
        if (!AskTwoChoices(ask.c_str(), 1067, 21368, nullptr, 0)) return 0;
    }
    const bool marked = !ExportFileSwitches.es_WholeProject && HasRange(pi);
    // The user's range is kept here because the loop replaces it with each CD track's span.
    const MarkedRange range = pi->pi_RangeInfo;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!spans.empty()) {
            pi->pi_RangeInfo.ri_Left = int32_t(spans[i].es_Start);
            pi->pi_RangeInfo.ri_Right = int32_t(spans[i].es_End);
        }
        const int32_t r = ExportVipProject(pi, exporter, kind, targets[i].c_str(), !spans.empty() || marked ? 1 : 0);
        // Restored before the result is looked at, so cancelling or failing also leaves the user's
        // range as it was.
        pi->pi_RangeInfo = range;
        // Cancelling ends the run without a message. Files of earlier tracks are not removed here.
        if (r == kExportCancelled) return 0;
        if (r != kExportWritten) {
            const std::string why = targets[i] + "\n\nThe file could not be written.";
            ShowMessage(why.c_str(), kMbOk);
            return 0;
        }
    }
    if (ExportFileSwitches.es_PlayAfter && ExportShowFileHook)
        for (const std::string& t : targets) ExportShowFileHook(t.c_str());
    return 1;
}
}  // namespace

int32_t ExportProjectCommand(ProjektInfo* pi, UINT id) {
    if (!IsExportCommandEnabled(pi, id)) return 0;
    // Static, so the next export starts in the folder last used. The wave folder fills it only
    // while it is empty.
    static char folder[kMaxPath] = "";
    if (!folder[0]) std::snprintf(folder, sizeof folder, "%s", OpenFolders.of_WaveFolder);
    const int32_t kind = KindOfCommand(id);
    char name[kMaxPath];
    std::string title = GetProjektFileTitle(pi);
    std::snprintf(name, sizeof name, "%s", WithExtension(title.empty() ? pi->pi_Name : title, kind).c_str());

    // The compressed wave command is the only one that does not offer uncompressed targets.
    CExportFileDialog dialog(pi, kind, id != kCmdExportCompressedWave);
    std::string path;
    if (!dialog.DoModal(folder, name, &path)) return 0;
    const int32_t chosen = dialog.Kind();
    // Owned here from now on, and used for every file this command writes.
    std::unique_ptr<VideoExport2> exporter(dialog.TakeExporter());
    if (!exporter) {
        const std::string why = MissingText(chosen) + "\n\nThe project was not exported.";
        ShowMessage(why.c_str(), kMbOk);
        return 0;
    }
    // The extension is appended, not exchanged: "mix.old" typed for a wave export becomes
    // "mix.old.wav".
    if (!HasExtensionOf(path, chosen)) path += LowerExtension(chosen);

    // Virtual projects branch off here, as they are rendered by the mixdown and need their own
    // check for source files.
    if (pi->pi_Kind == kProjektVip) return ExportVipCommand(pi, exporter.get(), chosen, path);

    std::vector<ExportSpan> spans;
    std::vector<std::string> targets;
    const ExportSpan whole = ChosenSpan(pi);
    if (PerCdTrack(pi)) {
        spans = CdTrackSpans(pi, whole.es_Start, whole.es_End);
        for (size_t i = 0; i < spans.size(); ++i) targets.push_back(CdTrackPath(path, int32_t(i + 1)));
    } else {
        // Both branches fill spans and targets in step, because the write loop uses one index for
        // both.
        spans.push_back(whole);
        targets.push_back(path);
    }
    std::string existing;
    for (const std::string& t : targets) {
        // Checked ahead of all writing, because the export reads from these files while it writes.
        if (IsProjectSourceFile(pi, t.c_str())) {
            const std::string why = t + "\n\nThe project reads its samples from this file; export into another one.";
            ShowMessage(why.c_str(), kMbOk);
            return 0;
        }
        if (plat::FileExists(t.c_str())) existing += t + "\n";
    }
    if (!existing.empty()) {
        const std::string ask = existing + "\nThis file exists already. Replace it?";
        if (!AskTwoChoices(ask.c_str(), 1067, 21368, nullptr, 0)) return 0;
    }
    // The spans are written one after another, and the first cancel or failure stops the rest.
    for (size_t i = 0; i < spans.size(); ++i) {
        const int32_t r = ExportProjectSpan(pi, exporter.get(), chosen, targets[i].c_str(), spans[i].es_Start,
                                            spans[i].es_End);
        if (r == kExportCancelled) return 0;
        if (r != kExportWritten) {
            const std::string why = targets[i] + "\n\nThe file could not be written.";
            ShowMessage(why.c_str(), kMbOk);
            return 0;
        }
    }
    // The exporter opened the temporary name, so the final names go to the desktop here.
    if (ExportFileSwitches.es_PlayAfter && ExportShowFileHook)
        for (const std::string& t : targets) ExportShowFileHook(t.c_str());
    return 1;
}
