#pragma once
// The MIDI editor's frame: a top-level window with the editor's menu holding one edit window,
// sized in whole octaves of the keyboard. It runs the menu's commands and option switches,
// forwards live MIDI input and play positions to the edit window and asks whether to keep
// changed MIDI data when it closes. Only one exists at a time (midi/editor/MidiEditor.h).
// thread: ui.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiEditorContext.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"

class CMidiEditControl;
namespace controls {
class CSmpteEdit;
class XQEdit;
}  // namespace controls

// Menu commands of the editor.
constexpr UINT kMeCmdUndo = 33972, kMeCmdRedo = 33920, kMeCmdSelectAll = 39705, kMeCmdDeleteSelected = 39704,
               kMeCmdDeleteAll = 33918, kMeCmdPanic = 39722, kMeCmdChannelAll = 39647, kMeCmdTrackAll = 39664,
               kMeCmdHideUnselected = 39681, kMeCmdScrollMode = 33921, kMeCmdSoftScroll = 33922,
               kMeCmdPlayClicked = 39682, kMeCmdDoubleClick = 39725, kMeCmdSnap = 39726, kMeCmdShowGrid = 39714,
               kMeCmdQuantOptions = 39685, kMeCmdEditMode = 39683, kMeCmdDrawMode = 39684, kMeCmdShowEventList = 39640,
               kMeCmdOptions = 33923, kMeCmdImport = 39716, kMeCmdExport = 39715, kMeCmdDrawOnVelocity = 39723,
               kMeCmdDrawOffVelocity = 39724, kMeCmdOverdub = 39643, kMeCmdCycle = 39644, kMeCmdPlayVip = 39646,
               kMeCmdPlay = 101, kMeCmdSolo = 4055;
// The panel's buttons, switches and quantise lists.
constexpr UINT kMePanelStop = 5101, kMePanelPlayAll = 5102, kMePanelPlaySolo = 5103, kMePanelQuantize = 5104,
               kMePanelStartQuant = 5105, kMePanelLengthQuant = 5106, kMePanelSnap = 5107, kMePanelEditMode = 5108,
               kMePanelDrawMode = 5109, kMePanelZoomIn = 5110, kMePanelZoomOut = 5111, kMePanelShiftHigh = 5112,
               kMePanelShiftLow = 5113, kMePanelClose = 5116,
               kMePanelCancel = 5117, kMePanelInsert = 5118, kMePanelMuteCtrl = 5119, kMePanelMuteSysEx = 5120;
// The entry fields of the current event: start, length, channel, data bytes 1 and 2.
constexpr int kMeFieldStart = 3928, kMeFieldLength = 3929, kMeFieldChannel = 3932, kMeFieldByte1 = 3930,
              kMeFieldByte2 = 3931, kMeFieldKind = 2763;
// The two strips above the edit window: the entry fields, then the panel.
constexpr int32_t kMePanelHeight = 48;

class CMidiDialog : public ui::FrameWindow {
public:
    // The dialog shown over the context, null when it could not be made.
    static CMidiDialog* Open(MidiEditorContext* context);

    void Reload();
    // Both time fields show the unit; the event list's times follow.
    void SetTimeUnit(int32_t unit);
    void OnPlayPosition(double ms, int32_t flag);
    // Closes keeping the edits as they stand (the project is going).
    void CloseWithoutAsking();
    // The close of the window's close box, Enter and Escape: asks when data changed.
    void AskAndClose();

    CMidiEditControl* EditWindow() const { return edit_.get(); }
    controls::CSmpteEdit& StartField() { return *start_; }
    controls::CSmpteEdit& LengthField() { return *length_; }
    controls::XQEdit& ChannelField() { return *channel_; }
    controls::XQEdit& Byte1Field() { return *byte1_; }
    controls::XQEdit& Byte2Field() { return *byte2_; }
    HWND KindField() const { return kind_ ? kind_->Handle() : nullptr; }
    HWND PanelControl(UINT id) const;
    static int32_t HeightForOctaves(int32_t octaves);
    static int32_t OctavesForHeight(int32_t height);

    bool OnCmdMsg(UINT id, int code, void* extra) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnFinalDestroy() override;

private:
    explicit CMidiDialog(MidiEditorContext* context);
    ~CMidiDialog() override;
    bool Build();
    void RebuildEditWindow(int32_t octaves);
    void ToggleOption(uint32_t bit);
    bool HasData() const;
    void CreateFields();
    void ShowCurrentEvent();
    void FieldChanged(int id);
    int32_t FieldValue(int id);
    void CreatePanel();
    void PlaceFields();
    int32_t PanelStrip() const;  // the plain panel's height above the edit window, 0 with the skin
    void RefreshPanel();
    void PanelCommand(UINT id);
    void ApplyFields();
    void AskDrawVelocity(bool on);

    MidiEditorContext* context_;
    std::unique_ptr<CMidiEditControl> edit_;
    bool closing_ = false;
    std::unique_ptr<controls::CSmpteEdit> start_, length_;
    std::unique_ptr<controls::XQEdit> channel_, byte1_, byte2_;
    std::unique_ptr<ui::Control> kind_;
    std::vector<std::unique_ptr<ui::Control>> panel_;
    int32_t seen_[6] = {-1, -1, -1, -1, -1, -1};  // the last value of each field
    bool passOn_ = false;                     // field changes reach the edit window
    bool skinned_ = false;                    // the panel is the skin's, inside the edit window
};
