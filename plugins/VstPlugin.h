#pragma once
// One loaded VST 2 plug-in: the library, its effect record reached through the dispatcher, what
// the host keeps of it (names, vendor, block size and rate sent, latency, MIDI queue, program
// names) and its bank and program files. VSTFX runs in effect chains, VSTInstrument renders MIDI
// into its own outputs. VstHostCallback answers every plug-in.
//
// thread: ui for loading, unloading, programs, files and editor calls; the processing calls
// (ProcessVstTable in VstTables.h) run on the rendering threads and touch only what they own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Vst2Abi.h"

// The plug-in's flags.
enum : uint32_t {
    kVstInstrument = 0x1,
    kVstBypassed = 0x8,
    kVstPre = 0x10,
    kVstMonitored = 0x20,
    kVstRunning = 0x40,
    kVstRenderedLive = 0x80,
    kVstWantsIdle = 0x400,
    kVstNotesOffPending = 0x800,
    kVstAutomated = 0x1000,
    kVstTakesMidi = 0x2000,
};

// The MIDI events a plug-in gets in one buffer, sorted by sample offset, and the filter of the
// instrument's MIDI input.
constexpr int32_t kVstQueueEvents = 1024;
struct VstMidiQueue {
    vst2::VstMidiEvent storage[kVstQueueEvents];
    vst2::VstEventList<kVstQueueEvents> list;
    int32_t transpose = 0;
    uint16_t channelMask = 0xFFFF;
    int32_t keyLimit = 0;
};

class VSTPlugin {
public:
    VSTPlugin();
    virtual ~VSTPlugin();
    VSTPlugin(const VSTPlugin&) = delete;
    VSTPlugin& operator=(const VSTPlugin&) = delete;

    virtual void Start();
    virtual void SetBlockSizeAndRate(int32_t blockSize, int32_t sampleRate);
    virtual void Suspend(int32_t onlyIfRunning, int32_t notesOff);
    virtual void RequestNotesOff();
    virtual int32_t GetNumParams();
    virtual void GetParamName(int32_t index, char* text);  // 64 characters
    virtual int32_t GetParamValue(int32_t index);
    virtual void GetParamText(int32_t index, char* text);  // 160 characters
    virtual const char* GetName();

    // 0, -1 library not loaded, -2 no entry function, -3 not a VST 2 plug-in.
    int32_t Load(const char* path, void* library);
    int32_t TryLoad(const char* path, void* library);
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.f);
    void Unload();

    float GetParameter(int32_t index);
    bool SetParameter(int32_t index, float value);
    int32_t GetProgram();
    bool FormatParam(int32_t index, char* text);  // 160 characters
    void ReadProgramNames();
    void GetProgramName(int32_t n, char* text);  // 64 characters

    // Bank (fxb) or program (fxp) data; withHeader: the project record (header, program, chunk).
    std::vector<uint8_t> SaveBankOrProgram(bool bank, bool withHeader);
    // Applies data written by SaveBankOrProgram or another host; false with a message text when
    // the data is not for this plug-in or is broken (nothing is applied then).
    bool LoadBankOrProgram(const uint8_t* data, size_t size, bool bank, bool withHeader, std::string* error);

    uint32_t LoadFlags() const { return __atomic_load_n(&flags, __ATOMIC_ACQUIRE); }
    void SetFlags(uint32_t bits, bool on) {
        if (on) __atomic_fetch_or(&flags, bits, __ATOMIC_ACQ_REL);
        else __atomic_fetch_and(&flags, ~bits, __ATOMIC_ACQ_REL);
    }

    uint32_t flags = 0;
    int32_t refs = 1;
    int32_t id = 0;
    char shortName[16] = "";
    vst2::AEffect* effect = nullptr;
    uint8_t loaded = 0;
    void* editor = nullptr;
    VstMidiQueue* queue = nullptr;  // made on the first MIDI use (ui thread)
    int32_t latencyCountdown = 0;
    char displayName[64] = "";
    void* library = nullptr;
    bool ownsLibrary = false;
    char vendor[64] = "";
    std::string path;
    int32_t version = 0;
    int32_t blockSize = 0, sampleRate = 0;
    std::vector<std::array<char, 32>>* programNames = nullptr;
    // The local event list SendMidiEvents builds: the queue and the 16 notes-off messages.
    vst2::VstEventList<kVstQueueEvents + 16>* sendList = nullptr;
    vst2::VstMidiEvent notesOff[16];
    // The editor size the plug-in asked for last (width, height; 0 none), for the ui thread.
    int32_t sizeRequest[2] = {0, 0};
};

class VSTFX : public VSTPlugin {
public:
    VSTFX();
};

class VSTInstrument : public VSTPlugin {
public:
    VSTInstrument();
    ~VSTInstrument() override;
    void Suspend(int32_t onlyIfRunning, int32_t notesOff) override;
    void AllocBuffers(int32_t blockSize);
    int32_t PrepareOutputs(int32_t frames, int32_t blockSize);
    int32_t Render(int32_t frames, int32_t limit, int32_t offset, int32_t blockSize);
    void FreeBuffers();

    std::vector<float> buffer;
    float* outputs[32] = {};
    float* inputs[32] = {};
};

// The host callback every plug-in gets.
intptr_t VstHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

// What the host tells plug-ins of the playing project (set on the ui thread before playback and
// on each timer tick; read by the callback on any thread).
void SetVstHostTiming(int32_t sampleRate, double tempo, int32_t sigNumerator, int32_t sigDenominator);
int32_t VstHostSampleRate();

// thread: the calling rendering thread's own buffer position. A negative offset starts a new
// buffer at start of length frames; else sets the offset inside the buffer.
void SetVstTimePosition(int32_t start, int32_t length, int32_t offset);
// The time info the callback answers for the asked validity bits (the caller's thread).
vst2::VstTimeInfo* FillVstTimeInfo(int32_t askedFlags);

// The plug-in whose code the calling thread runs now (null outside such calls): the crash
// report names it.
const char* CurrentVstPluginPath();
// The program-wide count of live plug-in objects.
int32_t LiveVstPluginCount();
// The live plug-in with this instance id, null when it is gone (ui thread).
VSTPlugin* FindVstPluginById(int32_t id);
// Called (ui thread) when a plug-in whose editor window is open goes: the window closes first.
void SetVstEditorCloser(void (*close)(VSTPlugin* plugin));
// The messages the plug-ins ask the ui thread for (idle, display updates) since the last call.
void TakeVstIdleRequests(std::vector<int32_t>* ids);
