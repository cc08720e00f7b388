#pragma once
// The record dialog's class, shared by its two source files (the record half and the format and
// target settings half). Private to ui/record. thread: ui.
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/services/AppService.h"
#include "ui/engine/DialogSupport.h"
#include "media/Exporter.h"
#include "platform/ui/Dialog.h"
#include "ui/record/RecordDialogRules.h"

struct ProjektInfo;
struct SampleInfo;
struct RecordUnit;

namespace recdlg {

// [Factors] bits the dialog writes beside the recorder's own (record/RecordState.h).
constexpr uint32_t kFlagsCreateVipObject = 0x400;
constexpr uint32_t kFlagsWaveFormat = 0x800;
constexpr uint32_t kFlagsPreload = 0x4000;
constexpr uint32_t kFlags4EachTakeNewFile = 0x10000000;
// A track's takes go into a RAM project (si_Flags); a VIP took its rate into the dialog (pi_Flags).
constexpr uint32_t kTrackRamTake = 0x20000000;
constexpr uint32_t kPfRecordRateAdopted = 0x40000;
constexpr const char* kTextPathTooLong = "The path of the record project is too long.";

// The path's extension (after its last dot in the file name) becomes ext; kMaxPath buffers.
void ReplaceExtension(char* path, const char* ext);

// What the dialog keeps between its openings for the program run.
struct RecordDialogGlobals {
    bool rg_Placed = false;
    POINT rg_Position{0, 0};
    char rg_RecordFileName[260] = "NEW1.HDP";
    char rg_HdFolder[260] = "";          // empty: the default audio folder
    char rg_VipFileName[260] = "NEW.VIP";  // the VIP target without a VIP
    char rg_VipFolder[260] = "";         // empty: the VIP folder
    ProjektInfo* rg_RecordProject = nullptr;
    bool rg_OverwriteConfirmed = false;
    bool rg_Monitoring = false;
    bool rg_MonitorWanted = false;
    int32_t rg_FormatKind = 0;
    // The exporter of the last compressed kind, with its kind.
    std::unique_ptr<VideoExport2> rg_Exporter;
    int32_t rg_ExporterKind = -1;
};
extern RecordDialogGlobals g_Rec;

class CRecordDialog : public ui::Dialog {
public:
    explicit CRecordDialog(ProjektInfo* pi);
    ~CRecordDialog() override;

    static CRecordDialog* s_Open;

    bool OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    bool PreTranslateMessage(MSG& msg) override;
    void OnOK() override;
    void OnCancel() override;
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override;

    bool Busy() const;
    void RecDialogRecord();
    // Unchecks the record button; the controls follow the state.
    void ResetRecordButton();
    // The start by synchronisation (RecordDialog.h's entries).
    bool WaitsForSync() const { return waitingForSync_; }
    int32_t StartRecordAfterSync();
    int32_t StartPendingSyncRecording(bool atDriver);
    void StopCommand();

private:
    // The record half.
    void Place();
    void ShowTitle();
    void Close(int result);
    int32_t ArmedTrackCount() const;
    bool RealVip() const;
    bool WaveProject() const;
    bool VipPath() const;
    RecordUnit* FirstUnit() const;
    int32_t DeviceIndex() const;
    bool ConfirmOverwrite(const char* path);
    bool StartOwnRecording();
    RecordUnit* PrepareOwnRecording(bool forSync);
    void MarkRecording();
    bool RunPreparedUnit(bool playing, bool atDriver = false);
    bool ExternalSync() const;
    bool PlaysWhileRecording() const;
    void StopOwnRecording(bool ask);
    void StopRecordingInDialog();
    static bool& MonitorWanted();
    void MonitorCommand();
    void VisualizerCommand();
    // The recording analyzer opened last at the dialog's top right, just behind it: always
    // when initial, else while docked or once its corner is within 10 pixels of the dialog's.
    void DockAnalyzerWindow(bool initial);
    void StartRecordMonitor(int32_t restart);
    void StopRecordMonitor();
    void OnInfoTimer();
    int32_t TakeRateNow() const;
    int32_t BytesPerFrame() const;
    void UpdateRecordInfo();
    void SetTextIfChanged(int32_t id, const char* text);
    int32_t CurrentTakeFrames() const;
    void UpdateRecordControls();

    // The settings half.
    void InitSettings();
    bool OnSettingsCommand(UINT id, int code);
    void CommitEdits();
    void SetRecordSampleRate(int32_t previous, int32_t query);
    void TakeProjectSampleRate();
    void SetChannelMode(int32_t mode);
    void CheckBits(int32_t bits);
    void SetBits(int32_t bits);
    static void SetFlags4Bit(uint32_t bit, bool on);
    void SetTarget(int32_t ram);
    void SelectFormat(int32_t index);
    void OnFormatChosen();
    bool PrepareExporter(int32_t kind, int32_t forRecording);
    void DropExporter();
    ReaderWaveFormat StreamFormat() const;
    void WarnCompressedTracks() const;
    void UpdateFormatInfo(int32_t fromChannelChange);
    void FormatOptions();
    void RecordFolderPath(char* folder) const;
    bool RecordProjectPath(char* path, bool withKindExtension) const;
    void ShowRecordFilePath();
    void ChooseRecordProjectName();
    void ChooseRecordVipName();
    void ShowRecordTrack();
    int32_t NeighbourTrack(int32_t step) const;
    void StepTrack(int32_t step);
    void FillDevices();
    void OnDeviceChosen();
    void OnZeroLatency();

    ProjektInfo* project_;
    SampleInfo* track_ = nullptr;
    int32_t trackIndex_ = -1;
    int32_t rate_ = 44100;
    int32_t channelMode_ = 2;
    int32_t ram_ = 0;
    bool waveFormat_ = true;
    int32_t formatIndex_ = 0;
    int64_t elapsedMs_ = 0;
    int64_t takeFrames_ = 0;
    bool vipRecording_ = false;
    bool waitingForSync_ = false;  // the record button waits for the master's start
    bool syncWaitShown_ = false;   // the record time shows "Waiting for Sync"
    bool syncPending_ = false;     // the take is prepared for the planned start
    bool playing_ = false;  // the own recording started playback
    bool settingRate_ = false;
    RecordUnit* ownUnit_ = nullptr;
    RecordUnit* monitorUnit_ = nullptr;
    HWND analyzerWindow_ = nullptr;  // the recording analyzer the dialog opened
    HWND dockedWindow_ = nullptr;
    bool analyzerDocked_ = false;
    RECT lastDialogRect_{};  // the dialog where the analyzer last told of a move
    std::vector<std::unique_ptr<ui::Window>> edits_;
};

}  // namespace recdlg
