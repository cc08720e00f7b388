// The VST 2 host over the fixture plug-ins (tests/vstfixtures): loading and its failures, a
// table's run over play buffers in its three forms, the MIDI queue, the time info the callback
// answers, the table operations, the cache file and the program and bank data.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices/EngineState.h"
#include "engine/render/VipMix.h"
#include "platform/lv2/Lv2Host.h"
#include "support/AllocationCount.h"
#include "support/TestPaths.h"
#include "plugins/FilterGraph.h"
#include "plugins/GraphStream.h"
#include "plugins/Lv2Instrument.h"
#include "plugins/PluginHost.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"

namespace {

// A folder or program the test command names (tests/*/CMakeLists.txt), so no object holds the
// build's path.
std::string FromEnv(const char* name) {
    const char* v = std::getenv(name);
    EXPECT_TRUE(v && *v) << name << " is not set";
    return v ? v : "";
}

std::string Fixture(const char* name) { return FromEnv("KOR_VST_FIXTURES") + "/" + name + ".so"; }

template <typename T>
T* FixtureWord(const char* lib, const char* symbol) {
    void* h = dlopen(Fixture(lib).c_str(), RTLD_NOW | RTLD_NOLOAD);
    return h ? static_cast<T*>(dlsym(h, symbol)) : nullptr;
}

// A started effect of the fixture library in a table of its own.
struct OneEffect {
    explicit OneEffect(const char* lib) {
        plugin = new VSTFX();
        loaded = plugin->Load(Fixture(lib).c_str(), nullptr);
        if (loaded == 0) {
            plugin->Start();
            VstSlotTableAdd(&table, plugin, -1);
        } else {
            delete plugin;
            plugin = nullptr;
        }
    }
    ~OneEffect() { VstSlotTableFree(&table); }
    VSTPlugin* plugin = nullptr;
    VstPluginTable* table = nullptr;
    int32_t loaded = -9;
};

class VstHost : public ::testing::Test {
protected:
    void SetUp() override {
        PlaySettings.StudioBuffer = 1024;
        SetVstBufferSettings(0, 256);
        SetVstHostTiming(44100, 120.0, 4, 4);
    }
};

TEST_F(VstHost, LoadsFixturesAndRefusesWhatIsNoPlugin) {
    struct Case {
        const char* lib;
        int32_t result;
        const char* vendor;
        uint32_t flags;
    } cases[] = {
        {"kvgain", 0, "Koravant Tests", 0},
        {"kvmidi", 0, "Koravant Tests", kVstTakesMidi},
        {"Utility/kvlatency", 0, "Unknown vendor", 0},
        {"Utility/kvmono", 0, "Koravant Tests", 0},  // the old "main" entry
    };
    for (const Case& c : cases) {
        VSTFX p;
        ASSERT_EQ(p.Load(Fixture(c.lib).c_str(), nullptr), c.result) << c.lib;
        EXPECT_STREQ(p.vendor, c.vendor) << c.lib;
        EXPECT_EQ(p.flags & kVstTakesMidi, c.flags) << c.lib;
        const char* base = std::strrchr(c.lib, '/');
        EXPECT_STREQ(p.displayName, base ? base + 1 : c.lib);
        EXPECT_EQ(p.blockSize, 1024);
        EXPECT_EQ(p.sampleRate, 44100);
    }
    VSTFX missing;
    EXPECT_EQ(missing.Load("/nonexistent/none.so", nullptr), -1);
    VSTFX plain;  // a library without an entry function
    EXPECT_EQ(plain.Load("libz.so.1", nullptr), -2);
    EXPECT_EQ(plain.effect, nullptr);
    EXPECT_EQ(plain.loaded, 0);
}

TEST_F(VstHost, ParameterTextsAndPrograms) {
    OneEffect e("kvgain");
    ASSERT_EQ(e.loaded, 0);
    char text[160];
    e.plugin->GetParamText(0, text);
    EXPECT_STREQ(text, "0.5 x (A)");
    e.plugin->GetParamText(1, text);
    EXPECT_STREQ(text, "Out of Range");
    EXPECT_FALSE(e.plugin->FormatParam(1, text));
    EXPECT_STREQ(text, "NumParams Exeeded");
    EXPECT_EQ(e.plugin->GetParamValue(0), int32_t(0.25f * 65535.f));
    EXPECT_EQ(e.plugin->GetParamValue(1), -1);
    e.plugin->GetProgramName(0, text);
    EXPECT_STREQ(text, "Init");  // cached: the fixture names no indexed programs
    e.plugin->GetProgramName(5, text);
    EXPECT_STREQ(text, "<Default>");
}

std::vector<int16_t> Run16(VstPluginTable* t, std::vector<int16_t> buffer, uint32_t pass = 0) {
    ProcessVstTable(t, buffer.data(), int32_t(buffer.size() / 2), kVstBuffer16 | pass, nullptr);
    return buffer;
}

TEST_F(VstHost, SixteenBitBuffersConvertRoundAndLimit) {
    OneEffect e("kvgain");
    ASSERT_EQ(e.loaded, 0);
    const std::vector<int16_t> in = {1000, -32768, 3, 5, 32767, -1};
    // The fixture's gain starts at 0.5: halves round to nearest (even).
    EXPECT_EQ(Run16(e.table, in), (std::vector<int16_t>{500, -16384, 2, 2, 16384, 0}));
    e.plugin->SetParameter(0, 0.5f);  // unity: full scale is limited to +-32767
    EXPECT_EQ(Run16(e.table, in), (std::vector<int16_t>{1000, -32767, 3, 5, 32767, -1}));
    // Bypassed, or only in the other pass: untouched, -32768 included (no round trip).
    EXPECT_EQ(Run16(e.table, in, kVstPrePass), in);
    e.plugin->SetFlags(kVstBypassed, true);
    EXPECT_EQ(Run16(e.table, in), in);
}

TEST_F(VstHost, FloatFormsAndInputAdaptation) {
    OneEffect mono("Utility/kvmono"), acc("kvaccumulate");
    ASSERT_EQ(mono.loaded, 0);
    ASSERT_EQ(acc.loaded, 0);
    // One input on a stereo buffer: the average, and its one output to both sides.
    std::vector<float> st = {1.f, 0.f, 0.5f, -0.5f};
    ProcessVstTable(mono.table, st.data(), 2, 0, nullptr);
    EXPECT_EQ(st, (std::vector<float>{0.5f, 0.5f, 0.f, 0.f}));
    // The accumulating call adds into zeroed outputs; a mono float buffer keeps one channel.
    std::vector<float> m = {0.8f, -0.4f};
    ProcessVstTable(acc.table, m.data(), 2, kVstBufferMono | kVstNoMidi, nullptr);
    EXPECT_EQ(m, (std::vector<float>{0.4f, -0.2f}));
}

TEST_F(VstHost, LatencyIsSilencedOverBuffers) {
    OneEffect e("Utility/kvlatency");
    ASSERT_EQ(e.loaded, 0);
    e.plugin->SetBlockSizeAndRate(1024, 44100);
    std::vector<float> all;
    for (int b = 0; b < 5; ++b) {
        std::vector<float> buf(512, 1.f);  // 256 stereo frames
        ProcessVstTable(e.table, buf.data(), 256, 0, nullptr);
        all.insert(all.end(), buf.begin(), buf.end());
    }
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i < 2000 ? 0.f : 1.f) << i;
}

TEST_F(VstHost, BlockSizeSetsSubBlocksAndANewSizeGoesThroughTheUiThread) {
    struct Case {
        int32_t maxSetting, engine, expected;
    } cases[] = {{0, 4096, 4096}, {-1, 4096, 1024}, {512, 256, 256}, {256, 1024, 256}, {200000, 512, 512}};
    for (const Case& c : cases) {
        SetVstBufferSettings(c.maxSetting, 256);
        PlaySettings.StudioBuffer = c.engine;
        EXPECT_EQ(GetVstBlockSize(), c.expected) << c.maxSetting << " " << c.engine;
    }
    PlaySettings.StudioBuffer = 1024;
    SetVstBufferSettings(256, 256);
    OneEffect e("kvgain");
    ASSERT_EQ(e.loaded, 0);
    int* blocks = FixtureWord<int>("kvgain", "fixture_blocks");
    int* count = FixtureWord<int>("kvgain", "fixture_block_count");
    ASSERT_TRUE(blocks && count);
    *count = 0;
    std::vector<int16_t> buf(2048, 100);
    ProcessVstTable(e.table, buf.data(), 1024, kVstBuffer16, nullptr);
    EXPECT_EQ(std::vector<int>(blocks, blocks + *count), (std::vector<int>{256, 256, 256, 256}));
    EXPECT_EQ(buf[0], 50);
    // A new engine block: the render passes the plug-in by and asks; the ui thread's answer
    // restarts it at the new size.
    PlaySettings.StudioBuffer = 128;
    *count = 0;
    std::vector<int16_t> passed(256, 100);
    ProcessVstTable(e.table, passed.data(), 128, kVstBuffer16, nullptr);
    EXPECT_EQ(passed[0], 100);
    EXPECT_FALSE(e.plugin->LoadFlags() & kVstRunning);
    EXPECT_EQ(DrainVstRequests(), 1);
    EXPECT_EQ(e.plugin->blockSize, 128);
    ProcessVstTable(e.table, passed.data(), 128, kVstBuffer16, nullptr);
    EXPECT_EQ(passed[0], 50);
}

TEST_F(VstHost, BypassSuspendsThroughTheUiThread) {
    OneEffect e("kvgain");
    ASSERT_EQ(e.loaded, 0);
    int* mains = FixtureWord<int>("kvgain", "fixture_mains");
    ASSERT_TRUE(mains);
    EXPECT_EQ(*mains, 1);
    e.plugin->SetFlags(kVstBypassed, true);
    std::vector<int16_t> buf(64, 100);
    ProcessVstTable(e.table, buf.data(), 32, kVstBuffer16, nullptr);
    EXPECT_EQ(*mains, 1);  // never from the render
    DrainVstRequests();
    EXPECT_EQ(*mains, 0);
    e.plugin->SetFlags(kVstBypassed, false);
    ProcessVstTable(e.table, buf.data(), 32, kVstBuffer16, nullptr);
    EXPECT_EQ(buf[0], 100);  // not running yet: passed by
    DrainVstRequests();
    EXPECT_EQ(*mains, 1);
    ProcessVstTable(e.table, buf.data(), 32, kVstBuffer16, nullptr);
    EXPECT_EQ(buf[0], 50);
}

struct Ev {
    int status, data1, offset;
    bool operator==(const Ev&) const = default;
};

std::vector<Ev> Logged() {
    int* words = FixtureWord<int>("kvmidi", "fixture_events");
    int* count = FixtureWord<int>("kvmidi", "fixture_event_count");
    std::vector<Ev> v;
    for (int i = 0; words && i < *count; ++i) v.push_back({words[3 * i], words[3 * i + 1], words[3 * i + 2]});
    if (count) *count = 0;
    return v;
}

TEST_F(VstHost, MidiQueueFiltersSortsAndSplitsBySubBlock) {
    OneEffect e("kvmidi");
    ASSERT_EQ(e.loaded, 0);
    VSTPlugin* p = e.plugin;
    EnsureVstMidiQueue(p);
    Logged();
    p->queue->channelMask = 0x0001;
    QueueVstMidiEvent(p, 0x90 | 2 | 60 << 8 | 100 << 16, 0);  // channel 3: dropped
    QueueVstMidiEvent(p, 0xF8, 0);                            // system: dropped
    p->queue->channelMask = 0xFFFF;
    p->queue->keyLimit = -60;
    QueueVstMidiEvent(p, 0x90 | 60 << 8 | 1 << 16, 0);  // at the limit: dropped
    QueueVstMidiEvent(p, 0x90 | 59 << 8 | 1 << 16, 300);
    p->queue->keyLimit = 0;
    p->queue->transpose = 12;
    QueueVstMidiEvent(p, 0x90 | 120 << 8 | 1 << 16, 10);  // 132: outside MIDI, dropped
    QueueVstMidiEvent(p, 0x80 | 100 << 8, 10);
    QueueVstMidiEvent(p, 0xB0 | 7 << 8, 10);  // same offset: after the earlier one
    ASSERT_EQ(p->queue->list.numEvents, 3);
    // With sub-blocks of 256 each event goes with its own, offset inside it.
    SetVstBufferSettings(256, 256);
    PlaySettings.StudioBuffer = 512;
    p->SetBlockSizeAndRate(256, 44100);
    std::vector<float> buf(1024, 0.f);
    ProcessVstTable(e.table, buf.data(), 512, 0, nullptr);
    EXPECT_EQ(Logged(), (std::vector<Ev>{{0x80, 112, 10}, {0xB0, 7, 10}, {0x90, 59, 44}}));
    // Notes off: 16 controller-123 messages before the queued events.
    p->RequestNotesOff();
    ProcessVstTable(e.table, buf.data(), 512, 0, nullptr);
    std::vector<Ev> got = Logged();
    ASSERT_EQ(got.size(), 19u);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(got[size_t(c)], (Ev{0xB0 + c, 123, 0}));
    EXPECT_EQ(got[16], (Ev{0x80, 112, 10}));
    EXPECT_FALSE(p->LoadFlags() & kVstNotesOffPending);
    // The queue holds at most 1023 events; the flag skips delivery.
    ClearVstMidiQueue(p);
    for (int i = 0; i < 1100; ++i) QueueVstMidiEvent(p, 0x90 | 60 << 8 | 1 << 16, i % 512);
    EXPECT_EQ(p->queue->list.numEvents, 1023);
    for (int i = 1; i < 1023; ++i)
        ASSERT_LE(reinterpret_cast<vst2::VstMidiEvent*>(p->queue->list.events[i - 1])->deltaFrames,
                  reinterpret_cast<vst2::VstMidiEvent*>(p->queue->list.events[i])->deltaFrames);
    ProcessVstTable(e.table, buf.data(), 512, kVstNoMidi, nullptr);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(VstHost, TimeInfoAndHostAnswers) {
    SetVstHostTiming(48000, 90.0, 3, 4);
    SetVstTimePosition(0, 480, -1);
    SetVstTimePosition(0, 0, 0);
    vst2::VstTimeInfo* t = FillVstTimeInfo(0);
    EXPECT_EQ(t->flags, 3);  // playing, and the transport moved (no buffer before)
    EXPECT_EQ(t->sampleRate, 48000);
    SetVstTimePosition(480, 480, -1);
    SetVstTimePosition(0, 0, 160);
    t = FillVstTimeInfo(vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid | vst2::kVstTimeSigValid);
    EXPECT_EQ(t->flags, 2 | vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid | vst2::kVstTimeSigValid);
    EXPECT_EQ(t->samplePos, 640.0);
    EXPECT_DOUBLE_EQ(t->ppqPos, 90.0 * 640.0 / 60.0 / 48000.0);
    EXPECT_EQ(t->tempo, 90.0);
    EXPECT_EQ(t->timeSigNumerator, 3);
    // Bar start: the bar holding the position (three quarters a bar).
    SetVstTimePosition(0, 0, 0);
    SetVstHostTiming(44100, 60.0, 3, 4);
    SetVstTimePosition(44100 * 7, 0, -1);
    EXPECT_DOUBLE_EQ(FillVstTimeInfo(vst2::kVstBarsValid)->barStartPos, 6.0);
    char text[64] = "";
    EXPECT_EQ(VstHostCallback(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0), 2200);
    EXPECT_EQ(VstHostCallback(nullptr, vst2::audioMasterGetProductString, 0, 0, text, 0), 1);
    EXPECT_STREQ(text, "Koravant");
    EXPECT_EQ(VstHostCallback(nullptr, vst2::audioMasterCanDo, 0, 0, const_cast<char*>("sizeWindow"), 0), 1);
    EXPECT_EQ(VstHostCallback(nullptr, vst2::audioMasterCanDo, 0, 0, const_cast<char*>("SizeWindow"), 0), 0);
    EXPECT_EQ(VstHostCallback(nullptr, vst2::audioMasterTempoAt, 0, 0, nullptr, 0), 600000);
    EXPECT_EQ(VstHostCallback(nullptr, 99, 0, 0, nullptr, 0), 0);
}

TEST_F(VstHost, TableSlotsGrowShareAndRemove) {
    VstPluginTable* t = nullptr;
    std::vector<VSTPlugin*> made;
    for (int i = 0; i < 17; ++i) {
        made.push_back(new VSTFX());
        EXPECT_EQ(VstSlotTableAdd(&t, made.back(), -1), i + 1);
    }
    EXPECT_EQ(t->capacity, 20);
    VstPluginTable* shared = VstSlotTableCopy(t);
    EXPECT_EQ(made[3]->refs, 2);
    EXPECT_EQ(VstSlotTableRemove(&t, 3, 1), made[3]);  // taken out, the gap closed
    EXPECT_EQ(VstSlotTableGet(t, 3), made[4]);
    EXPECT_EQ(VstSlotTableCount(t, 0), 16);
    --made[3]->refs;
    VstSlotTableFree(&t);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(made[5]->refs, 1);  // the copy keeps every plug-in alive
    EXPECT_EQ(VstSlotTableFindById(shared, made[5]->id), 5);
    VstSlotTableFree(&shared);
    EXPECT_EQ(LiveVstPluginCount(), 0);
}

TEST_F(VstHost, CacheFileTextRoundTripsWithItsBounds) {
    std::vector<VstPluginEntry> entries(3);
    entries[0].path = "/p/Dyn/comp.so";
    entries[0].name = "comp";
    entries[0].group = "Dyn";
    entries[1].path = "/p/bad.so";
    entries[1].flags = kVstEntryFailed;
    entries[1].name = "bad";  // failed entries keep path and flags only
    entries[2].path = "/p/synth.so";
    entries[2].flags = kVstEntryInstrument;
    entries[2].name = "synth";
    const int32_t strips[8] = {5, -1, 2, 3, 4, 5, 6, 7};
    std::memcpy(entries[2].strip, strips, sizeof strips);
    entries[2].genericView = 1;
    const std::string text = WriteVstPluginCacheText(entries, -1);
    EXPECT_EQ(text, "DirectoryRecursionDepth=-1\n"
                    "\"/p/Dyn/comp.so\",0,\"comp\",\"Dyn\"\n"
                    "\"/p/bad.so\",4\n"
                    "\"/p/synth.so\",1,\"synth\"\n"
                    ":Parameter 1 6 0 3 4 5 6 7 8\n");
    std::vector<VstPluginEntry> back;
    int32_t depth = 2;
    ReadVstPluginCacheText(text + ":Parameter 1 2 3\n# comment\nrubbish\n\"" + std::string(2000, 'x'), &back, &depth,
                           nullptr);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(depth, -1);
    EXPECT_EQ(back[0].group, "Dyn");
    EXPECT_EQ(back[1].flags, kVstEntryFailed);
    EXPECT_EQ(back[1].name, "");
    EXPECT_EQ(back[2].strip[1], -1);
    EXPECT_EQ(back[2].genericView, 1);
    EXPECT_EQ(back[3].path.size(), 1022u);  // the line's 1023 characters less the quote
    // An entry whose library is gone drops with its ":Parameter" line.
    back.clear();
    ReadVstPluginCacheText(text, &back, &depth, [](const char* p) { return std::strcmp(p, "/p/synth.so") != 0; });
    ASSERT_EQ(back.size(), 2u);
}

TEST_F(VstHost, ProgramAndBankDataRoundTripAndAreChecked) {
    OneEffect e("kvgain");
    ASSERT_EQ(e.loaded, 0);
    e.plugin->SetParameter(0, 0.75f);
    const std::vector<uint8_t> fxp = e.plugin->SaveBankOrProgram(false, false);
    ASSERT_EQ(fxp.size(), 56u + 4u);
    EXPECT_EQ(std::string(fxp.begin() + 8, fxp.begin() + 12), "FxCk");
    const std::vector<uint8_t> record = e.plugin->SaveBankOrProgram(false, true);
    ASSERT_EQ(record.size(), 516u + 60u + 4u + 64u);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data()), "kvgain.so");
    const std::vector<uint8_t> fxb = e.plugin->SaveBankOrProgram(true, false);
    EXPECT_EQ(std::string(fxb.begin() + 8, fxb.begin() + 12), "FBCh");  // a chunk-keeping plug-in
    e.plugin->SetParameter(0, 0.1f);
    std::string error;
    ASSERT_TRUE(e.plugin->LoadBankOrProgram(fxp.data(), fxp.size(), false, false, &error)) << error;
    EXPECT_FLOAT_EQ(e.plugin->GetParameter(0), 0.75f);
    ASSERT_TRUE(e.plugin->LoadBankOrProgram(record.data(), record.size(), false, true, &error)) << error;
    ASSERT_TRUE(e.plugin->LoadBankOrProgram(fxb.data(), fxb.size(), true, false, &error)) << error;
    // Broken or foreign data applies nothing.
    e.plugin->SetParameter(0, 0.2f);
    std::vector<uint8_t> foreign = fxp;
    foreign[19] ^= 1;  // another unique id
    std::vector<uint8_t> cut(fxp.begin(), fxp.end() - 2);
    std::vector<uint8_t> many = fxp;
    many[27] = 9;  // more parameters than the plug-in has
    std::vector<uint8_t> hugeChunk = record;
    std::memset(hugeChunk.data() + 516 + 60, 0x7F, 4);
    for (const auto* bad : {&foreign, &cut, &many})
        EXPECT_FALSE(e.plugin->LoadBankOrProgram(bad->data(), bad->size(), false, false, &error));
    EXPECT_FALSE(e.plugin->LoadBankOrProgram(hugeChunk.data(), hugeChunk.size(), false, true, &error));
    EXPECT_FALSE(e.plugin->LoadBankOrProgram(fxp.data(), fxp.size(), true, false, &error));  // not a bank
    EXPECT_FLOAT_EQ(e.plugin->GetParameter(0), 0.2f);
}

}  // namespace

namespace {

// A real plug-in of the system's VST folder (the lsp set of scripts/setup-deps.sh): its state
// goes over the project record into a second instance, and it processes a table's buffers.
TEST_F(VstHost, InstalledPluginKeepsItsStateOverTheProjectRecord) {
    const char* path = "/usr/lib/vst/lsp-plugins/gate-stereo.so";
    if (!std::ifstream(path)) GTEST_SKIP() << path << " is not installed";
    // The set's shared library stays mapped, so what it keeps at exit is named (tests/lsan.supp).
    for (const auto& f : std::filesystem::directory_iterator("/usr/lib/vst/lsp-plugins"))
        if (f.path().filename().string().rfind("lsp-plugins-vst2-", 0) == 0)
            dlopen(f.path().c_str(), RTLD_NOW | RTLD_NODELETE);
    VSTFX a, b;
    ASSERT_EQ(a.Load(path, nullptr), 0);
    a.Start();
    ASSERT_GT(a.GetNumParams(), 10);
    const int32_t k = 16;  // the gate's threshold
    char name[64];
    a.GetParamName(k, name);
    ASSERT_STREQ(name, "gt");
    const float before = a.GetParameter(k);
    ASSERT_TRUE(a.SetParameter(k, 0.5f));
    const float set = a.GetParameter(k);
    EXPECT_NE(set, before);
    char shown[160], again[160];
    a.GetParamText(k, shown);
    const std::vector<uint8_t> record = a.SaveBankOrProgram(false, true);
    ASSERT_EQ(b.Load(path, nullptr), 0);
    b.Start();
    std::string error;
    ASSERT_TRUE(b.LoadBankOrProgram(record.data(), record.size(), false, true, &error)) << error;
    EXPECT_NEAR(b.GetParameter(k), set, 1e-4);
    b.GetParamText(k, again);
    EXPECT_STREQ(again, shown);
    // Its buffers: a table of the one plug-in over float stereo, every sample finite.
    VstPluginTable* t = nullptr;
    VSTFX* c = new VSTFX();
    ASSERT_EQ(c->Load(path, nullptr), 0);
    c->Start();
    VstSlotTableAdd(&t, c, -1);
    std::vector<float> buf(2 * 1024);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = 0.5f * std::sin(float(i) * 0.01f);
    for (int n = 0; n < 8; ++n) ProcessVstTable(t, buf.data(), 1024, 0, nullptr);
    for (float v : buf) ASSERT_TRUE(std::isfinite(v));
    VstSlotTableFree(&t);
}

}  // namespace

namespace {

// The stored chain: its empty form, the class id of an LV2 URI (Python's uuid5 over the URL
// namespace, bytes_le) and broken streams that give no graph.
TEST(ChainStream, EmptyFormClassIdsAndBrokenStreams) {
    const std::vector<uint8_t> empty = WriteChainStream(nullptr);
    ASSERT_EQ(empty.size(), 48u);
    EXPECT_EQ(empty[0], 0xC0);
    EXPECT_EQ(empty[16], 12);
    EXPECT_EQ(empty[32], 0xC0);
    EXPECT_EQ(empty[35], 0x5F);
    FilterGraph* g = reinterpret_cast<FilterGraph*>(1);
    std::string missing;
    EXPECT_TRUE(ReadChainStream(empty.data(), empty.size(), 44100, &g, &missing));
    EXPECT_EQ(g, nullptr);
    uint8_t id[16];
    Lv2ClassId("http://plugin.org.uk/swh-plugins/amp", id);
    const uint8_t expected[16] = {0x8b, 0x3b, 0xfb, 0x98, 0xe9, 0x9a, 0xe4, 0x5e,
                                  0xbe, 0x50, 0xbc, 0x26, 0x6e, 0xb1, 0x77, 0xe7};
    EXPECT_EQ(std::memcmp(id, expected, 16), 0);
    // A record of a plug-in that is not installed names it; a record whose class id is not its
    // URI's, a cut stream or another header are refused without a name.
    auto record = [](const std::string& uri, bool rightId) {
        std::vector<uint8_t> s = WriteChainStream(nullptr);
        s.resize(32);
        uint8_t cid[16];
        Lv2ClassId(rightId ? uri : uri + "x", cid);
        s.insert(s.end(), cid, cid + 16);
        const uint32_t dataSize = uint32_t(8 + uri.size());
        for (uint32_t v : {dataSize + 56}) s.insert(s.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        s.insert(s.end(), 44 + 4, 0);
        s[s.size() - 4] = 1;
        s.insert(s.end(), {uint8_t(dataSize), 0, 0, 0, 0, 0, 0, 0});
        s.insert(s.end(), {uint8_t(uri.size()), 0, 0, 0});
        s.insert(s.end(), uri.begin(), uri.end());
        s.insert(s.end(), 4, 0);
        const std::vector<uint8_t> end = WriteChainStream(nullptr);
        s.insert(s.end(), end.end() - 16, end.end());
        return s;
    };
    const std::vector<uint8_t> absent = record("urn:koravant:test:not-installed", true);
    EXPECT_FALSE(ReadChainStream(absent.data(), absent.size(), 44100, &g, &missing));
    EXPECT_EQ(missing, "urn:koravant:test:not-installed");
    missing.clear();
    const std::vector<uint8_t> wrongId = record("urn:koravant:test:not-installed", false);
    std::vector<uint8_t> cut(absent.begin(), absent.end() - 20), other = empty;
    other[0] ^= 1;
    for (const std::vector<uint8_t>* s : {&wrongId, static_cast<const std::vector<uint8_t>*>(&cut), static_cast<const std::vector<uint8_t>*>(&other)}) {
        EXPECT_FALSE(ReadChainStream(s->data(), s->size(), 44100, &g, &missing));
        EXPECT_EQ(g, nullptr);
        EXPECT_TRUE(missing.empty());
    }
}

}  // namespace

namespace {

// A rendering thread over 300 buffers: a VST table with MIDI and, where installed, an LV2
// graph allocate nothing once their first buffer has grown the thread's working buffers.
TEST_F(VstHost, NoAllocationOnTheRenderingThreadOverThreeHundredBuffers) {
    kortest::UseInstalledLv2Plugins();
    OneEffect gain("kvgain"), midi("kvmidi");
    ASSERT_EQ(gain.loaded, 0);
    ASSERT_EQ(midi.loaded, 0);
    EnsureVstMidiQueue(midi.plugin);
    FilterGraph graph;
    if (const plat::lv2::PluginInfo* amp = plat::lv2::FindPlugin("http://plugin.org.uk/swh-plugins/amp"))
        if (GraphNode* n = CreateGraphNode(*amp, 44100)) graph.nodes[graph.count++] = n;
    // The fixture with event ports: served every run from its own buffers.
    const plat::lv2::PluginInfo* learned = plat::lv2::FindPlugin("urn:koravant:fixture:kvstate");
    ASSERT_NE(learned, nullptr) << "LV2_PATH does not name the fixture bundle";
    if (GraphNode* n = CreateGraphNode(*learned, 44100)) graph.nodes[graph.count++] = n;
    long long counted = -1;
    std::thread render([&] {
        kortest::MarkRenderThread(true);
        std::vector<float> buf(2048, 0.25f);
        auto one = [&] {
            QueueVstMidiEvent(midi.plugin, 0x90 | 60 << 8 | 100 << 16, 17);
            ProcessVstTable(gain.table, buf.data(), 1024, 0, nullptr);
            ProcessVstTable(midi.table, buf.data(), 1024, 0, nullptr);
            ClearVstMidiQueue(midi.plugin);
            ProcessFilterGraphBuffer(&graph, buf.data(), 1024 * MixFrameBytes());
        };
        one();
        kortest::CountRenderAllocations(true);
        for (int b = 0; b < 300; ++b) one();
        counted = kortest::RenderAllocations();
        kortest::CountRenderAllocations(false);
    });
    render.join();
    EXPECT_EQ(counted, 0);
    // The fixture was served (else it learns nothing and puts out silence).
    EXPECT_NE(plat::lv2::SaveState(graph.nodes[graph.count - 1]->instances[0]).find("kvstate#gain"), std::string::npos);
    for (int32_t i = 0; i < graph.count; ++i) ReleaseGraphNode(graph.nodes[i]);
}

// An LV2 graph allocates nothing even on a thread's first buffer, however long: it runs in
// blocks over the thread's own scratch, and a long buffer comes out as a short one would.
TEST_F(VstHost, AGraphAllocatesNothingOnAThreadsFirstLongBuffer) {
    kortest::UseInstalledLv2Plugins();
    const plat::lv2::PluginInfo* amp = plat::lv2::FindPlugin("http://plugin.org.uk/swh-plugins/amp");
    if (!amp) GTEST_SKIP() << "the LV2 amplifier is not installed";
    FilterGraph graph;
    GraphNode* n = CreateGraphNode(*amp, 44100);
    ASSERT_NE(n, nullptr);
    graph.nodes[graph.count++] = n;
    ASSERT_TRUE(SetGraphNodeControl(n, "gain", -6.0f));
    constexpr int32_t kLong = 5000;
    std::vector<float> buf(2 * kLong);
    for (int32_t i = 0; i < 2 * kLong; ++i) buf[size_t(i)] = float(std::sin(i * 0.01));
    const std::vector<float> in = buf;
    long long counted = -1;
    std::thread render([&] {
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        ProcessFilterGraphFloat(&graph, buf.data(), kLong, 2);
        counted = kortest::RenderAllocations();
        kortest::CountRenderAllocations(false);
    });
    render.join();
    EXPECT_EQ(counted, 0);
    const float factor = std::pow(10.0f, -6.0f / 20.0f);
    for (size_t i = 0; i < buf.size(); ++i) ASSERT_NEAR(buf[i], in[i] * factor, 1e-5f) << i;
    ReleaseGraphNode(n);
}

}  // namespace

namespace {

// An LV2 plug-in's own state goes through the stored chain beside its control values: a fresh
// node read from the stream plays as the one that learned it; a stream of the older form (no
// state) reads with the plug-in's own default; a state cut short or of another plug-in is not
// taken.
TEST(ChainStream, APluginsOwnStateComesBackFromTheStream) {
    const plat::lv2::PluginInfo* info = plat::lv2::FindPlugin("urn:koravant:fixture:kvstate");
    ASSERT_NE(info, nullptr) << "LV2_PATH does not name the fixture bundle";
    EXPECT_TRUE(info->hasState);
    EXPECT_EQ(info->atomPorts, 2u);
    FilterGraph graph;
    graph.nodes[graph.count++] = CreateGraphNode(*info, 44100);
    ASSERT_NE(graph.nodes[0], nullptr);
    std::vector<float> first(2 * 512);
    for (size_t i = 0; i < first.size(); ++i) first[i] = 0.5f * float(std::sin(double(i) * 0.01));
    float peak = 0.f;
    for (float v : first) peak = std::max(peak, std::fabs(v));
    ProcessFilterGraphFloat(&graph, first.data(), 512, 2);  // learns 0.25 / peak
    ASSERT_TRUE(SetGraphNodeControl(graph.nodes[0], "learn", 0.f));
    const std::vector<uint8_t> stream = WriteChainStream(&graph);
    EXPECT_EQ(WriteChainStream(&graph), stream);
    const std::string all(stream.begin(), stream.end());
    EXPECT_NE(all.find("urn:koravant:fixture:kvstate#gain"), std::string::npos);

    // What a node read back plays from the stream's bytes.
    auto playBack = [](const std::vector<uint8_t>& s, bool* read) {
        FilterGraph* g = nullptr;
        std::string missing;
        *read = ReadChainStream(s.data(), s.size(), 44100, &g, &missing);
        std::vector<float> buf(2 * 256, 0.1f);
        if (g) ProcessFilterGraphFloat(g, buf.data(), 256, 2);
        FreeFilterGraph(g);
        return buf[0];
    };
    bool read = false;
    EXPECT_NEAR(playBack(stream, &read), 0.1f * 0.25f / peak, 1e-6f);
    EXPECT_TRUE(read);
    // The record's data ends with the state's length and text; without them it is the older form.
    const size_t textAt = all.find("<urn:koravant:plugin-state>");
    ASSERT_NE(textAt, std::string::npos);
    uint32_t textLen = 0;
    std::memcpy(&textLen, stream.data() + textAt - 4, 4);
    ASSERT_EQ(textAt + textLen + 16, stream.size());
    auto withData = [&](size_t keep, int64_t sizeChange) {
        std::vector<uint8_t> s(stream.begin(), stream.begin() + std::ptrdiff_t(keep));
        s.insert(s.end(), stream.end() - 16, stream.end());
        // The record's length (after the class id) and data size (after placement and state).
        uint32_t length = 0;
        uint64_t dataSize = 0;
        std::memcpy(&length, s.data() + 48, 4);
        std::memcpy(&dataSize, s.data() + 52 + 44 + 4, 8);
        const int64_t cut = int64_t(keep) - int64_t(stream.size() - 16) + sizeChange;
        length = uint32_t(int64_t(length) + cut);
        dataSize = uint64_t(int64_t(dataSize) + cut);
        std::memcpy(s.data() + 48, &length, 4);
        std::memcpy(s.data() + 52 + 44 + 4, &dataSize, 8);
        return s;
    };
    EXPECT_FLOAT_EQ(playBack(withData(textAt - 4, 0), &read), 0.1f);  // "learn" is off: gain 1
    EXPECT_TRUE(read);
    std::vector<uint8_t> longer = stream;
    uint32_t more = textLen + 1;
    std::memcpy(longer.data() + textAt - 4, &more, 4);
    playBack(longer, &read);
    EXPECT_FALSE(read);
    // Another plug-in's state in the text: the node keeps its own.
    std::string other = all;
    const size_t uriAt = other.find("<urn:koravant:fixture:kvstate>", textAt);
    ASSERT_NE(uriAt, std::string::npos);
    other.replace(uriAt, 30, "<urn:koravant:fixture:kvstatf>");
    EXPECT_FLOAT_EQ(playBack(std::vector<uint8_t>(other.begin(), other.end()), &read), 0.1f);
    EXPECT_TRUE(read);
    FreeFilterGraph(CopyFilterGraph(&graph));
    ReleaseGraphNode(graph.nodes[0]);
}

// Installed plug-ins with a state of their own (event ports, the URID map and options served):
// made, run a block, stored and read back into fresh instances that save the same state.
TEST(ChainStream, InstalledPluginsStatesComeBackTheSame) {
    kortest::UseInstalledLv2Plugins();
    int32_t tried = 0;
    for (const char* uri : {"http://gareus.org/oss/lv2/fil4#stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo",
                            "http://gareus.org/oss/lv2/dpl#stereo"}) {
        const plat::lv2::PluginInfo* info = plat::lv2::FindPlugin(uri);
        if (!info) continue;
        ++tried;
        EXPECT_TRUE(info->hasState) << uri;
        FilterGraph graph;
        graph.nodes[graph.count++] = CreateGraphNode(*info, 44100);
        ASSERT_NE(graph.nodes[0], nullptr) << uri;
        std::vector<float> buf(2 * 256, 0.25f);
        ProcessFilterGraphFloat(&graph, buf.data(), 256, 2);
        const std::string state = plat::lv2::SaveState(graph.nodes[0]->instances[0]);
        EXPECT_FALSE(state.empty()) << uri;
        const std::vector<uint8_t> stream = WriteChainStream(&graph);
        FilterGraph* back = nullptr;
        std::string missing;
        ASSERT_TRUE(ReadChainStream(stream.data(), stream.size(), 44100, &back, &missing)) << uri;
        ASSERT_TRUE(back && back->count == 1) << uri;
        EXPECT_EQ(plat::lv2::SaveState(back->nodes[0]->instances[0]), state) << uri;
        EXPECT_EQ(WriteChainStream(back), stream) << uri;
        FreeFilterGraph(back);
        ReleaseGraphNode(graph.nodes[0]);
    }
    if (tried == 0) GTEST_SKIP() << "none of the plug-ins is installed";
}

}  // namespace

// An LV2 instrument's "vsti" record (installed mda DX10): written twice the same, read back with
// its control value; every shorter piece and each broken length, version or URI is refused.
TEST(Lv2InstrumentRecord, ComesBackWithItsValuesAndBrokenRecordsAreRefused) {
    kortest::UseInstalledLv2Plugins();
    const auto& list = plat::lv2::Instruments();
    const auto dx = std::find_if(list.begin(), list.end(),
                                 [](const plat::lv2::PluginInfo& i) { return i.uri == "http://drobilla.net/plugins/mda/DX10"; });
    ASSERT_NE(dx, list.end()) << "mda-lv2 is installed by scripts/setup-deps.sh";
    VSTPlugin* p = CreateLv2Instrument(int32_t(dx - list.begin()));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->LoadFlags() & kVstInstrument);
    ASSERT_TRUE(p->SetParameter(1, 0.3f));
    const std::vector<uint8_t> record = SaveLv2InstrumentRecord(p);
    ASSERT_TRUE(IsLv2InstrumentRecord(record.data(), record.size()));
    VSTPlugin* back = LoadLv2InstrumentFromRecord(record.data(), record.size());
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->GetParameter(1), 0.3f);
    EXPECT_EQ(SaveLv2InstrumentRecord(back), record);
    delete back;
    delete p;
    for (size_t n = 0; n < record.size(); ++n) EXPECT_EQ(LoadLv2InstrumentFromRecord(record.data(), n), nullptr) << n;
    uint32_t uriBytes;
    std::memcpy(&uriBytes, record.data() + 12, 4);
    const size_t count = 16 + uriBytes, state = count + 4 + 8 * size_t(dx->controls.size());
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    for (const Case& c : {Case{"version", 4, 2}, Case{"URI length", 12, 0x7FFFFFFF}, Case{"value count", count, 0x10000000},
                          Case{"state length", state, 0x7FFFFFF0}, Case{"URI", 16 + uriBytes - 4, 0x58585858}}) {
        std::vector<uint8_t> broken = record;
        std::memcpy(broken.data() + c.at, &c.value, 4);
        EXPECT_EQ(LoadLv2InstrumentFromRecord(broken.data(), broken.size()), nullptr) << c.what;
    }
    const uint8_t vst[4] = {'k', 'v', 's', 0};
    EXPECT_FALSE(IsLv2InstrumentRecord(vst, 4));
}

// An instrument of two MIDI inputs and a CV input (the fixture bundle's kvkeys) is listed and
// runs: the events reach both inputs (each sounds its side) and the CV input holds 0.
TEST(Lv2InstrumentInputs, EveryMidiInputHearsTheEventsAndTheCvInputIsServed) {
    const plat::lv2::PluginInfo* keys = plat::lv2::FindInstrument("urn:koravant:fixture:kvkeys");
    ASSERT_NE(keys, nullptr) << "LV2_PATH does not name the fixture bundle";
    EXPECT_EQ(keys->midiPorts, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(keys->cvPorts, std::vector<uint32_t>{2});
    ASSERT_EQ(keys->outputs, (std::vector<uint32_t>{3, 4}));
    plat::lv2::Instance* x = plat::lv2::Instantiate(*keys, 44100);
    ASSERT_NE(x, nullptr);
    plat::lv2::Activate(x);
    std::vector<float> left(64, -1.f), right(64, -1.f);
    plat::lv2::ConnectPort(x, 3, left.data());
    plat::lv2::ConnectPort(x, 4, right.data());
    const plat::lv2::MidiEvent events[] = {{10, 3, {0x90, 60, 64}}, {40, 3, {0x80, 60, 0}}};
    plat::lv2::RunWithMidi(x, 64, events, 2);
    for (size_t i = 0; i < 64; ++i) {
        const float expected = i >= 10 && i < 40 ? 0.5f : 0.f;
        ASSERT_EQ(left[i], expected) << i;
        ASSERT_EQ(right[i], expected) << "the second input, frame " << i;
    }
    plat::lv2::FreeInstance(x);
}

// A plug-in that needs the host's worker (the fixture bundle's kvwork) is listed and gets its
// answers: a note-on's request is done off the run and its answer handed back at the end of a
// run, heard from the run after that. The worker may finish before the end of the note's own run
// (then the next run hears it) or after it: a run hears the answer whole or not at all.
TEST(Lv2InstrumentInputs, AWorkerRequestIsDoneAndItsAnswerReachesThePlugin) {
    const plat::lv2::PluginInfo* work = plat::lv2::FindInstrument("urn:koravant:fixture:kvwork");
    ASSERT_NE(work, nullptr) << "the worker is served";
    plat::lv2::Instance* x = plat::lv2::Instantiate(*work, 44100);
    ASSERT_NE(x, nullptr);
    plat::lv2::Activate(x);
    std::vector<float> left(32), right(32);
    plat::lv2::ConnectPort(x, 1, left.data());
    plat::lv2::ConnectPort(x, 2, right.data());
    const plat::lv2::MidiEvent note{0, 3, {0x90, 60, 96}};
    plat::lv2::RunWithMidi(x, 32, &note, 1);
    EXPECT_EQ(left[0], 0.f);
    ASSERT_TRUE(plat::lv2::WaitForWork(x, 10000));
    plat::lv2::Run(x, 32);
    const float heard = left[0];
    EXPECT_TRUE(heard == 0.f || heard == 0.75f) << heard;
    for (size_t i = 0; i < 32; ++i) ASSERT_EQ(left[i], heard) << "an answer reaches a run whole, frame " << i;
    plat::lv2::Run(x, 32);
    for (size_t i = 0; i < 32; ++i) {
        ASSERT_EQ(left[i], 0.75f) << i;
        ASSERT_EQ(right[i], 0.75f) << i;
    }
    plat::lv2::FreeInstance(x);
}
