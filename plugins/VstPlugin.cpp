/*
 * Hosts VST 2 plug-ins: it loads a library, talks to it through the dispatcher, saves and restores
 * its sound data, renders instruments and answers the plug-in's calls back into the host. Load
 * must succeed before the other calls have an effect, then Start sends the settings and switches
 * processing on, and Unload closes the effect before its library. Calls into plug-in code run
 * inside a CallScope, so the crash guard can tell which plug-in was active. The render side
 * publishes time through SetVstTimePosition, which the callback turns into a VstTimeInfo on the
 * same thread. Idle, display and resize wishes travel the other way, as plug-in ids in a ring that
 * TakeVstIdleRequests empties.
 */
#include "plugins/VstPlugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/CrashGuard.h"
#include "core/TextCopy.h"
#include "platform/base/CellRing.h"
#include "platform/base/SharedLibrary.h"
#include "plugins/VstTables.h"

namespace {

// Ids count up from 1 and are not handed back, so a queued request for a deleted plug-in finds
// nothing instead of hitting a newer one.
std::atomic<int32_t> g_NextId{1};
std::atomic<int32_t> g_Live{0};
VSTPlugin* g_Loading = nullptr;  // ui thread: the plug-in whose entry function runs
std::vector<VSTPlugin*> g_Plugins;  // ui thread: every live plug-in

// The caller's plug-in for the crash guard, set around every call into plug-in code.
class CallScope {
public:
    // Keeps a bare pointer into the plug-in's path, so path must not be changed while a scope is
    // open.
    explicit CallScope(const VSTPlugin* p) : prev_(SetCrashOutsideCode(p->path.c_str())) {}
    ~CallScope() { SetCrashOutsideCode(prev_); }

private:
    // The value from before this scope; putting it back lets scopes nest when one plug-in call
    // leads to another.
    const char* prev_;
};

// Host timing is atomic because plug-ins may ask for it from their own threads. A rate of 0 means
// not set yet, and VstHostSampleRate then answers 44100.
std::atomic<int32_t> g_Rate{0};
std::atomic<float> g_Tempo{120.f};
std::atomic<int32_t> g_SigNum{4}, g_SigDen{4};

// Where the current block lies in samples. end and previousEnd start at -1, so a first block at 0
// counts as a jump of the transport.
struct TimePosition {
    int32_t start = 0, offset = 0, end = -1, previousEnd = -1;
    vst2::VstTimeInfo info{};
};
// One position per thread: the plug-in receives a pointer to info, which must not be overwritten
// by another thread rendering at the same time.
thread_local TimePosition t_Time;

// Idle and display requests the plug-ins make on any thread, for the ui thread's timer.
plat::CellRing<int32_t, 64> g_IdleRequests;
void (*g_EditorCloser)(VSTPlugin*) = nullptr;

// Finds the object behind a callback. During the entry function the effect is not known yet and
// its user field is not set, so a call arriving then is taken to come from g_Loading. Afterwards
// the user field decides; it is null once Unload has begun.
VSTPlugin* ByEffect(vst2::AEffect* e) {
    if (!e) return nullptr;
    if (g_Loading && (g_Loading->effect == e || !g_Loading->effect)) return g_Loading;
    return static_cast<VSTPlugin*>(e->user);
}

// The bank and program layout is big-endian, while the fields of the project record are read
// little-endian, hence both pairs of helpers.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 0; s <= 24; s += 8) v.push_back(uint8_t(x >> s));
}
// Each character passes through uint8_t first, so one above 127 cannot sign-extend into the higher
// bytes.
uint32_t FourCc(const char* c) { return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]); }

// The last header field is the 4-byte program number at offset 512, which gives 516.
constexpr size_t kHeaderBytes = 516;
// Seven 4-byte fields and a 28-byte name: 28 + 28 = 56. The parameter values follow.
constexpr size_t kProgramBytes = 56;
// Seven 4-byte fields and 128 reserved bytes: 28 + 128 = 156.
constexpr size_t kBankBytes = 156;
// 64 MB, applied both when saving and when loading a chunk.
constexpr uint32_t kMaxChunk = 64u << 20;

}  // namespace

// ---- the plug-in object ----------------------------------------------------------------------

void SetVstEditorCloser(void (*close)(VSTPlugin* plugin)) { g_EditorCloser = close; }

VSTPlugin::VSTPlugin() : id(g_NextId.fetch_add(1)) {
    g_Live.fetch_add(1);
    g_Plugins.push_back(this);
}

// The editor is closed first, while the effect is still open. The object leaves g_Plugins before
// Unload, so FindVstPluginById no longer returns it while the plug-in shuts down.
VSTPlugin::~VSTPlugin() {
    if (editor && g_EditorCloser) g_EditorCloser(this);
    g_Live.fetch_sub(1);
    if (g_Loading == this) g_Loading = nullptr;
    g_Plugins.erase(std::remove(g_Plugins.begin(), g_Plugins.end(), this), g_Plugins.end());
    Unload();
    delete programNames;
    delete queue;
    delete sendList;
}

VSTFX::VSTFX() { CopyText(shortName, sizeof shortName, "Vst2 Fx"); }

// The common way into the plug-in. Without an effect it returns 0, which callers also get from a
// plug-in that does not know the opcode.
intptr_t VSTPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (!effect || !effect->dispatcher) return 0;
    CallScope scope(this);
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Returns 0 on success, -1 when the library cannot be opened, -2 when it has no entry function and
// -3 when the entry function gives no valid effect. A handle passed in stays the caller's: it is
// closed neither on failure here nor in Unload.
int32_t VSTPlugin::Load(const char* libPath, void* handle) {
    void* lib = handle;
    if (!lib) lib = plat::OpenSharedLibrary(libPath);
    if (!lib) return -1;
    auto entry = reinterpret_cast<vst2::EntryProc>(plat::FindLibrarySymbol(lib, "VSTPluginMain"));
    // Older VST 2 libraries export their entry function as "main".
    if (!entry) entry = reinterpret_cast<vst2::EntryProc>(plat::FindLibrarySymbol(lib, "main"));
    auto fail = [&](int32_t code) {
        if (!handle) plat::CloseSharedLibrary(lib);
        loaded = 0;
        effect = nullptr;
        if (g_Loading == this) g_Loading = nullptr;
        return code;
    };
    if (!entry) return fail(-2);
    // Must be set before the entry function runs, because plug-ins already call the host from
    // inside it and ByEffect has no other way to place them.
    g_Loading = this;
    // Set before the CallScope below, which takes its pointer from path.
    path = libPath ? libPath : "";
    vst2::AEffect* e = nullptr;
    {
        CallScope scope(this);
        e = entry(VstHostCallback);
    }
    if (!e || e->magic != vst2::kEffectMagic) return fail(-3);
    effect = e;
    library = lib;
    ownsLibrary = handle == nullptr;
    // From here on ByEffect can find this object from the effect alone, even after g_Loading is
    // cleared.
    e->user = this;
    Dispatch(vst2::effOpen);
    Dispatch(vst2::effSetProgram, 0, 0);
    const int32_t rate = VstHostSampleRate();
    // The rate and block size are sent only when they differ from the values stored here; Start
    // sends both again regardless.
    if (rate != sampleRate) {
        Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, float(rate));
        sampleRate = rate;
    }
    const int32_t block = GetVstBlockSize();
    if (block != blockSize) {
        Dispatch(vst2::effSetBlockSize, 0, block);
        blockSize = block;
    }
    // The display name: the file name up to its first '.'.
    const char* slash = std::strrchr(path.c_str(), '/');
    // For example "/vst/Synth.v2.so" gives "Synth". A path without a slash is used whole.
    std::string file = slash ? slash + 1 : path;
    file = file.substr(0, file.find('.'));
    CopyText(displayName, 64, file.c_str());
    CopyText(shortName, 16, displayName);
    char v[256] = {};
    {
        CallScope scope(this);
        // The 256-byte buffer leaves room for plug-ins that write more than the nominal length;
        // CopyText then cuts the text to the field.
        if (!e->dispatcher(e, vst2::effGetVendorString, 0, 0, v, 0.f)) std::strcpy(v, "Unknown vendor");
    }
    CopyText(vendor, sizeof vendor, v);
    version = e->version;
    if (e->flags & vst2::effFlagsIsSynth) flags |= kVstInstrument;
    loaded = 1;
    intptr_t midi = 0;
    {
        CallScope scope(this);
        midi = e->dispatcher(e, vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"), 0.f);
    }
    // The answer to canDo is positive for yes, 0 for unknown and negative for no, so only a clear
    // yes sets the flag.
    if (midi > 0) flags |= kVstTakesMidi;
    g_Loading = nullptr;
    return 0;
}

int32_t VSTPlugin::TryLoad(const char* libPath, void* handle) {
    // A fault inside the plug-in is not resumed: the crash guard names the plug-in through
    // CurrentVstPluginPath and the cache marks it before it runs (VstCache.h).
    return Load(libPath, handle);
}

// May be called repeatedly: with nothing loaded and no library it returns at once. The library is
// closed last because effClose runs code inside it.
void VSTPlugin::Unload() {
    if (!loaded && !library) return;
    if (loaded && effect) {
        // The record is the plug-in's: effClose may free it.
        loaded = 0;
        // Callbacks made during effClose then find no plug-in. The effect pointer itself stays set
        // until afterwards, since Dispatch needs it.
        effect->user = nullptr;
        Dispatch(vst2::effClose);
    }
    loaded = 0;
    effect = nullptr;
    if (library && ownsLibrary) plat::CloseSharedLibrary(library);
    library = nullptr;
}

// Settings and program names come before effMainsChanged with 1, because VST 2 expects the rate
// and block size to be set while processing is off. ReadProgramNames may switch programs, which
// also belongs before the start.
void VSTPlugin::Start() {
    if (!effect) return;
    Dispatch(vst2::effSetProgram, 0, 0);
    Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, float(VstHostSampleRate()));
    Dispatch(vst2::effSetBlockSize, 0, GetVstBlockSize());
    ReadProgramNames();
    Dispatch(vst2::effMainsChanged, 0, 1);
    SetFlags(kVstRunning, true);
}

// Switches processing off around the change and on again after it, so a plug-in that was suspended
// is running when this returns.
void VSTPlugin::SetBlockSizeAndRate(int32_t block, int32_t rate) {
    if (!effect) return;
    Dispatch(vst2::effMainsChanged, 0, 0);
    if (block != blockSize) Dispatch(vst2::effSetBlockSize, 0, block);
    if (rate != sampleRate) Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, float(rate));
    blockSize = block;
    sampleRate = rate;
    Dispatch(vst2::effMainsChanged, 0, 1);
    // Reloaded after the restart, since a plug-in may report another delay for the new settings.
    // The release store lets another thread pick up the count.
    __atomic_store_n(&latencyCountdown, effect->initialDelay, __ATOMIC_RELEASE);
    SetFlags(kVstRunning, true);
}

// With onlyIfRunning set, a plug-in that is already off gets no second effMainsChanged with 0.
void VSTPlugin::Suspend(int32_t onlyIfRunning, int32_t) {
    if (onlyIfRunning && !(LoadFlags() & kVstRunning)) return;
    Dispatch(vst2::effMainsChanged, 0, 0);
    SetFlags(kVstRunning, false);
}

void VSTPlugin::RequestNotesOff() { SetFlags(kVstNotesOffPending, true); }

int32_t VSTPlugin::GetNumParams() { return effect ? effect->numParams : 0; }

// text must hold 64 characters. The name is first read into a larger buffer, as plug-ins may
// exceed the nominal length.
void VSTPlugin::GetParamName(int32_t index, char* text) {
    if (index < 0 || index >= GetNumParams()) {
        std::strcpy(text, "Out of Range");
        return;
    }
    char name[256] = {};
    Dispatch(vst2::effGetParamName, index, 0, name);
    CopyText(text, 64, name);
}

// Scales 0..1 to 0..65535 and cuts the fraction, so 0.5 gives 32767. An index out of range gives
// -1, which no value in 0..1 can produce.
int32_t VSTPlugin::GetParamValue(int32_t index) {
    if (index < 0 || index >= GetNumParams()) return -1;
    return int32_t(GetParameter(index) * 65535.f);
}

void VSTPlugin::GetParamText(int32_t index, char* text) {
    if (index < 0 || index >= GetNumParams()) {
        std::strcpy(text, "Out of Range");
        return;
    }
    FormatParam(index, text);
}

const char* VSTPlugin::GetName() { return displayName; }

float VSTPlugin::GetParameter(int32_t index) {
    if (!effect || !effect->getParameter) return 0.f;
    CallScope scope(this);
    return effect->getParameter(effect, index);
}

// Returns false without calling the plug-in when the index is out of range or the effect is not
// ready. The value is passed on unclamped.
bool VSTPlugin::SetParameter(int32_t index, float value) {
    if (!loaded || !effect || index < 0 || index >= effect->numParams || !effect->setParameter) return false;
    CallScope scope(this);
    effect->setParameter(effect, index, value);
    return true;
}

int32_t VSTPlugin::GetProgram() { return loaded ? int32_t(Dispatch(vst2::effGetProgram)) : 0; }

// text needs up to 132 bytes: two parts of 63, a space, " (A)" for parameters that can be
// automated and the final zero. The snprintf limit of 160 expects a buffer of that size.
bool VSTPlugin::FormatParam(int32_t index, char* text) {
    if (!loaded) {
        std::strcpy(text, "Not loaded");
        return false;
    }
    if (index < 0 || index >= GetNumParams()) {
        std::strcpy(text, "NumParams Exeeded");
        return false;
    }
    // Plug-ins write past the nominal 8 characters; the buffers leave them room.
    char display[256] = {}, label[256] = {};
    Dispatch(vst2::effGetParamDisplay, index, 0, display);
    Dispatch(vst2::effGetParamLabel, index, 0, label);
    // Ends both strings at 63 characters even if the plug-in left out the terminator.
    display[63] = label[63] = 0;
    std::snprintf(text, 160, "%.63s %.63s%s", display, label, Dispatch(vst2::effCanBeAutomated, index) ? " (A)" : "");
    return true;
}

// Fills programNames only for plug-ins that cannot name program 0 by index. For those each program
// must be selected to read its name, so the plug-in ends up on program 0.
void VSTPlugin::ReadProgramNames() {
    char name[256] = {};
    Dispatch(vst2::effGetProgramNameIndexed, 0, -1, name);
    if (!name[0]) Dispatch(vst2::effGetProgramNameIndexed, 0, 0, name);
    if (name[0] || !effect || effect->numPrograms <= 0) return;
    delete programNames;
    // The arrays start zeroed and only 31 of their 32 bytes are copied in, so each stored name
    // stays terminated.
    programNames = new std::vector<std::array<char, 32>>(size_t(effect->numPrograms));
    for (int32_t n = 0; n < effect->numPrograms; ++n) {
        char buf[256] = {};
        if (loaded) Dispatch(vst2::effSetProgram, 0, n);
        Dispatch(vst2::effGetProgramName, 0, 0, buf);
        std::memcpy((*programNames)[size_t(n)].data(), buf, 31);
    }
    if (loaded) Dispatch(vst2::effSetProgram, 0, 0);
}

// Tries the indexed name with category -1, then with category 0, then the list from
// ReadProgramNames, and at last "<Default>". It does not change the selected program. text must
// hold 64 characters.
void VSTPlugin::GetProgramName(int32_t n, char* text) {
    char name[256] = {};
    Dispatch(vst2::effGetProgramNameIndexed, n, -1, name);
    if (!name[0]) Dispatch(vst2::effGetProgramNameIndexed, n, 0, name);
    if (!name[0] && programNames && n >= 0 && size_t(n) < programNames->size())
        std::memcpy(name, (*programNames)[size_t(n)].data(), 31);
    if (!name[0]) std::strcpy(name, "<Default>");
    CopyText(text, 64, name);
}

// ---- bank and program data ---------------------------------------------------------------------

std::vector<uint8_t> VSTPlugin::SaveBankOrProgram(bool bank, bool withHeader) {
    std::vector<uint8_t> out;
    if (!effect) return out;
    // Writing a bank without chunks selects one program after another, so the current one is
    // remembered here and restored at the end.
    const int32_t current = int32_t(Dispatch(vst2::effGetProgram));
    const bool chunks = (effect->flags & vst2::effFlagsProgramChunks) != 0;
    if (withHeader) {
        // Header layout: file name at 0, display name at 256, flags at 320, program number at 512;
        // the rest stays zero.
        out.resize(kHeaderBytes, 0);
        const char* slash = std::strrchr(path.c_str(), '/');
        CopyText(reinterpret_cast<char*>(out.data()), 256, slash ? slash + 1 : path.c_str());
        CopyText(reinterpret_cast<char*>(out.data()) + 256, 64, GetName());
        const uint32_t f = LoadFlags() & (kVstBypassed | kVstPre);
        std::memcpy(out.data() + 320, &f, 4);
        std::memcpy(out.data() + 512, &current, 4);
    }
    // Writes the program that is selected at the moment, whatever n is, so the caller has to
    // select it first.
    auto program = [&](int32_t n) {
        PutBe32(out, FourCc("CcnK"));
        PutBe32(out, 0);
        PutBe32(out, FourCc("FxCk"));
        PutBe32(out, 0);
        PutBe32(out, uint32_t(effect->uniqueID));
        PutBe32(out, uint32_t(effect->version));
        PutBe32(out, uint32_t(effect->numParams));
        char name[256] = {};
        Dispatch(vst2::effGetProgramName, 0, 0, name);
        out.insert(out.end(), name, name + 28);
        for (int32_t i = 0; i < effect->numParams; ++i) {
            const float v = GetParameter(i);
            uint32_t bits;
            // Copies the float's bits unchanged, so they can be written in big-endian order and
            // restored exactly.
            std::memcpy(&bits, &v, 4);
            PutBe32(out, bits);
        }
        (void)n;
    };
    // A project record carries a chunk size even when it is 0. A bare bank has one only for
    // plug-ins that use chunks, and a bare program has none.
    bool chunkFollows = withHeader;
    if (bank) {
        // A plug-in with chunks keeps its whole bank in the chunk, so no single programs are
        // written.
        const int32_t count = chunks ? 0 : effect->numPrograms;
        PutBe32(out, FourCc("CcnK"));
        PutBe32(out, 0);
        PutBe32(out, FourCc(chunks ? "FBCh" : "FxBk"));
        PutBe32(out, 1);
        PutBe32(out, uint32_t(effect->uniqueID));
        PutBe32(out, uint32_t(effect->version));
        PutBe32(out, uint32_t(count));
        out.insert(out.end(), 128, 0);
        for (int32_t n = 0; n < count; ++n) {
            Dispatch(vst2::effSetProgram, 0, n);
            program(n);
        }
        chunkFollows = chunkFollows || chunks;
    } else {
        program(current);
    }
    if (chunkFollows) {
        void* data = nullptr;
        // Index 0 asks for the whole bank rather than one program. The memory belongs to the
        // plug-in, so it is copied into out right below.
        const intptr_t size = chunks ? Dispatch(vst2::effGetChunk, 0, 0, &data) : 0;
        // A failed, empty or over 64 MB chunk is written as size 0 with no data, which keeps the
        // layout readable.
        const uint32_t n = size > 0 && data && size <= intptr_t(kMaxChunk) ? uint32_t(size) : 0;
        // A bare bank file stores the chunk size big-endian, a project record little-endian.
        // LoadBankOrProgram makes the same choice.
        if (bank && !withHeader) PutBe32(out, n);
        else PutLe32(out, n);
        if (n) out.insert(out.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
    }
    if (bank) Dispatch(vst2::effSetProgram, 0, current);
    return out;
}

// Works in two passes: the first checks sizes, marks and plug-in ids and notes where the programs
// start, the second sends them to the plug-in. On failure it returns false with the reason in
// error, which may be null.
bool VSTPlugin::LoadBankOrProgram(const uint8_t* data, size_t size, bool bank, bool withHeader, std::string* error) {
    auto fail = [&](const char* text) {
        if (error) *error = text;
        return false;
    };
    if (!effect || !data) return fail("The plug-in is not loaded.");
    size_t at = 0;
    int32_t headerProgram = -1;
    uint32_t headerFlags = 0;
    if (withHeader) {
        if (size < kHeaderBytes) return fail("The plug-in record is cut short.");
        // Only the two flags that a save writes are accepted, so a record cannot switch on states
        // such as running.
        headerFlags = Le32(data + 320) & (kVstBypassed | kVstPre);
        headerProgram = int32_t(Le32(data + 512));
        at = kHeaderBytes;
    }
    const bool chunks = (effect->flags & vst2::effFlagsProgramChunks) != 0;
    // Checks the whole layout first, so a broken file applies nothing.
    struct Program {
        size_t at;
        int32_t params;
    };
    std::vector<Program> programs;
    // Returns the offset just past the program, or -1 for bad sizes, -2 for wrong marks and -3 for
    // another plug-in's id. p must not exceed size, or the subtraction would wrap. A program with
    // 10 parameters takes 56 + 40 = 96 bytes.
    auto checkProgram = [&](size_t p) -> int64_t {
        if (size - p < kProgramBytes) return -1;
        if (Be32(data + p) != FourCc("CcnK") || Be32(data + p + 8) != FourCc("FxCk")) return -2;
        if (int32_t(Be32(data + p + 16)) != effect->uniqueID) return -3;
        const uint32_t params = Be32(data + p + 24);
        // Divides the bytes left by 4 instead of multiplying params, so a huge count cannot
        // overflow the test. Fewer parameters than the plug-in has are accepted; the others keep
        // their values.
        if (params > uint32_t(effect->numParams) || (size - p - kProgramBytes) / 4 < params) return -1;
        programs.push_back({p, int32_t(params)});
        return int64_t(p + kProgramBytes + 4 * size_t(params));
    };
    bool bankChunk = false;
    if (bank) {
        if (size - at < kBankBytes) return fail("The bank file is cut short.");
        const uint32_t kind = Be32(data + at + 8);
        if (Be32(data + at) != FourCc("CcnK") || (kind != FourCc("FxBk") && kind != FourCc("FBCh")))
            return fail("This is not a VST bank file.");
        if (int32_t(Be32(data + at + 16)) != effect->uniqueID) return fail("The bank file was written by another plug-in.");
        const uint32_t count = Be32(data + at + 24);
        at += kBankBytes;
        if (kind == FourCc("FBCh")) {
            bankChunk = true;
        } else {
            // A negative program count from the plug-in is treated as 0, so it cannot turn into a
            // huge unsigned limit.
            if (count > uint32_t(std::max(effect->numPrograms, 0))) return fail("The bank holds more programs than the plug-in.");
            for (uint32_t n = 0; n < count; ++n) {
                const int64_t next = checkProgram(at);
                if (next == -3) return fail("The bank file was written by another plug-in.");
                if (next < 0) return fail("The bank file is broken.");
                at = size_t(next);
            }
        }
    } else {
        const int64_t next = checkProgram(at);
        if (next == -3) return fail("The program file was written by another plug-in.");
        if (next == -2) return fail("This is not a VST program file.");
        if (next < 0) return fail("The program file is broken.");
        at = size_t(next);
    }
    const uint8_t* chunk = nullptr;
    uint32_t chunkSize = 0;
    if (withHeader || bankChunk) {
        if (size - at < 4) {
            if (bankChunk || withHeader) return fail("The chunk is cut short.");
        } else {
            chunkSize = (bank && !withHeader) ? Be32(data + at) : Le32(data + at);
            // At least 4 bytes are left here, so size - at - 4 cannot wrap.
            if (chunkSize > kMaxChunk || chunkSize > size - at - 4) return fail("The chunk is cut short.");
            chunk = data + at + 4;
        }
    }
    // The first change to the plug-in's state, after the checks. Clearing both flags before
    // setting makes them match the record, also where it has them off.
    if (withHeader) SetFlags(kVstBypassed | kVstPre, false), SetFlags(headerFlags, true);
    int32_t index = 0;
    for (const Program& p : programs) {
        // A record's single program goes to the number saved in its header; programs of a bare
        // file go to 0, 1, 2 and so on.
        Dispatch(vst2::effSetProgram, 0, withHeader ? headerProgram : index++);
        // One byte more than the stored name, so a full 28-character name is still terminated.
        char name[29] = {};
        std::memcpy(name, data + p.at + 28, 28);
        if (name[0]) Dispatch(vst2::effSetProgramName, 0, 0, name);
        for (int32_t i = 0; i < p.params; ++i) {
            const uint32_t bits = Be32(data + p.at + kProgramBytes + 4 * size_t(i));
            float v;
            std::memcpy(&v, &bits, 4);
            SetParameter(i, v);
        }
    }
    // Applied after the parameters, so the chunk has the last word on the sound. A chunk in the
    // data is skipped when the plug-in does not use chunks.
    if (chunk && chunkSize > 0 && chunks) {
        // effSetChunk takes a writable pointer, so the plug-in gets a copy and the caller's data
        // stays unchanged.
        std::vector<uint8_t> copy(chunk, chunk + chunkSize);
        Dispatch(vst2::effSetChunk, 0, intptr_t(chunkSize), copy.data());
    }
    return true;
}

// ---- instruments -------------------------------------------------------------------------------

VSTInstrument::VSTInstrument() {
    flags |= kVstInstrument;
    CopyText(shortName, sizeof shortName, "VSTi");
}

VSTInstrument::~VSTInstrument() { FreeBuffers(); }

// Unlike the base class it can silence the instrument first, by sending "all notes off" and
// rendering one block before processing is switched off.
void VSTInstrument::Suspend(int32_t onlyIfRunning, int32_t notesOff) {
    if (onlyIfRunning && !(LoadFlags() & kVstRunning)) return;
    if (notesOff && effect) {
        vst2::VstEventList<16> list{};
        for (int32_t c = 0; c < 16; ++c) {
            // The member array, reached through this because the parameter has the same name.
            vst2::VstMidiEvent& ev = this->notesOff[c];
            ev = vst2::VstMidiEvent{};
            ev.type = vst2::kVstMidiType;
            ev.byteSize = 24;
            // 0xB0 + c is a control change on channel c, and controller 123 is "all notes off";
            // its value byte stays 0.
            ev.midiData[0] = char(0xB0 + c);
            ev.midiData[1] = 123;
            list.events[c] = reinterpret_cast<vst2::VstEvent*>(&ev);
        }
        list.numEvents = 16;
        Dispatch(vst2::effProcessEvents, 0, 0, &list);
        // Plug-ins usually act on events in the next process call, so one block is rendered and
        // its sound left unused. The limit of -1 means no limit.
        Render(blockSize > 0 ? blockSize : 256, -1, 0, blockSize);
    }
    Dispatch(vst2::effMainsChanged, 0, 0);
    SetFlags(kVstRunning, false);
}

// Lays the buffer out with the outputs first and the silent inputs behind them. With a block of
// 512 and 2 outputs, the first input starts at sample 1024. A block of 0 or less means the current
// block size.
void VSTInstrument::AllocBuffers(int32_t block) {
    if (!effect) return;
    if (block <= 0) block = blockSize;
    const int32_t outs = std::min(effect->numOutputs, 32), ins = std::min(effect->numInputs, 32);
    const size_t need = size_t(block) * size_t(outs + ins);
    if (buffer.size() < need) buffer.assign(need, 0.f);
    std::fill(std::begin(inputs), std::end(inputs), nullptr);
    for (int32_t i = 0; i < ins; ++i) {
        inputs[i] = buffer.data() + size_t(block) * size_t(outs + i);
        std::fill_n(inputs[i], block, 0.f);
    }
}

// Returns 0 when there is nothing to render or the plug-in has more than 32 inputs or outputs, the
// size of the pointer arrays. Output i starts at i * frames.
int32_t VSTInstrument::PrepareOutputs(int32_t frames, int32_t) {
    if (!effect || frames <= 0 || effect->numOutputs > 32 || effect->numInputs > 32) return 0;
    const size_t need = size_t(frames) * size_t(effect->numOutputs + effect->numInputs);
    if (buffer.size() < need) buffer.resize(need, 0.f);
    std::fill(std::begin(outputs), std::end(outputs), nullptr);
    for (int32_t i = 0; i < effect->numOutputs; ++i) outputs[i] = buffer.data() + size_t(i) * size_t(frames);
    // The outputs must start at zero because the plug-in's process call adds to them.
    std::fill_n(buffer.data(), size_t(frames) * size_t(effect->numOutputs), 0.f);
    return 1;
}

// Renders a block whole or in slices. The call with offset 0 prepares the outputs for frames
// samples, and later offsets write further into the same block; limit shortens a slice. With
// frames 512 and limit 128, offset 0 fills samples 0 to 127 and offset 128 the next 128.
int32_t VSTInstrument::Render(int32_t frames, int32_t limit, int32_t offset, int32_t block) {
    if (!effect) return 0;
    if (offset == 0 && !PrepareOutputs(frames, block)) return 0;
    if (limit >= 0 && limit < frames) frames = limit;
    if (frames <= 0) return 1;
    float* outs[32];
    for (int32_t i = 0; i < 32; ++i) outs[i] = outputs[i] ? outputs[i] + offset : nullptr;
    CallScope scope(this);
    // process adds to the outputs and processReplacing overwrites them; on zeroed outputs both
    // give the same kind of result.
    if (effect->process) effect->process(effect, effect->numInputs ? inputs : nullptr, outs, frames);
    else if (effect->processReplacing) effect->processReplacing(effect, effect->numInputs ? inputs : nullptr, outs, frames);
    return 1;
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void VSTInstrument::FreeBuffers() { std::vector<float>().swap(buffer); }

// ---- the host's side ---------------------------------------------------------------------------

void SetVstHostTiming(int32_t rate, double tempo, int32_t num, int32_t den) {
    g_Rate.store(rate);
    g_Tempo.store(float(tempo > 0 ? tempo : 120.0));
    g_SigNum.store(num > 0 ? num : 4);
    g_SigDen.store(den > 0 ? den : 4);
}

int32_t VstHostSampleRate() {
    const int32_t r = g_Rate.load();
    return r > 0 ? r : 44100;
}

// A negative offset begins a new block; any other offset only moves the position within it. After
// a block at 1000 with length 512 the end is 1512: a next block at 1512 continues playback, one at
// 4000 is a jump.
void SetVstTimePosition(int32_t start, int32_t length, int32_t offset) {
    TimePosition& t = t_Time;
    if (offset < 0) {
        t.previousEnd = t.end;
        t.start = start;
        t.offset = 0;
        t.end = start + length;
    } else {
        t.offset = offset;
    }
}

// Fills in the optional fields the plug-in asked for and marks them in flags; position, rate and
// the playing flag are given regardless. The result points into this thread's storage and is
// overwritten by its next call.
vst2::VstTimeInfo* FillVstTimeInfo(int32_t asked) {
    TimePosition& t = t_Time;
    vst2::VstTimeInfo& ti = t.info;
    ti = vst2::VstTimeInfo{};
    ti.samplePos = double(t.start) + double(t.offset);
    ti.sampleRate = VstHostSampleRate();
    const double tempo = g_Tempo.load();
    int32_t f = vst2::kVstTransportPlaying;
    if (asked & vst2::kVstNanosValid) {
        // The clock is read in whole milliseconds and scaled to nanoseconds.
        ti.nanoSeconds = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch()).count()) * 1e6;
        f |= vst2::kVstNanosValid;
    }
    // Position in quarter notes: at 120 beats per minute and 44100 Hz, sample 110250 is 120 *
    // 110250 / 60 / 44100 = 5.
    const double ppq = tempo * ti.samplePos / 60.0 / ti.sampleRate;
    if (asked & vst2::kVstPpqPosValid) ti.ppqPos = ppq, f |= vst2::kVstPpqPosValid;
    if (asked & vst2::kVstTempoValid) ti.tempo = tempo, f |= vst2::kVstTempoValid;
    const int32_t num = g_SigNum.load(), den = g_SigDen.load();
    if (asked & vst2::kVstBarsValid) {
        // The start of the bar that holds the position, in quarter notes.
        const double quartersPerBar = double(num) * 4.0 / double(den);
        // With that position of 5, a 4/4 bar has 4 quarters and starts at 4, while a 6/8 bar has 6
        // * 4 / 8 = 3 and starts at 3.
        ti.barStartPos = quartersPerBar > 0 ? std::floor(ppq / quartersPerBar) * quartersPerBar : 0.0;
        f |= vst2::kVstBarsValid;
    }
    if (asked & vst2::kVstTimeSigValid) {
        ti.timeSigNumerator = num;
        ti.timeSigDenominator = den;
        f |= vst2::kVstTimeSigValid;
    }
    // Compares with the end of the block before, so the flag stays up for all slices of a block
    // that follows a jump.
    if (t.start != t.previousEnd) f |= vst2::kVstTransportChanged;
    ti.flags = f;
    return &ti;
}

// Plug-ins may call this from any thread, also while their entry function runs. It therefore only
// sets flags, stores values or queues an id, and leaves window work to the ui thread.
intptr_t VstHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float) {
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2200;
    case vst2::audioMasterIdle:
    case vst2::audioMasterUpdateDisplay:
        if (VSTPlugin* p = ByEffect(effect)) g_IdleRequests.Push(p->id);
        return 1;
    case vst2::audioMasterGetTime:
        return reinterpret_cast<intptr_t>(FillVstTimeInfo(int32_t(value)));
    case vst2::audioMasterSetTime:
        return 1;
    case vst2::audioMasterTempoAt:
        // VST 2 gives this tempo in 1/10000 beats per minute, so 120 becomes 1200000.
        return intptr_t(double(g_Tempo.load()) * 10000.0);
    case vst2::audioMasterAutomate:
        // The editor's generic view shows the new value on its next tick.
        if (VSTPlugin* p = ByEffect(effect)) p->SetFlags(kVstAutomated, true);
        return 1;
    case vst2::audioMasterNeedIdle:
        if (VSTPlugin* p = ByEffect(effect)) p->SetFlags(kVstWantsIdle, true);
        return 1;
    case vst2::audioMasterSizeWindow:
        // The editor follows the plug-in's wish on the ui thread; the plug-in may go on.
        if (VSTPlugin* p = ByEffect(effect)) {
            // index is the width and value the height. Both are stored before the id is queued, so
            // the ui thread finds them when it takes the request.
            __atomic_store_n(&p->sizeRequest[0], index, __ATOMIC_RELEASE);
            __atomic_store_n(&p->sizeRequest[1], int32_t(value), __ATOMIC_RELEASE);
            g_IdleRequests.Push(p->id);
        }
        return 1;
    case vst2::audioMasterGetSampleRate:
        return VstHostSampleRate();
    case vst2::audioMasterGetVendorString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Varox");
        return 1;
    case vst2::audioMasterGetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Koravant");
        return 1;
    case vst2::audioMasterGetVendorVersion:
        return 7100;
    case vst2::audioMasterCanDo: {
        static const char* const kCan[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                                           "receiveVstMidiEvent", "receiveVstTimeInfo", "sizeWindow", "supplyIdle"};
        if (!ptr) return 0;
        // The text must match exactly; an unknown ability is answered with 0.
        for (const char* c : kCan)
            if (std::strcmp(c, static_cast<const char*>(ptr)) == 0) return 1;
        return 0;
    }
    case vst2::audioMasterGetLanguage:
        return 1;
    default:
        return 0;
    }
}

const char* CurrentVstPluginPath() { return CrashOutsideCode(); }
int32_t LiveVstPluginCount() { return g_Live.load(); }

// For the ui thread, which owns the list. Null is a normal answer: the plug-in may have been
// deleted after its id was queued.
VSTPlugin* FindVstPluginById(int32_t id) {
    for (VSTPlugin* p : g_Plugins)
        if (p->id == id) return p;
    return nullptr;
}

// Empties the ring and adds each id once, since a plug-in may ask many times between two timer
// ticks: 3, 5, 3 becomes 3, 5. Ids already in the caller's list are kept and not repeated.
void TakeVstIdleRequests(std::vector<int32_t>* ids) {
    int32_t id = 0;
    while (g_IdleRequests.Pop(&id))
        if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
}
