#pragma once
// The MIDI editor's frame: a top-level window with the editor's menu holding one edit window,
// sized in whole octaves of the keyboard. It runs the menu's commands and option switches,
// forwards live MIDI input and play positions to the edit window and asks whether to keep
// changed MIDI data when it closes. Only one exists at a time (midi/editor/MidiEditor.h).
// thread: ui.
#include <cstdint>
#include <memory>
#include <string>

#include "midi/MidiEditorContext.h"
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
               kMeCmdQuantOptions = 39685, kMeCmdEditMode = 39683, kMeCmdDrawMode = 39684;
// The entry fields of the current event: start, length, channel, data bytes 1 and 2.
constexpr int kMeFieldStart = 3928, kMeFieldLength = 3929, kMeFieldChannel = 3932, kMeFieldByte1 = 3930,
              kMeFieldByte2 = 3931;
// The strip above the edit window that holds them.
constexpr int32_t kMePanelHeight = 24;

class CMidiDialog : public ui::FrameWindow {
public:
    // The dialog shown over the context, null when it could not be made.
    static CMidiDialog* Open(MidiEditorContext* context);

    void Reload();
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

    MidiEditorContext* context_;
    std::unique_ptr<CMidiEditControl> edit_;
    bool closing_ = false;
    std::unique_ptr<controls::CSmpteEdit> start_, length_;
    std::unique_ptr<controls::XQEdit> channel_, byte1_, byte2_;
    int32_t seen_[5] = {-1, -1, -1, -1, -1};  // the last value of each field
    bool passOn_ = false;                     // field changes reach the edit window
};
