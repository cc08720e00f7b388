#pragma once
// The surface's MIDI port pair and the input parser: opening brings the surface to a known
// state (LEDs off, the setup file of the current title in force), incoming short messages
// become parameter events for the host (code 213, packed as the host's decoder reads them).
#include <atomic>
#include <cstdint>

namespace panel {

// The surface's modes as the parser, the feedback and the display share them across the input
// and the ui thread.
struct SurfaceState {
    std::atomic<int32_t> assignmentMode{0};     // 0 pan, 1 track, 2 EQ, 3 instrument, 4 aux, 5 plug-in
    std::atomic<bool> assignmentLedsOn{false};
    std::atomic<int32_t> faderDisplayCount{0};  // fader moves since the last V-pot
    std::atomic<bool> zoomMode{false}, scrubMode{false}, markerMode{false}, nudgeMode{false}, dropMode{false},
        replaceMode{false}, clickMode{false}, soloMode{false};
    std::atomic<bool> meterSelectArmed{false};
    std::atomic<bool> lcdMetersOn{false};
    std::atomic<bool> crossfadeMode{false};
};
SurfaceState& Surface();

// The connection query's and reply's message-type bytes (byte 5 of an 18-byte message after
// F0 00 00 66 and the model byte; bytes 6-12 a serial number, 13-16 the challenge).
constexpr uint8_t kConnectionQueryType = 0x3C;
constexpr uint8_t kConnectionReplyType = 0x3D;
constexpr uint32_t kConnectionQueryLength = 18;
// thread: input. Answers a connection query (at least 18 bytes, byte 5 the query type) with
// the host's answer to its challenge; any other message is not answered.
void AnswerConnectionQuery(const uint8_t* bytes, uint32_t length);

// The first switch message (0-3 for A-D) of the setup equal to a normalised message, or -1.
struct ControllerSetup;
int32_t FindSwitchMessage(const ControllerSetup& setup, int32_t status, int32_t data1);
// The slot (1-4) a press of switch message k (1-4) selects, from the setup in force.
int32_t ChooseSwitchSlot(int32_t k, const ControllerSetup& setup);

// thread: ui. Opens the pair of the port settings while the surface is switched on and the
// pair is closed; a device that cannot be opened stays closed, silently.
void OpenSurfacePorts();
// thread: ui. When it returns the parser runs no more for the old input.
void CloseSurfacePorts();
bool SurfacePortsOpen();

// thread: any. A short message (status in bits 0-7, data 1 in 8-15, data 2 in 16-23) on the
// output when it is open; data bytes are masked to 7 bits, 0 sends nothing. false when not sent.
bool SendShortMessage(uint32_t message);
// thread: any. A system-exclusive message on the output when it is open.
bool SendLongMessage(const uint8_t* bytes, uint32_t length);
// thread: ui. The surface's device query, then the universal identity request (device 0).
void SendDeviceQueries();
// The model byte of the connected surface, taken from its first short enough reply (0 none).
uint8_t SurfaceModel();
// thread: input. One whole system-exclusive message from the surface (length: all its bytes,
// bytes: its first block).
void ParseSysEx(const uint8_t* bytes, uint32_t count, uint32_t length);
// The same, only while the feedback flag is set (InitControlPanel sets it).
bool SendGatedShortMessage(uint32_t message);
void SetFeedbackFlag(bool on);
bool FeedbackFlag();
// The message that drives control id on the surface from its learned status and data byte; 0
// when the id has no learned control.
uint32_t MakeControlMessage(int32_t kind, int32_t id, int32_t value);

// thread: input. Packs a parameter event and queues it as code 213 while the panel is open.
// Ids above 256 carry the scaled value in bits 0-13 and the index (0-255) in bits 24-31.
bool PushParameter(int32_t id, int32_t value, int32_t kind, int32_t index);
// The packed value, or -1 when nothing is queued for it (an index outside 0-255).
int64_t PackParameter(int32_t id, int32_t value, int32_t kind, int32_t index);

// thread: input. One short message from the surface.
void ParseShortMessage(int32_t status, int32_t data1, int32_t data2);

// thread: ui. The host's feedback (SendHWMessage): code 213 drives the learned control's LED,
// button or fader, and the channel meters; others are ignored. Nothing while not open.
void DispatchFeedback(int32_t code, int32_t value, int32_t value2);

}  // namespace panel
