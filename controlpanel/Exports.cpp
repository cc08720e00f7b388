// The nine exports. Everything else of the library stays hidden (KorControlpanel.map).
#include "controlpanel/ControlPanel.h"
#include "controlpanel/HWQueue.h"
#include "controlpanel/LearnDialog.h"
#include "controlpanel/PanelForm.h"
#include "controlpanel/Panel.h"
#include "controlpanel/PanelWindows.h"
#include "controlpanel/SurfaceDisplay.h"
#include "controlpanel/SurfacePorts.h"

using panel::State;

void InitControlPanel(InitControlPanelStruct* record) {
    if (!record) return;
    panel::PanelState& s = State();
    // Everything below reads this copy, so the host's record is not consulted again after this
    // line. The port settings must be in the state before the ports are opened.
    s.record = panel::CopyInitRecord(record);
    const InitControlPanelStruct& r = s.record;
    s.ports = panel::PortSettings{r.midiIn, r.midiOut, r.midiInXT, r.midiOutXT, r.midiInC4, r.midiOutC4};
    s.setupName = r.setupName;
    s.surfaceOn.store(r.surfaceOn != 0, std::memory_order_release);
    // The library's start: the setup in force from its profile, once per load.
    static bool started = false;
    // A close followed by another init keeps the setup held in memory and does not read the
    // profile again.
    if (!started) {
        started = true;
        panel::LoadProfileSetup();
    }
    s.open.store(true, std::memory_order_release);
    panel::OpenSurfacePorts();
    panel::SendDeviceQueries();
    panel::SetFeedbackFlag(true);
    panel::EnsureHelpWindow();
    panel::EnsurePanelForm();
    panel::ResetDisplayState();
}

void CloseControlPanel(void) {
    // Queued entries stay and can still be fetched.
    State().open.store(false, std::memory_order_release);
    // The open flag is lowered before the ports close, the reverse of the start, where it is
    // raised before they open.
    panel::CloseSurfacePorts();
    panel::SaveProfileSetup();
}

void HideControlPanel(void) { panel::HidePanelForm(); }

// The pop takes the queue's lock, so the host may fetch while another thread pushes.
int GetHWMessage(HWMessageEntry* entry) {
    return panel::HWQueuePop(entry) ? 1 : 0;
}

void SendHWMessage(HWMessageEntry* entry) {
    if (entry) panel::DispatchFeedback(entry->code, entry->value, entry->value2);
}

void OpenLearnDlg(void) { panel::OpenLearnDialog(); }

int DllDialog(void) {
    OpenLearnDlg();
    return 1;
}

// Both hooks are exported for the host's lookup by name and do nothing with their arguments.
void MidiInput(unsigned, unsigned, unsigned long, unsigned long, unsigned long) {}
void MidiOutput(unsigned, unsigned, unsigned long, unsigned long, unsigned long) {}
