// The settings file: defaults from an empty file, round trips, forced bits, line breaks,
// corrections and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings/Settings.h"
#include "controls/services/DeviceUiService.h"
#include "core/FileNames.h"
#include "core/services/SettingsService.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "AppTestEnv.h"
#include "support/Unprivileged.h"
#include "engine/playback/PlayCache.h"

using apptest::AppFixture;
using apptest::ReadAll;
using apptest::WriteAll;

namespace {

// Runs the settings through start and exit against the fixture's ini file and checks both the
// record in memory and the text left on disk. Start fills Settings with defaults for this fixed
// screen, then lays the file over them; Exit writes back what differs from the values found at
// Start, plus some keys that are written regardless. Tests therefore prepare the file before
// Start, or change Settings between Start and Exit. Settings is a global, so a test sets it up
// afresh before relying on it. The last two tests call the reading and writing primitives
// directly, without a start.
ScreenFacts Screen() {
    ScreenFacts s;
    s.width = 1920;
    s.height = 1080;
    s.fullWidth = 1900;
    s.fullHeight = 1000;
    s.desktopRight = 1920;
    return s;
}

// The device counts are file variables because Outs and Ins are plain functions with no access to
// the fixture. A test sets g_outs before Start, since the defaults and the limits on device
// numbers are worked out there.
int32_t g_outs = 2;
int32_t g_ins = 1;
int32_t Outs() { return g_outs; }
int32_t Ins() { return g_ins; }

class SettingsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        g_outs = 2;
        g_ins = 1;
        svc::devicesui::Patch().WaveOutDevices = Outs;
        svc::devicesui::Patch().WaveInDevices = Ins;
    }
    // Plays one program start and may be called again to play a restart. The defaults go in first,
    // because a key missing from the file keeps them; saved_ is copied only after the font is
    // read, so that Exit compares against what the file gave.
    void Start() {
        InitSettingsDefaults(&Settings, Screen(), g_outs);
        font_ = LOGFONT{};
        ReadProgramSettings(app_, "Font", &font_);
        saved_ = font_;
    }
    // Plays the program's exit. The font is compared with saved_ key by key, so a font key that
    // did not change since Start is not written.
    void Exit() { WriteProgramSettings(app_, "Font", &font_, &saved_); }
    // Reads the file directly, past Settings, so it shows what is really stored. The marker text
    // stands for a missing key, which an empty result could not tell from a key with an empty
    // value.
    std::string Get(const char* section, const char* key) {
        char buf[300];
        plat::IniGetString(ini_.c_str(), section, key, "<none>", buf, sizeof buf);
        return buf;
    }
    LOGFONT font_{};
    LOGFONT saved_{};
};

TEST_F(SettingsTest, EveryKeyReadsItsDefaultFromAnEmptyFile) {
    // With nothing in the file, each value below must come from the defaults, including those
    // worked out from the screen, the data folder, the output count and the machine's memory.
    WriteAll(ini_, "");
    Start();
    const ProgramSettings& s = Settings;
    const std::string data = dir_ + "data/";
    const std::string audio = data + "Audio/";
    const std::string temp = plat::TempFolder();
    struct Row {
        const char* name;
        bool ok;
        std::string got;
    };
// Both sides are compared as double, so one macro serves ints, bytes and floats; a double holds
// each 32-bit int and float exactly. The field name goes into the row so that a failure says which
// setting it was.
#define N(field, value) Row{#field, double(s.field) == double(value), std::to_string(double(s.field))}
#define S(field, value) Row{#field, std::string(s.field) == std::string(value), std::string(s.field)}
    // Window positions come from Screen: TimeWindowLeft is 1920 - 220 = 1700 from the screen
    // width, TransportWindowTop 1000 - 135 = 865 from the full height. Flags carries the forced
    // bits 0x980 on top of its default, giving 0x2410AD83.
    const std::vector<Row> rows = {
        N(RemoveDCThreshold, -90.0),
        N(RemoveDCStereoSeparate, 1),
        N(TimeWindowLeft, 1920 - 220),
        N(TimeWindowTop, 22),
        N(TimeWindowRight, 1920 - 10),
        N(TimeWindowBottom, 86),
        N(TransportWindowLeft, 1900 - 375),
        N(TransportWindowTop, 1000 - 135),
        N(TransportWindowRight, 1900),
        N(TransportWindowBottom, 1000),
        N(MixerWindowLeft, 10),
        N(MixerWindowTop, 10),
        N(MixerWindowRight, 650),
        N(MixerWindowBottom, 490),
        N(SmallMixerWindowLeft, 10),
        N(SmallMixerWindowTop, 10),
        N(SmallMixerWindowRight, 650),
        N(SmallMixerWindowBottom, 490),
        N(VerticalViewSplit, 50),
        N(ScrubbingMode, 3),
        N(ScrubbingSpeed, 0.125),
        N(FadeStartFaktor, 100),
        N(FadeEndFaktor, 100),
        N(MixStartFaktor, 0),
        N(MixEndFaktor, 0),
        N(NormFaktor, 100.0),
        N(NormFaktorHotKey, 100.0),
        N(ResaFaktor, 1.0),
        N(ResaAlgorithmus, 1),
        N(V8OnCardD, 0),
        N(ResaDelta, 0),
        N(HallAnteil, 80),
        N(HallDecay, 100),
        N(HallRaum, 100),
        N(EchoDelay, 300),
        N(EchoDecay, 80),
        N(LowPassCenter, 4000),
        N(HighPassCenter, 1000),
        N(BandPassCenter, 2000),
        N(BandPassWidth, 1000),
        N(PassSelect, 0),
        N(ObjectDef1, 0x5063653),
        N(ObjectDef2, 0x81012),
        N(DrawModeDef2_1, 6),
        N(DrawModeDef2_2, 2),
        N(MoveThresholdMillis1, 200),
        N(MoveThresholdMillis2, 200),
        N(MouseModeOld, 0),
        N(MouseMode, 6),
        N(MaxBlockNumber, 15),
        N(PreViewTime, 4),
        N(AddSamplesForRemoveUnused, 22050),
        N(MilliSecondsAfterObject, 5000),
        N(AlgorithmixDescratcherLatency, 14336),
        N(RoomSim_DefaultLatencyParameter, 0),
        N(RoomSim_DefaultQualityParameter, 0),
        N(Resampling_HighQualityFlags, 5),
        N(AutoSaveTime, 10),
        N(AutoSaveChanges, 0),
        N(RamBuffer, 4000),
        N(TestBuffer, 4000),
        N(StudioBuffer, 8000),
        N(RecordTransferBuffer, 16384),
        N(RealTimeBufferSize, 8000),
        N(BufferNumber, 4),
        N(RecordBufferNumber, 2),
        N(RecordWhilePlayOffset, 0),
        N(RecordLengthTime, 3600000),
        N(RecordStartTime, 43200),
        N(UndoLevels, 10),
        N(PhysicalUndoLevels, 10),
        N(UndoFlags, 3),
        N(UndoFunctionFlags, -1),
        N(Flags2, 8),
        N(Flags3, 2),
        N(Flags4, 0x40000),
        N(Flags5, 0),
        N(Flags6, 0),
        N(NoMuteSoloFades, 0),
        N(ObjectMode, 1),
        N(Flags, 0x2410AC03 | 0x980),
        N(CrossFadePrefStep1, 1),
        N(CrossFadePrefStep2, 10),
        N(CrossFadePrefStep3, 100),
        N(CrossFadePrefHZoom, 30),
        N(CrossFadePrefAbsHZoom, 10),
        N(CrossFadePrefHMinZoom, 5),
        N(CrossFadePrefHMaxZoom, 70),
        N(CrossFadePrefMoveMode, 0),
        N(CrossFadePrefRippleMode, 2),
        N(CrossFadePrefFlags, 13),
        N(SourceDestTrackNumber, 1),
        N(ObjectEditorID, 0),
        N(TrackinfoDlgMode, 0),
        N(StatusStoreFlags, 0xF000),
        N(ZoomStatusStoreFlags, 0x1000),
        N(VisualizerFlags, 35),
        N(VisualizerTimeOutMuteSendingMillis, 1000),
        N(VisualizerTimeForReturnMillis, 1000),
        N(VisualizerRefreshTimeMillis, 100),
        N(VisualizerRefreshTimeMillis2, 500),
        N(ObjectReplaceFlags, 64),
        N(NewVipFlags, 0x14084),
        N(NewVipSampleRateNumber, 2),
        N(CDPauseInSamples, 88200),
        N(CDAutoTimeOffset, 0),
        N(CDImportDriveIndex, 0),
        N(StartPauseSamples, 88200),
        N(PreRollMillis, 2000),
        N(VideoHeight, 50),
        N(VisualisationEnabled, 1),
        N(TransportFlags, 0),
        N(ToolsFlags, 1),
        N(Spurenzahl, 2),
        N(VariableSpurenAnzahl, 16),
        N(NewVipLengthNumber, 0),
        N(DefaultVIPLength, 74),
        N(NewGridType, 2),
        S(ImportDirectory, audio),
        N(ImportFileOffset, 44),
        S(TimeWindowFontName, "Arial"),
        S(OpenWaveDirectory, audio),
        S(HDDirectory, audio),
        S(AltHDDirectory, audio),
        S(VipDirectory, audio),
        S(FTPDirectory, audio + "FTP/"),
        S(RamDirectory, data + "RAP/"),
        S(AltRamDirectory, data + "RAP/"),
        S(NewVIPBaseDirectory, audio),
        S(TempFilePath, temp),
        S(VSTPluginsDirectory, "./VstPlugins"),
        S(ProjectFilesDirectory, data + "Audio/Project Files/"),
        S(SessionDirectory, data + "tutorial/"),
        S(RecordDirectory, audio),
        S(BouncingDirectory, audio),
        S(MidiProjectName, ""),
        S(MidiDirectoryName, ""),
        S(OutputProjectName, "MixInFile.wav"),
        S(OutputDirectoryName, ""),
        S(ExternalProgramName1, "/"),
        S(ExternalProgramName2, "/"),
        S(MP3EncoderPath, ""),
        S(CDAudioFileName, ""),
        S(VIPSkin, ""),
        S(MixerSkin, ""),
        S(TransportSkin, ""),
        N(RecordDevice, 0),
        N(PlayDevice, 0),
        N(AuxDevice1, 0),
        N(AuxDevice2, 0),
        N(NoWDMOpen, 0),
        N(NoWaveFormatQuery, 0),
        S(AsioDriverName, ""),
        N(AsioMaxInputChannels, 8),
        N(AsioMaxOutputChannels, 8),
        N(NoZLMInit, 0),
        N(SurLRFrontDevice, 0),
        N(SurLRBackDevice, 1),
        N(SurBassCenterDevice, 1),
        S(AC3EncoderPath, ""),
        N(ControlPanel_MidiIn, 0),
        N(ControlPanel_MidiOut, 0),
        N(ControlPanel_MidiIn_XT, 0),
        N(ControlPanel_MidiOut_XT, 0),
        N(ControlPanel_MidiIn_C4, 0),
        N(ControlPanel_MidiOut_C4, 0),
        S(ControlPanel_SetupName, ""),
        N(ControlPanel_Flags, 0),
        N(GlobalMidiRecordDevice, 0),
        N(GlobalMidiPlayDevice, 0),
        N(MidiDisable, 1),
        N(WaveMidiSynchOn, 1),
        N(WaveMidiSynchVelocity, 50),
        N(MidiRecordOffset, 0),
        N(MetronomDeviceID, 0),
        N(MetronomChannel, 9),
        N(MetronomNote1, 37),
        N(MetronomNote2, 37),
        N(MetronomVelocity1, 127),
        N(MetronomVelocity2, 64),
        N(MidiInDevice, 0),
        N(MidiOutDevice, 0),
        N(HD, 0),
        N(RecordSampleRate, 44100),
        N(Mono, 2),
        N(Record8Bit, 0),
        N(ReadDATMarker, 0),
        N(DitherBits, 0.5),
        N(DitherFlags, 3),
        N(SyncFX, 0.0),
        N(SyncFX2, 0.0),
        N(SyncSMPTEOffset, 0),
        N(SyncSMPTEOffsetCorrection, 0),
        N(SyncOutBPM, 0),
        N(SyncPreRollFrames, 0),
        N(SyncBPM, 0),
        N(SyncSMPTEType, 4),
        N(SyncMidiIn, 0),
        N(SyncMidiOut, 0),
        N(SyncSMPTEIn, 0),
        N(SyncSMPTEOut, 0),
        N(SyncMediaIn, 0),
        N(SyncFlags, 0),
        // The read-ahead cache's sizes follow the machine's memory (never off above 8 tracks
        // where there is memory for them).
        N(CacheMem8Tracks, DefaultCacheSizeIndex(0)),
        N(CacheMem16Tracks, DefaultCacheSizeIndex(1)),
        N(CacheMem32Tracks, DefaultCacheSizeIndex(2)),
        N(CacheMem64Tracks, DefaultCacheSizeIndex(3)),
        N(CacheReadPageValue, 80),
        N(VIPTracksForBufferUse, 0),
        S(BroadcastDescription, ""),
        S(BroadcastOriginator, ""),
        S(BroadcastOriginatorReference, ""),
        S(BroadcastUMID, ""),
        N(ZoomSetup1, 0.5),
        N(ZoomSetup2, 1.0),
        N(ZoomSetup3, 2.0),
        N(ZoomSetup4, 5.0),
        N(ZoomInOutPoint, 2.0),
        N(MMC_MIDI_InputDevice, -1),
        N(MMC_MIDI_OutputDevice, -1),
        N(MMC_UnitID, 127),
        N(MMC_InputID, 127),
        N(CDMarkerManager_FilterFlags, 0x1C00000),
        N(EffectCrossfadeLen, 200),
        N(ENABLE_CM, 1),
        N(StartQuant, 4),
        N(LengthQuant, 4),
        N(MidiDialogLeft, 0),
        N(MidiDialogTop, 0),
        N(MidiDialogRight, 1),
        N(MidiDialogBottom, 1),
        N(MidiEditorRadix, 6),
        N(QuantStrength, 1.0),
        N(QuantSwing, 0.5),
        N(QuantWindow, 1.0),
        N(QuantOffset, 0.0),
        N(DefOnVelocity, 64),
        N(DefOffRelease, 64),
        N(MidiEditorFlags, 0),
    };
#undef N
#undef S
    for (const Row& r : rows) EXPECT_TRUE(r.ok) << r.name << " = " << r.got;
    if (LargestCacheIndex() >= 7) { EXPECT_GT(s.CacheMem16Tracks, 0) << "the 16-track tier is not off"; }
    const int32_t wheel[10] = {1, 4, 2, 5, 0, 0, 0, 0, 0, 0};
    const int32_t moves[10] = {4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s.MouseWheelAction[i], wheel[i]) << i;
        EXPECT_EQ(s.ssb_ObjectMoveTimeInSamples[i], moves[i]) << i;
    }
    EXPECT_EQ(font_.lfHeight, 14);
    EXPECT_EQ(font_.lfWeight, 400);
    EXPECT_STREQ(font_.lfFaceName, "Arial");
    EXPECT_EQ(SettingsDerived.RunTimeFlags & kRunTimeEnableCm, kRunTimeEnableCm);
    EXPECT_EQ(SettingsDerived.CurrentDragMouseMode, 1);
    EXPECT_STREQ(SettingsDerived.NewWaveProjectName, "NEW1.HDP");
    EXPECT_STREQ(SettingsDerived.NewVipName, "NEW.VIP");
    EXPECT_EQ(s.CrossFade.CrossFadeTime, 35);
    EXPECT_EQ(s.CrossFade.CrossFadeOutTime, 35);
    EXPECT_EQ(s.CrossFadeDerived[0].CrossFadeTime, 70);
    // Analyzer windows: own slot sections, fixed defaults.
    EXPECT_EQ(s.Visu[0].OsciType, 255);
    EXPECT_EQ(s.Visu[0].OsciFlags, 27);
    EXPECT_EQ(s.Visu[1].OsciFlags, 26);
    EXPECT_EQ(s.Visu[10].OsciFlags, 27);
    // Slot 10 is placed from the right edge, 1920 - 100 = 1820, and slot 3 from the full height,
    // 1000 - 135 = 865. Screen has two different heights, so taking 1080 by mistake would show as
    // 945.
    EXPECT_EQ(s.Visu[10].Left, 1920 - 100);
    EXPECT_EQ(s.Visu[3].Top, 1000 - 135);
    EXPECT_EQ(s.Visu[0].OsciWaveColor, 0x00FF00);
    EXPECT_EQ(s.Visu[0].OsciPeakColor1, 0x00FFFF);  // its own "Colors_P1" default over "Colors_P0"
    EXPECT_EQ(s.Colors.ForeGround, 0x41B5F3);
    EXPECT_EQ(s.Colors.Grid, 0x202020);
    EXPECT_EQ(s.TimeDisplays.TimeDisplayRows[3], 1);
    EXPECT_EQ(s.TimeDisplays.TimeEditMap[1][2], 9);
    EXPECT_EQ(GetExtraSetting(5), 1);
    EXPECT_EQ(GetExtraSetting(11), 256);
    EXPECT_EQ(GetExtraSetting(3), 0);
    EXPECT_EQ(GetExtraSetting(15), 0);
    EXPECT_EQ(SetExtraSetting(3, 9), 0);
    EXPECT_EQ(ReadAll(ini_), "") << "reading writes nothing";
}

TEST_F(SettingsTest, SurroundDefaultsFollowTheOutputCount) {
    // The back pair wants device 1 and the bass and center pair device 2, each held to the last
    // output: one output gives 0 and 0, two give 1 and 1, three or more give 1 and 2.
    const struct { int32_t outs, back, bass; } cases[] = {{1, 0, 0}, {2, 1, 1}, {3, 1, 2}, {8, 1, 2}};
    for (const auto& c : cases) {
        g_outs = c.outs;
        Start();
        EXPECT_EQ(Settings.SurLRBackDevice, c.back) << c.outs;
        EXPECT_EQ(Settings.SurBassCenterDevice, c.bass) << c.outs;
    }
}

TEST_F(SettingsTest, QuittingAtOnceWritesOnlyTheAlwaysWrittenKeys) {
    Start();
    Exit();
    const std::string f = ReadAll(ini_);
    // These keys are written at exit though nothing changed. An empty driver name goes out as
    // None, which the next start reads back as empty.
    for (const char* key : {"RemoveDCThreshold=", "RemoveDCStereoSeparate=", "TempFilePath=", "AsioDriverName=None",
                            "ReadDATMarker=", "SyncMediaIn=", "CDMarkerManager_FilterFlags=", "ENABLE_CM=1",
                            "out63=", "flag00=0", "VSTAutoBufferSize=256", "DirectXStartBufferSize=125"})
        EXPECT_NE(f.find(key), std::string::npos) << key;
    // These still hold what Start gave them, so they must stay out of the file. The line break
    // before Flags= matters: without it the search would hit CDMarkerManager_FilterFlags=, which
    // is written.
    for (const char* key : {"UndoLevels=", "HallAnteil=", "\nFlags=", "MouseWheelAction0=", "ImportDirectory=", "Height=",
                            "DisableDoubleClickZoom=", "NoMuteSoloFades=", "MaxBlockNumber=", "TimeDisplayRows0="})
        EXPECT_EQ(f.find(key), std::string::npos) << key;
    EXPECT_EQ(Get("Factors_P1", "OsciType"), "255") << "analyzer windows are written in full";
}

TEST_F(SettingsTest, ChangedValuesOfEveryFormSurviveARoundTrip) {
    Start();
    Settings.HallAnteil = 55;                             // int
    Settings.UndoLevels = -7;                             // int written as text
    Settings.Flags5 = 0x12345;                            // int text
    Settings.ScrubbingSpeed = 0.25f;                      // double kept as float
    Settings.SyncFX = 1.5;                                // double
    Settings.NormFaktor = 87.5f;                          // float text
    Settings.MetronomVelocity2 = 99;                      // byte
    // A raw line break inside a value would end the ini line early, so this checks that it is
    // stored in another form and restored on reading.
    std::snprintf(Settings.ImportDirectory, kPathSize, "%s", "/x/\r\ny/");
    Settings.MouseWheelAction[7] = 3;
    Settings.ssb_ObjectMoveTimeInSamples[9] = 12;
    Settings.Colors.Envelopes = 0x123456;
    Settings.TimeDisplays.TimeEditMap[2][4] = 17;
    Settings.CrossFade.CrossFadeTime = 80;
    Settings.Visu[2].OsciRangeXEnd = 0.5f;
    font_.lfWeight = 700;
    std::snprintf(font_.lfFaceName, sizeof font_.lfFaceName, "%s", "DejaVu Sans");
    SetExtraSetting(13, 250);
    Exit();
    EXPECT_EQ(Get("Factors", "UndoLevels"), "-7");
    EXPECT_EQ(Get("Factors", "Flags5"), "74565");
    EXPECT_EQ(Get("Font", "Height"), "<none>") << "only changed font keys";

    // The second Start sets Settings back to the defaults before it reads, so the values below
    // have to come from the file and not from what the test left in memory.
    Start();
    EXPECT_EQ(Settings.HallAnteil, 55);
    EXPECT_EQ(Settings.UndoLevels, -7);
    EXPECT_EQ(Settings.Flags5, 0x12345);
    EXPECT_EQ(Settings.ScrubbingSpeed, 0.25f);
    EXPECT_EQ(Settings.SyncFX, 1.5);
    EXPECT_EQ(Settings.NormFaktor, 87.5f);
    EXPECT_EQ(Settings.MetronomVelocity2, 99);
    EXPECT_STREQ(Settings.ImportDirectory, "/x/\r\ny/");
    EXPECT_EQ(Settings.MouseWheelAction[7], 3);
    EXPECT_EQ(Settings.ssb_ObjectMoveTimeInSamples[9], 12);
    EXPECT_EQ(Settings.Colors.Envelopes, 0x123456);
    EXPECT_EQ(Settings.TimeDisplays.TimeEditMap[2][4], 17);
    EXPECT_EQ(Settings.CrossFade.CrossFadeTime, 80);
    EXPECT_EQ(Settings.CrossFade.CrossFadeOutTime, 35) << "a fade-out time unlike the fade-in time is kept";
    EXPECT_EQ(Settings.Visu[2].OsciRangeXEnd, 0.5f);
    EXPECT_EQ(font_.lfWeight, 700);
    EXPECT_STREQ(font_.lfFaceName, "DejaVu Sans");
    EXPECT_EQ(GetExtraSetting(13), 250);
}

TEST_F(SettingsTest, AHandEditIsKeptUnlessTheProgramChangedTheSameSetting) {
    Start();
    // Both edits are made behind the running program's back. Exit compares Settings with the
    // values from Start and not with the file: UndoLevels is still 10 in memory, so the 33 stays;
    // HallAnteil went from 80 to 12, so the 11 is replaced.
    plat::IniWriteString(ini_.c_str(), "Factors", "UndoLevels", "33");
    plat::IniWriteString(ini_.c_str(), "Factors", "HallAnteil", "11");
    Settings.HallAnteil = 12;
    Exit();
    EXPECT_EQ(Get("Factors", "UndoLevels"), "33");
    EXPECT_EQ(Get("Factors", "HallAnteil"), "12");
}

// Readers by section and key see what the program holds, not the file's old text, and what
// they write is what the exit keeps.
TEST_F(SettingsTest, ReadersByKeySeeTheProgramsValuesAndWritesReachTheRecord) {
    Start();
    Settings.UndoLevels = 7;
    EXPECT_EQ(GetSettingInt("Factors", "UndoLevels", -1), 7);
    // The write by key has to change the field in Settings itself. Otherwise Exit would still find
    // 7 there and put it over the 9 in the file.
    svc::settings::IniWriteString("Factors", "UndoLevels", "9");
    EXPECT_EQ(Settings.UndoLevels, 9);
    EXPECT_EQ(GetSettingInt("Factors", "UndoLevels", -1), 9);
    EXPECT_EQ(GetSettingInt("Factors", "NoSuchKey", 5), 5);
    Exit();
    EXPECT_EQ(Get("Factors", "UndoLevels"), "9");
}

// The time-code offset keeps all 32 bits through the sync state, the exit and new projects.
TEST_F(SettingsTest, SyncOffsetKeepsItsThirtyTwoBits) {
    // 40000000 needs 26 bits, so a 16-bit or 24-bit step on the way would spoil it; the negative
    // value further down does the same for the sign.
    WriteAll(ini_, "[Sync]\nSyncSMPTEOffset=40000000\n");
    Start();
    EXPECT_EQ(SettingsDerived.SyncSMPTEOffset, 40000000);
    EXPECT_EQ(GetSettingInt("Sync", "SyncSMPTEOffset", 0), 40000000);
    // Only the copy in SettingsDerived is changed, and the file has to follow it, so Exit must
    // take the offset from there.
    SettingsDerived.SyncSMPTEOffset = -3600000;
    Exit();
    EXPECT_EQ(Get("Sync", "SyncSMPTEOffset"), "-3600000");
}

TEST_F(SettingsTest, ForcedBitsAndFlagRules) {
    // Flags4 starts as 16384 = 0x4000. NoWDMOpen takes that bit out and NoMuteSoloFades puts
    // 0x100000 in, which leaves exactly 0x100000. Flags starts at 0 and gains the forced bits
    // 0x980.
    WriteAll(ini_,
             "[Factors]\nFlags=0\nFlags2=1\nFlags3=2\nFlags4=16384\n[Setup]\nNoMuteSoloFades=1\nNoWDMOpen=1\n"
             "[Special]\nENABLE_CM=0\nNoWaveFormatQuery=0\n");
    Start();
    EXPECT_EQ(Settings.Flags, 0x980);
    EXPECT_EQ(Settings.ObjectMode, 0x40) << "Flags2 bit 1 makes 0x40 the default";
    EXPECT_EQ(SettingsDerived.InputMonitoringWanted, 1);
    EXPECT_EQ(Settings.Flags4, 0x100000) << "NoMuteSoloFades sets 0x100000, NoWDMOpen clears 0x4000";
    EXPECT_EQ(SettingsDerived.RunTimeFlags & kRunTimeEnableCm, 0u);
    EXPECT_EQ(SettingsDerived.NoWaveFormatQueryFlag, 1);
    Settings.ObjectMode = 1;
    Exit();
    EXPECT_EQ(Get("Special", "ENABLE_CM"), "0");
    EXPECT_EQ(Get("Factors", "Flags2"), "0") << "bit 1 follows ObjectMode";
    EXPECT_EQ(Get("Setup", "NoMuteSoloFades"), "1") << "never written, left as it was";
    // Memory holds 0x980 while the file says 0. The comparison at exit must not count the forced
    // bits, or a start and exit without changes would write 2432 into the user's file.
    EXPECT_EQ(Get("Factors", "Flags"), "0") << "the forced bits alone are no change";
}

// Flag words typed in hexadecimal ("0x" first) are their value in both integer forms; a set top
// bit is the sign, as the program holds it.
TEST_F(SettingsTest, HexadecimalValuesAreReadAsTheirNumber) {
    // UndoLevels=012 tells the readings apart: octal would make it 10, which is also the default,
    // and decimal makes it 12. ObjectDef2 has its sign before the 0x, giving -16.
    WriteAll(ini_,
             "[Factors]\nFlags=0x2410AC03\nNewVipFlags=0X14084\nFlags5=0xFFFFFFFF\nUndoLevels=012\n"
             "CDMarkerManager_FilterFlags=0x1c00000\n[Special]\nObjectDef1=0x5063653\nObjectDef2=-0x10\n");
    Start();
    EXPECT_EQ(Settings.Flags, 0x2410AC03 | 0x980);          // int text
    EXPECT_EQ(Settings.NewVipFlags, 0x14084);
    EXPECT_EQ(Settings.Flags5, -1);
    EXPECT_EQ(Settings.UndoLevels, 12) << "a leading 0 is still decimal";
    EXPECT_EQ(Settings.CDMarkerManager_FilterFlags, 0x1C00000);  // int
    EXPECT_EQ(Settings.ObjectDef1, 0x5063653);
    EXPECT_EQ(Settings.ObjectDef2, -16);
    Exit();
    EXPECT_EQ(Get("Factors", "NewVipFlags"), "0X14084") << "unchanged: the user's form stays";
}

TEST_F(SettingsTest, ValuesOutOfRangeAreCorrectedWhereTheRulesSaySo) {
    // Four outputs make 3 the highest device number, so PlayDevice=12 comes down to 3. There is
    // one input, so RecordDevice=5 ends at 0.
    g_outs = 4;
    WriteAll(ini_,
             "[Special]\nPlayDevice=12\nRecordDevice=5\nAsioDriverName=None\n"
             "[Factors]\nTimeDisplayRows0=9\nTimeDisplayRows1=-3\nTimeEditMap0=1,23,2,3,4\nTimeEditMap1=5,6,7,8\n"
             "[Ranges_P1]\nOsciRangeXEnd=1.5\nOsciRangeXStart=-0.2\n"
             "[Paths]\nTempFilePath=/no/such/folder/\n[Sync]\nSyncMidiIn=3\n");
    Start();
    EXPECT_EQ(Settings.PlayDevice, 3);
    EXPECT_EQ(Settings.RecordDevice, 0);
    EXPECT_STREQ(Settings.AsioDriverName, "");
    EXPECT_EQ(Settings.TimeDisplays.TimeDisplayRows[0], 5);
    EXPECT_EQ(Settings.TimeDisplays.TimeDisplayRows[1], 0);
    // A number out of range is replaced without losing the rest of its line: 23 becomes 0 while
    // the 2 after it keeps its place. Row 1 has too few numbers and keeps its default, which
    // starts with 4.
    EXPECT_EQ(Settings.TimeDisplays.TimeEditMap[0][1], 0);
    EXPECT_EQ(Settings.TimeDisplays.TimeEditMap[0][2], 2);
    EXPECT_EQ(Settings.TimeDisplays.TimeEditMap[1][0], 4) << "a line of four numbers is ignored";
    // Range ends are held between 0 and 1, so 1.5 becomes 1 and -0.2 becomes 0. Slot sections
    // count from 1: Ranges_P1 feeds Visu[0].
    EXPECT_EQ(Settings.Visu[0].OsciRangeXEnd, 1.0f);
    EXPECT_EQ(Settings.Visu[0].OsciRangeXStart, 0.0f);
    EXPECT_STREQ(Settings.TempFilePath, plat::TempFolder().c_str());
    EXPECT_EQ(Settings.SyncMidiIn, 0);
    Exit();
    EXPECT_EQ(Get("Special", "AsioDriverName"), "None");
    // TempFilePath is written at exit even when unchanged, so its corrected folder reaches the
    // file, unlike the corrected PlayDevice.
    EXPECT_EQ(Get("Paths", "TempFilePath"), plat::TempFolder());
    EXPECT_EQ(Get("Special", "PlayDevice"), "12") << "a correction alone is no change";
}

TEST_F(SettingsTest, FontHeightZeroLeavesTheRestOfTheFont) {
    // A height of 0 stops the reading of the font. Weight=900 and Courier are passed over, and the
    // fields keep the zeros that Start put in font_ before reading.
    WriteAll(ini_, "[Font]\nHeight=0\nWeight=900\nFontName=Courier\n");
    Start();
    EXPECT_EQ(font_.lfHeight, 0);
    EXPECT_EQ(font_.lfWeight, 0);
    EXPECT_STREQ(font_.lfFaceName, "");
}

TEST_F(SettingsTest, DamagedFileGivesDefaultsAndStaysUntouchedUntilExit) {
    std::string junk = "\x01\x02[Fac\xff\xfe\ntors\x00\x00=====\n[Factors\nHallAnteil\n[]\n=5\n";
    // The section header after the long line is well formed, but its two values are not usable:
    // abc is no number and Flags5 is empty, so both settings take their defaults, 10 and 0.
    junk += std::string(5000, 'x') + "\n[Factors]\nUndoLevels=abc\nFlags5=\n";
    junk.push_back('\0');
    WriteAll(ini_, junk);
    Start();
    EXPECT_EQ(Settings.HallAnteil, 80);
    EXPECT_EQ(Settings.UndoLevels, 10) << "not a number: the default";
    EXPECT_EQ(Settings.Flags5, 0);
    EXPECT_EQ(ReadAll(ini_), junk) << "reading never rewrites the file";
}

// The user's own file in the user's own folder, made unreadable.
TEST_F(SettingsTest, UnreadableFileIsNotReplaced) {
    WriteAll(ini_, "[Factors]\nHallAnteil=5\n");
    // File permissions do not stop root, so the file is handed to an ordinary user and the program
    // part runs as that user. The folder goes along too: as its owner the user could put a new
    // file in place of the old one, which is the very thing Exit must not do.
    ASSERT_TRUE(kortest::GiveToUnprivileged(dir_));
    ASSERT_TRUE(kortest::GiveToUnprivileged(ini_));
    chmod(ini_.c_str(), 0);
    kortest::RunUnprivileged([&] {
        Start();
        // The file cannot be read, so the default 80 shows up instead of the stored 5. With 6 set
        // as well, Exit has a real change to write and must still leave the file alone.
        EXPECT_EQ(Settings.HallAnteil, 80);
        Settings.HallAnteil = 6;
        Exit();
    });
    chmod(ini_.c_str(), 0600);
    EXPECT_EQ(ReadAll(ini_), "[Factors]\nHallAnteil=5\n");
}

TEST_F(SettingsTest, ReadOnlyFileIsMadeWritableAtExit) {
    Start();
    Exit();
    plat::SetFileAttributes(ini_.c_str(), plat::kAttrReadOnly);
    Settings.HallAnteil = 44;
    // A second exit with no new Start between: 44 still differs from the starting value 80, so it
    // has to be written, and Exit must lift the read-only mark to do so.
    Exit();
    EXPECT_EQ(Get("Factors", "HallAnteil"), "44");
}

TEST_F(SettingsTest, LineBreaksTravelAsBit7Pairs) {
    // Setting bit 7 turns 0x0D into 0x8D and 0x0A into 0x8A, so the value stays on one ini line.
    ASSERT_TRUE(app_->IniWriteString("Paths", "Two", "a\r\nb"));
    // The literal is split before the b because a hex escape takes in each hex digit that follows,
    // and b is one.
    EXPECT_NE(ReadAll(ini_).find("Two=a\x8D\x8A" "b\n"), std::string::npos);
    EXPECT_STREQ(app_->IniGetString("Paths", "Two", ""), "a\r\nb");
    // Only the two bytes side by side are turned back. A lone 0x8D or 0x8A may be an ordinary
    // character in an 8-bit text and must come through as it is.
    plat::IniWriteString(ini_.c_str(), "Paths", "Lone", "a\x8D" "b\x8A");
    EXPECT_STREQ(app_->IniGetString("Paths", "Lone", ""), "a\x8D" "b\x8A") << "no pair, no change";
    app_->IniWriteString("Paths", "Long", std::string(400, 'q').c_str());
    EXPECT_EQ(std::strlen(app_->IniGetString("Paths", "Long", "")), 259u);
    // A null value deletes the key, so the read after it falls back to the caller's default.
    app_->IniWriteString("Paths", "Two", nullptr);
    EXPECT_STREQ(app_->IniGetString("Paths", "Two", "gone"), "gone");
    app_->IniWriteIntEx("Factors", "Neg", -5, nullptr);
    EXPECT_EQ(app_->IniGetIntEx("Factors", "Neg", 0), -5);
    EXPECT_EQ(app_->IniGetIntEx("Factors", "Missing", -1), -1);
    char small[4];
    EXPECT_EQ(app_->IniGetText("Factors", "Neg", "", small, sizeof small), 2);
    EXPECT_STREQ(small, "-5");
    app_->IniWriteDouble("Factors", "D", -2.5);
    EXPECT_EQ(app_->IniGetDouble("Factors", "D", 0), -2.5);
}

TEST_F(SettingsTest, OtherFilesGoThroughTheSamePrimitives) {
    // With a file name given, the same calls work on that file, and line breaks are coded there
    // too. The check that ini_ does not exist shows that nothing went into the program's own file.
    const std::string other = dir_ + "preset.ini";
    app_->IniWriteStringEx("Colors", "Name", "x\r\ny", other.c_str());
    EXPECT_STREQ(app_->IniGetString("Colors", "Name", "", other.c_str()), "x\r\ny");
    EXPECT_FALSE(plat::FileExists(ini_.c_str()));
    InitSettingsDefaults(&Settings, Screen(), 2);
    Settings.Colors.Grid = 0x111111;
    WriteProgramColors(app_, &Settings, nullptr, other.c_str());
    // Clearing Grid between writing and reading makes sure that 0x111111 comes out of the file and
    // is not just left over in memory.
    Settings.Colors.Grid = 0;
    ReadProgramColors(app_, &Settings, other.c_str());
    EXPECT_EQ(Settings.Colors.Grid, 0x111111);
    CrossFadeRecord cf{};
    cf.CrossFadeTime = 9;
    // Slot number 3 becomes the section CrossFade03, with two digits, and must be the same for
    // writing and reading. The record read into starts zeroed, so its 9 comes from the file.
    WriteCrossFade(app_, &cf, other.c_str(), nullptr, 3);
    CrossFadeRecord back{};
    ReadCrossFade(app_, &back, other.c_str(), &Settings, 3);
    EXPECT_EQ(back.CrossFadeTime, 9);
    EXPECT_NE(ReadAll(other).find("[CrossFade03]"), std::string::npos);
}

}  // namespace
