#pragma once
// The binary boundary between korstudio and the control-surface panel library it loads at run
// time (libKorControlpanel.so): the initialisation record the host passes in, the message
// record that travels both ways and the host's private window messages. Plain data; both
// binaries include this one header.
//
// InitControlPanelStruct is the 64-bit form of the record: little-endian, natural alignment,
// versioned by `size` (the library copies min(size, its own size) bytes, so a host built
// against a shorter record leaves the later fields 0). The offsets below are fixed; fields are
// only ever added at the end.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint32_t (*HandshakeAnswerProc)(uint32_t challenge);

struct InitControlPanelStruct {
    uint32_t size;               // 0: bytes as the caller built the record; the host writes sizeof
    uint32_t pad0;               // 4
    uint64_t hostWindow;         // 8: the host's main window, 0 for none (target of 1154 to 1156)
    int32_t midiIn;              // 16: MIDI devices of the main surface unit
    int32_t midiOut;             // 20
    char* setupName;             // 24: the host's 260-character buffer of the active setup's name
    uint8_t surfaceOn;           // 32: 1 when the host's settings switch the surface on
    uint8_t pad1[7];             // 33
    HandshakeAnswerProc handshakeAnswer;  // 40: null for none
    int32_t midiInXT;            // 48: first extender unit
    int32_t midiOutXT;           // 52
    int32_t midiInC4;            // 56: second extender unit
    int32_t midiOutC4;           // 60
    uint32_t reserved;           // 64: never read
    uint32_t pad2;               // 68
};

struct HWMessageEntry {
    int32_t code;  // a partner code (213: a surface parameter, 216: a display text)
    int32_t value;
    int32_t value2;
    int32_t reserved;
};

}  // extern "C"

// A 213 entry with an id above 256 carries no kind (its bits hold the scaled value): the id
// tells it. The display message 400 is of kind 5, every other such id of kind 3.
inline int32_t ExtendedParameterKind(int32_t id) { return id == 400 ? 5 : 3; }

static_assert(sizeof(InitControlPanelStruct) == 72, "the record crosses two binaries");
static_assert(offsetof(InitControlPanelStruct, setupName) == 24 &&
              offsetof(InitControlPanelStruct, surfaceOn) == 32 &&
              offsetof(InitControlPanelStruct, handshakeAnswer) == 40 &&
              offsetof(InitControlPanelStruct, midiInXT) == 48 &&
              offsetof(InitControlPanelStruct, reserved) == 64,
              "fixed offsets");
static_assert(sizeof(HWMessageEntry) == 16, "the record crosses two binaries");

constexpr uint32_t kSetupNameChars = 260;  // the host's setup-name buffer

// The host's private window messages (user base 1024).
enum : uint32_t {
    WM_CP_QUEUE = 1154,     // after every push into the queue
    WM_CP_PORTS = 1155,     // main unit's devices (in, out)
    WM_CP_SETUP = 1156,     // chosen setup title, mode (bit 0: surface on)
    WM_CP_PORTS_XT = 1157,  // never sent by the library
    WM_CP_PORTS_C4 = 1158,  // never sent by the library
};

