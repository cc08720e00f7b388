// The private settings file: every key with its default, read once at start and written back
// at exit where it changed.
#include "app/settings/Settings.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings/App.h"
#include "core/GlobalInfo.h"
#include "controls/RecentFolders.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/AppService.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/SkinService.h"
#include "controls/services/TransportUiService.h"
#include "controls/services/UndoUiService.h"
#include "controls/services/WorkspaceService.h"
#include "core/ResourceStrings.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "engine/playback/PlayCache.h"

// Keeps the program's settings in one plain record and moves them between that record and the INI
// file by walking a table of keys, each tied to a field by offset and size. InitSettingsDefaults
// must run first, because reading uses the values already in the record as defaults for missing
// keys. ReadProgramSettings then goes through the table in order, runs the side effects of special
// rows in between and ends by copying the record to a snapshot. At exit WriteProgramSettings
// gathers the live state back into the record and writes mainly what differs from the snapshot. A
// small second table holds extra settings outside the record.
ProgramSettings Settings;
// Copied from Settings at the very end of reading, after device numbers were capped and flag bits
// adjusted. Such corrections therefore do not count as changes: PlayDevice 5 capped to 1 is 1 in
// both records, and the file keeps its 5 until the setting changes during the run.
ProgramSettings SettingsSnapshot;
// Values worked out from the settings while they are read. The sync members travel both ways:
// SyncStateFromSettings fills them on reading, SettingsFromSyncState takes them back before
// writing, so during the run they are the ones that count at exit.
SettingsState SettingsDerived;

namespace {

// Bounds of [Special] "MaxBlockNumber" (pages of 64 KB: 1 GB at most).
constexpr int32_t kMaxCachePages = 16384;
// Used for Global->sb_MaxPages when the file's number lies outside 2 to 16384: 1 or 20000 both
// give 15. It is separate from the table's built-in "8", which is what the record holds before the
// file is read.
constexpr int32_t kDefaultCachePages = 15;

// Chooses the reader and writer of a row. kInt and kByte go through IniGetInt, kIntText and
// kIntAsText through IniGetIntEx and are handled alike, kDouble and kFloatText are both written
// with six decimals. The width in memory comes from Key::size, not from the form.
enum Form : uint8_t { kInt, kIntText, kIntAsText, kDouble, kFloatText, kString, kByte };
// Bits of Key::flags. kNotWritten is tested first in WriteProgramSettings, so it would win over
// kAlways if a row had both.
enum : uint8_t {
    kAlways = 0x1,      // written at every exit
    kNotWritten = 0x2,  // only read
    kOwnDefault = 0x4,  // the reader's default is def, not the current value
};
// Steps with side effects, at their place in the reading order.
enum Special : uint8_t {
    // Zero means an ordinary row that ReadKey handles alone. A new value needs a case in
    // ReadProgramSettings, whose switch has no default, or its row is not read at all; the writing
    // switch needs one only if the row is not written in the ordinary way. LiveSettingInt and
    // KeepLiveSetting refuse rows with a special step.
    kSpNone,
    kSpMouseMode, kSpMaxBlock, kSpFlags2, kSpFlags3, kSpNoMuteSolo, kSpObjectMode, kSpFlags,
    kSpMouseWheel, kSpMoveTimes, kSpPreRoll, kSpTempPath, kSpVstDir, kSpSkin, kSpCapIn, kSpCapOut,
    kSpNoWdm, kSpNoWaveFormatQuery, kSpAsioName, kSpNoZlm, kSpMidiDisable, kSpMidiOut, kSpEnableCm,
    kSpSyncFlags, kSpAfterBroadcast, kSpAfterAsioOut, kSpAfterVideoHeight, kSpAfterVisualisation,
    kSpRecentDirs,
    // The metronome's device defaults to the MIDI play device.
    kSpMetronomeDevice,
};

// One row ties a section and key to a field of ProgramSettings. Rows with a null key stand for a
// step alone: their offset and size are 0, so they must be skipped before FieldPtr, as
// InitSettingsDefaults and the writing loop do.
struct Key {
    const char* section;
    const char* key;
    Form form;
    uint16_t offset;
    uint16_t size;
    const char* def;      // built-in value (and the reader's default with kOwnDefault)
    // Both texts matter for rows such as "RamBuffer": a fresh record holds 8192, yet with
    // kOwnDefault a file without the key gives 4000. With null here, def serves as the built-in
    // value too.
    const char* builtin;  // built-in value where it differs from def
    uint8_t flags;
    uint8_t special;
};

// KF casts offset and size to uint16_t without a check of its own; in a record of 65536 bytes or
// more an offset could wrap and a row would then reach the wrong field.
static_assert(sizeof(ProgramSettings) < 65536, "field offsets are kept in 16 bits");
#define KF(field) uint16_t(offsetof(ProgramSettings, field)), uint16_t(sizeof(ProgramSettings::field))

// In reading order.
const Key kKeys[] = {
    {"Effects", "RemoveDCThreshold", kDouble, KF(RemoveDCThreshold), "-90.0", nullptr, kAlways, 0},
    {"Effects", "RemoveDCStereoSeparate", kByte, KF(RemoveDCStereoSeparate), "1", nullptr, kAlways, 0},
    {"Factors", "TimeWindowLeft", kInt, KF(TimeWindowLeft), "", nullptr, 0, 0},
    {"Factors", "TimeWindowTop", kInt, KF(TimeWindowTop), "22", nullptr, 0, 0},
    {"Factors", "TimeWindowRight", kInt, KF(TimeWindowRight), "", nullptr, 0, 0},
    {"Factors", "TimeWindowBottom", kInt, KF(TimeWindowBottom), "86", nullptr, 0, 0},
    {"Factors", "TransportWindowLeft", kInt, KF(TransportWindowLeft), "", nullptr, 0, 0},
    {"Factors", "TransportWindowTop", kInt, KF(TransportWindowTop), "", nullptr, 0, 0},
    {"Factors", "TransportWindowRight", kInt, KF(TransportWindowRight), "", nullptr, 0, 0},
    {"Factors", "TransportWindowBottom", kInt, KF(TransportWindowBottom), "", nullptr, 0, 0},
    {"Factors", "MixerWindowLeft", kInt, KF(MixerWindowLeft), "10", nullptr, 0, 0},
    {"Factors", "MixerWindowTop", kInt, KF(MixerWindowTop), "10", nullptr, 0, 0},
    {"Factors", "MixerWindowRight", kInt, KF(MixerWindowRight), "650", nullptr, 0, 0},
    {"Factors", "MixerWindowBottom", kInt, KF(MixerWindowBottom), "490", nullptr, 0, 0},
    {"Factors", "SmallMixerWindowLeft", kInt, KF(SmallMixerWindowLeft), "10", nullptr, 0, 0},
    {"Factors", "SmallMixerWindowTop", kInt, KF(SmallMixerWindowTop), "10", nullptr, 0, 0},
    {"Factors", "SmallMixerWindowRight", kInt, KF(SmallMixerWindowRight), "650", nullptr, 0, 0},
    {"Factors", "SmallMixerWindowBottom", kInt, KF(SmallMixerWindowBottom), "490", nullptr, 0, 0},
    {"Factors", "VerticalViewSplit", kInt, KF(VerticalViewSplit), "50", nullptr, 0, 0},
    {"Factors", "ScrubbingMode", kInt, KF(ScrubbingMode), "3", nullptr, 0, 0},
    {"Factors", "ScrubbingSpeed", kDouble, KF(ScrubbingSpeed), "0.125", nullptr, 0, 0},
    {"Factors", "FadeStartFaktor", kInt, KF(FadeStartFaktor), "100", nullptr, 0, 0},
    {"Factors", "FadeEndFaktor", kInt, KF(FadeEndFaktor), "100", nullptr, 0, 0},
    {"Factors", "MixStartFaktor", kInt, KF(MixStartFaktor), "0", nullptr, 0, 0},
    {"Factors", "MixEndFaktor", kInt, KF(MixEndFaktor), "0", nullptr, 0, 0},
    {"Factors", "NormFaktor", kFloatText, KF(NormFaktor), "100.0", nullptr, 0, 0},
    {"Factors", "NormFaktorHotKey", kFloatText, KF(NormFaktorHotKey), "100.0", nullptr, 0, 0},
    {"Factors", "ResaFaktor", kDouble, KF(ResaFaktor), "1.0", nullptr, 0, 0},
    {"Factors", "ResaAlgorithmus", kInt, KF(ResaAlgorithmus), "1", nullptr, 0, 0},
    {"Factors", "V8OnCardD", kInt, KF(V8OnCardD), "0", nullptr, 0, 0},
    {"Factors", "ResaDelta", kInt, KF(ResaDelta), "0", nullptr, 0, 0},
    {"Factors", "HallAnteil", kInt, KF(HallAnteil), "80", nullptr, 0, 0},
    {"Factors", "HallDecay", kInt, KF(HallDecay), "100", nullptr, 0, 0},
    {"Factors", "HallRaum", kInt, KF(HallRaum), "100", nullptr, 0, 0},
    {"Factors", "EchoDelay", kInt, KF(EchoDelay), "300", nullptr, 0, 0},
    {"Factors", "EchoDecay", kInt, KF(EchoDecay), "80", nullptr, 0, 0},
    {"Factors", "LowPassCenter", kInt, KF(LowPassCenter), "4000", nullptr, 0, 0},
    {"Factors", "HighPassCenter", kInt, KF(HighPassCenter), "1000", nullptr, 0, 0},
    {"Factors", "BandPassCenter", kInt, KF(BandPassCenter), "2000", nullptr, 0, 0},
    {"Factors", "BandPassWidth", kInt, KF(BandPassWidth), "1000", nullptr, 0, 0},
    {"Factors", "PassSelect", kInt, KF(PassSelect), "0", nullptr, 0, 0},
    {"Special", "ObjectDef1", kInt, KF(ObjectDef1), "0x5063653", nullptr, 0, 0},
    {"Special", "ObjectDef2", kInt, KF(ObjectDef2), "0x81012", nullptr, 0, 0},
    {"Special", "DrawModeDef2_1", kInt, KF(DrawModeDef2_1), "6", nullptr, 0, 0},
    {"Special", "DrawModeDef2_2", kInt, KF(DrawModeDef2_2), "2", nullptr, 0, 0},
    {"Special", "MoveThresholdMillis1", kInt, KF(MoveThresholdMillis1), "200", nullptr, 0, 0},
    {"Special", "MoveThresholdMillis2", kInt, KF(MoveThresholdMillis2), "200", nullptr, 0, 0},
    {"Special", "MouseModeOld", kInt, KF(MouseModeOld), "0", nullptr, 0, 0},
    {"Special", "MouseMode", kInt, KF(MouseMode), "6", nullptr, 0, kSpMouseMode},
    {"Special", "MaxBlockNumber", kInt, KF(MaxBlockNumber), "15", "8", kNotWritten|kOwnDefault, kSpMaxBlock},
    {"Factors", "PreViewTime", kFloatText, KF(PreViewTime), "4", nullptr, 0, 0},
    {"Factors", "AddSamplesForRemoveUnused", kIntText, KF(AddSamplesForRemoveUnused), "22050", nullptr, 0, 0},
    {"Factors", "MilliSecondsAfterObject", kIntText, KF(MilliSecondsAfterObject), "5000", nullptr, 0, 0},
    {"Factors", "AlgorithmixDescratcherLatency", kIntText, KF(AlgorithmixDescratcherLatency), "14336", nullptr, 0, 0},
    {"Factors", "RoomSim_DefaultLatencyParameter", kIntText, KF(RoomSim_DefaultLatencyParameter), "0", nullptr, 0, 0},
    {"Factors", "RoomSim_DefaultQualityParameter", kIntText, KF(RoomSim_DefaultQualityParameter), "0", nullptr, 0, 0},
    {"Factors", "Resampling_HighQualityFlags", kIntText, KF(Resampling_HighQualityFlags), "5", nullptr, 0, 0},
    {"Factors", "AutoSaveTime", kIntText, KF(AutoSaveTime), "10", nullptr, 0, 0},
    {"Factors", "AutoSaveChanges", kIntText, KF(AutoSaveChanges), "0", nullptr, 0, 0},
    {"Factors", "RamBuffer", kIntText, KF(RamBuffer), "4000", "8192", kOwnDefault, 0},
    {"Factors", "TestBuffer", kIntText, KF(TestBuffer), "4000", "32384", kOwnDefault, 0},
    {"Factors", "StudioBuffer", kIntText, KF(StudioBuffer), "8000", "16384", kOwnDefault, 0},
    {"Factors", "RecordTransferBuffer", kInt, KF(RecordTransferBuffer), "16384", "32384", kOwnDefault, 0},
    {"Factors", "RealTimeBufferSize", kIntText, KF(RealTimeBufferSize), "8000", "8192", kOwnDefault, 0},
    {"Factors", "BufferNumber", kInt, KF(BufferNumber), "4", "4", kOwnDefault, 0},
    {"Factors", "RecordBufferNumber", kInt, KF(RecordBufferNumber), "2", "2", kOwnDefault, 0},
    {"Factors", "RecordWhilePlayOffset", kInt, KF(RecordWhilePlayOffset), "0", nullptr, 0, 0},
    {"Factors", "RecordLengthTime", kInt, KF(RecordLengthTime), "3600000", nullptr, 0, 0},
    {"Factors", "RecordStartTime", kInt, KF(RecordStartTime), "43200", nullptr, 0, 0},
    {"Factors", "UndoLevels", kIntAsText, KF(UndoLevels), "10", nullptr, 0, 0},
    {"Factors", "PhysicalUndoLevels", kIntAsText, KF(PhysicalUndoLevels), "10", nullptr, 0, 0},
    {"Factors", "UndoFlags", kIntText, KF(UndoFlags), "3", nullptr, 0, 0},
    {"Factors", "UndoFunctionFlags", kIntText, KF(UndoFunctionFlags), "-1", nullptr, 0, 0},
    {"Factors", "Flags2", kIntText, KF(Flags2), "8", nullptr, 0, kSpFlags2},
    {"Factors", "Flags3", kIntText, KF(Flags3), "2", nullptr, 0, kSpFlags3},
    {"Factors", "Flags4", kIntText, KF(Flags4), "0x40000", "0x40000", kOwnDefault, 0},
    {"Factors", "Flags5", kIntText, KF(Flags5), "0", nullptr, 0, 0},
    {"Factors", "Flags6", kIntText, KF(Flags6), "0", nullptr, 0, 0},
    {"Setup", "NoMuteSoloFades", kInt, KF(NoMuteSoloFades), "0", nullptr, kNotWritten, kSpNoMuteSolo},
    {"Factors", "ObjectMode", kIntText, KF(ObjectMode), "1", nullptr, 0, kSpObjectMode},
    {"Factors", "Flags", kIntText, KF(Flags), "0x2410AC03", nullptr, 0, kSpFlags},
    {nullptr, nullptr, kInt, 0, 0, nullptr, nullptr, 0, kSpMouseWheel},
    {"CrossFadePrefs", "CrossFadePrefStep1", kFloatText, KF(CrossFadePrefStep1), "1", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefStep2", kFloatText, KF(CrossFadePrefStep2), "10", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefStep3", kFloatText, KF(CrossFadePrefStep3), "100", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefHZoom", kIntText, KF(CrossFadePrefHZoom), "30", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefAbsHZoom", kFloatText, KF(CrossFadePrefAbsHZoom), "10", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefHMinZoom", kIntText, KF(CrossFadePrefHMinZoom), "5", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefHMaxZoom", kIntText, KF(CrossFadePrefHMaxZoom), "70", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefMoveMode", kIntText, KF(CrossFadePrefMoveMode), "0", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefRippleMode", kIntText, KF(CrossFadePrefRippleMode), "2", nullptr, 0, 0},
    {"CrossFadePrefs", "CrossFadePrefFlags", kIntText, KF(CrossFadePrefFlags), "13", nullptr, 0, 0},
    {"Factors", "SourceDestTrackNumber", kIntText, KF(SourceDestTrackNumber), "1", nullptr, 0, 0},
    {"Factors", "ObjectEditorID", kIntText, KF(ObjectEditorID), "0", nullptr, 0, 0},
    {"Factors", "TrackinfoDlgMode", kIntText, KF(TrackinfoDlgMode), "0", nullptr, 0, 0},
    {"Factors", "StatusStoreFlags", kIntText, KF(StatusStoreFlags), "0xF000", nullptr, 0, 0},
    {"Factors", "ZoomStatusStoreFlags", kIntText, KF(ZoomStatusStoreFlags), "0x1000", nullptr, 0, 0},
    {"Factors", "VisualizerFlags", kIntText, KF(VisualizerFlags), "35", nullptr, 0, 0},
    {"Factors", "VisualizerTimeOutMuteSendingMillis", kIntText, KF(VisualizerTimeOutMuteSendingMillis), "1000", nullptr, 0, 0},
    {"Factors", "VisualizerTimeForReturnMillis", kIntText, KF(VisualizerTimeForReturnMillis), "1000", nullptr, 0, 0},
    {"Factors", "VisualizerRefreshTimeMillis", kIntText, KF(VisualizerRefreshTimeMillis), "100", nullptr, 0, 0},
    {"Factors", "VisualizerRefreshTimeMillis2", kIntText, KF(VisualizerRefreshTimeMillis2), "500", nullptr, 0, 0},
    {"Factors", "ObjectReplaceFlags", kIntText, KF(ObjectReplaceFlags), "64", nullptr, 0, 0},
    {"Factors", "NewVipFlags", kIntText, KF(NewVipFlags), "0x14084", nullptr, 0, 0},
    {"Factors", "NewVipSampleRateNumber", kIntText, KF(NewVipSampleRateNumber), "2", nullptr, 0, 0},
    {"Factors", "CDPauseInSamples", kIntText, KF(CDPauseInSamples), "88200", nullptr, 0, 0},
    {"Factors", "CDAutoTimeOffset", kIntText, KF(CDAutoTimeOffset), "0", nullptr, 0, 0},
    {"Factors", "CDImportDriveIndex", kIntText, KF(CDImportDriveIndex), "0", nullptr, 0, 0},
    {nullptr, nullptr, kInt, 0, 0, nullptr, nullptr, 0, kSpMoveTimes},
    {"Factors", "StartPauseSamples", kIntText, KF(StartPauseSamples), "88200", nullptr, 0, 0},
    {"Factors", "PreRollMillis", kIntText, KF(PreRollMillis), "", nullptr, 0, kSpPreRoll},
    {"Factors", "VideoHeight", kIntText, KF(VideoHeight), "50", "50", kOwnDefault, kSpAfterVideoHeight},
    {"Factors", "VisualisationEnabled", kIntText, KF(VisualisationEnabled), "1", nullptr, 0, kSpAfterVisualisation},
    {"Factors", "TransportFlags", kIntText, KF(TransportFlags), "0", nullptr, 0, 0},
    {"Factors", "ToolsFlags", kIntText, KF(ToolsFlags), "1", nullptr, 0, 0},
    {"Factors", "Spurenzahl", kInt, KF(Spurenzahl), "2", nullptr, 0, 0},
    {"Factors", "VariableSpurenAnzahl", kInt, KF(VariableSpurenAnzahl), "16", nullptr, 0, 0},
    {"Factors", "NewVipLengthNumber", kInt, KF(NewVipLengthNumber), "0", nullptr, 0, 0},
    {"Factors", "DefaultVIPLength", kInt, KF(DefaultVIPLength), "74", nullptr, 0, 0},
    {"Factors", "NewGridType", kIntAsText, KF(NewGridType), "2", nullptr, 0, 0},
    {"Paths", "ImportDirectory", kString, KF(ImportDirectory), "", nullptr, 0, 0},
    {"Factors", "ImportFileOffset", kInt, KF(ImportFileOffset), "44", nullptr, 0, 0},
    {"Paths", "TimeWindowFontName", kString, KF(TimeWindowFontName), "Arial", nullptr, 0, 0},
    {"Paths", "OpenWaveDirectory", kString, KF(OpenWaveDirectory), "", nullptr, 0, 0},
    {"Paths", "HDDirectory", kString, KF(HDDirectory), "", nullptr, 0, 0},
    {"Paths", "AltHDDirectory", kString, KF(AltHDDirectory), "", nullptr, 0, 0},
    {"Paths", "VipDirectory", kString, KF(VipDirectory), "", nullptr, 0, 0},
    {"Paths", "FTPDirectory", kString, KF(FTPDirectory), "", nullptr, 0, 0},
    {"Paths", "RamDirectory", kString, KF(RamDirectory), "", nullptr, 0, 0},
    {"Paths", "AltRamDirectory", kString, KF(AltRamDirectory), "", nullptr, 0, 0},
    {"Paths", "NewVIPBaseDirectory", kString, KF(NewVIPBaseDirectory), "", nullptr, 0, 0},
    {"Paths", "TempFilePath", kString, KF(TempFilePath), "", nullptr, kAlways, kSpTempPath},
    {"Paths", "VSTPluginsDirectory", kString, KF(VSTPluginsDirectory), "", nullptr, 0, kSpVstDir},
    {"Paths", "ProjectFilesDirectory", kString, KF(ProjectFilesDirectory), "", nullptr, 0, 0},
    {"Paths", "SessionDirectory", kString, KF(SessionDirectory), "", nullptr, 0, 0},
    {"Paths", "RecordDirectory", kString, KF(RecordDirectory), "", nullptr, 0, 0},
    {"Paths", "BouncingDirectory", kString, KF(BouncingDirectory), "", nullptr, 0, 0},
    {"Paths", "MidiProjectName", kString, KF(MidiProjectName), "", nullptr, 0, 0},
    {"Paths", "MidiDirectoryName", kString, KF(MidiDirectoryName), "", nullptr, 0, 0},
    {"Paths", "OutputProjectName", kString, KF(OutputProjectName), "MixInFile.wav", nullptr, 0, 0},
    {"Paths", "OutputDirectoryName", kString, KF(OutputDirectoryName), "", nullptr, 0, 0},
    {"Paths", "ExternalProgramName1", kString, KF(ExternalProgramName1), "/", nullptr, 0, 0},
    {"Paths", "ExternalProgramName2", kString, KF(ExternalProgramName2), "/", nullptr, 0, 0},
    {"Paths", "MP3EncoderPath", kString, KF(MP3EncoderPath), "", nullptr, 0, 0},
    {"Paths", "CDAudioFileName", kString, KF(CDAudioFileName), "", nullptr, 0, 0},
    {"Skins", "VIPSkin", kString, KF(VIPSkin), "", nullptr, 0, kSpSkin},
    {"Skins", "MixerSkin", kString, KF(MixerSkin), "", nullptr, 0, kSpSkin},
    {"Skins", "TransportSkin", kString, KF(TransportSkin), "", nullptr, 0, kSpSkin},
    {"Special", "RecordDevice", kInt, KF(RecordDevice), "0", nullptr, 0, kSpCapIn},
    {"Special", "PlayDevice", kInt, KF(PlayDevice), "0", nullptr, 0, kSpCapOut},
    {"Special", "AuxDevice1", kInt, KF(AuxDevice1), "0", nullptr, 0, kSpCapOut},
    {"Special", "AuxDevice2", kInt, KF(AuxDevice2), "0", nullptr, 0, kSpCapOut},
    {"Setup", "NoWDMOpen", kInt, KF(NoWDMOpen), "0", nullptr, kNotWritten, kSpNoWdm},
    {"Special", "NoWaveFormatQuery", kInt, KF(NoWaveFormatQuery), "0", nullptr, kNotWritten, kSpNoWaveFormatQuery},
    {"Special", "AsioDriverName", kString, KF(AsioDriverName), "", nullptr, kAlways, kSpAsioName},
    {"Special", "AsioMaxInputChannels", kInt, KF(AsioMaxInputChannels), "8", nullptr, 0, 0},
    {"Special", "AsioMaxOutputChannels", kInt, KF(AsioMaxOutputChannels), "8", nullptr, 0, kSpAfterAsioOut},
    {"Setup", "NoZLMInit", kInt, KF(NoZLMInit), "0", nullptr, kNotWritten, kSpNoZlm},
    {"Special", "SurLRFrontDevice", kInt, KF(SurLRFrontDevice), "0", nullptr, 0, kSpCapOut},
    {"Special", "SurLRBackDevice", kInt, KF(SurLRBackDevice), "1", nullptr, 0, kSpCapOut},
    {"Special", "SurBassCenterDevice", kInt, KF(SurBassCenterDevice), "2", nullptr, 0, kSpCapOut},
    {"Paths", "AC3EncoderPath", kString, KF(AC3EncoderPath), "", nullptr, 0, 0},
    {"Special", "ControlPanel_MidiIn", kInt, KF(ControlPanel_MidiIn), "0", nullptr, 0, 0},
    {"Special", "ControlPanel_MidiOut", kInt, KF(ControlPanel_MidiOut), "0", nullptr, 0, 0},
    {"Special", "ControlPanel_MidiIn_XT", kInt, KF(ControlPanel_MidiIn_XT), "0", nullptr, 0, 0},
    {"Special", "ControlPanel_MidiOut_XT", kInt, KF(ControlPanel_MidiOut_XT), "0", nullptr, 0, 0},
    {"Special", "ControlPanel_MidiIn_C4", kInt, KF(ControlPanel_MidiIn_C4), "0", nullptr, 0, 0},
    {"Special", "ControlPanel_MidiOut_C4", kInt, KF(ControlPanel_MidiOut_C4), "0", nullptr, 0, 0},
    {"Special", "ControlPanel_SetupName", kString, KF(ControlPanel_SetupName), "", nullptr, 0, 0},
    {"Special", "ControlPanel_Flags", kInt, KF(ControlPanel_Flags), "0", nullptr, 0, 0},
    {"Special", "GlobalMidiRecordDevice", kInt, KF(GlobalMidiRecordDevice), "0", nullptr, 0, 0},
    {"Special", "GlobalMidiPlayDevice", kInt, KF(GlobalMidiPlayDevice), "0", nullptr, 0, 0},
    {"Special", "MidiDisable", kInt, KF(MidiDisable), "0", nullptr, 0, kSpMidiDisable},
    {"Special", "WaveMidiSynchOn", kInt, KF(WaveMidiSynchOn), "1", "1", kOwnDefault, 0},
    {"Special", "WaveMidiSynchVelocity", kIntText, KF(WaveMidiSynchVelocity), "50", "50", kOwnDefault, 0},
    {"Special", "MidiRecordOffset", kIntText, KF(MidiRecordOffset), "0", nullptr, 0, 0},
    {nullptr, nullptr, kInt, 0, 0, nullptr, nullptr, 0, kSpMidiOut},
    {"Special", "MetronomDeviceID", kInt, KF(MetronomDeviceID), "0", nullptr, 0, kSpMetronomeDevice},
    {"Special", "MetronomChannel", kByte, KF(MetronomChannel), "9", nullptr, 0, 0},
    {"Special", "MetronomNote1", kByte, KF(MetronomNote1), "0", "37", 0, 0},
    {"Special", "MetronomNote2", kByte, KF(MetronomNote2), "0", "37", 0, 0},
    {"Special", "MetronomVelocity1", kByte, KF(MetronomVelocity1), "127", nullptr, 0, 0},
    {"Special", "MetronomVelocity2", kByte, KF(MetronomVelocity2), "64", nullptr, 0, 0},
    {"Special", "MidiInDevice", kInt, KF(MidiInDevice), "0", nullptr, 0, 0},
    {"Special", "MidiOutDevice", kInt, KF(MidiOutDevice), "0", nullptr, 0, 0},
    {"Record", "HD", kInt, KF(HD), "0", nullptr, 0, 0},
    {"Record", "RecordSampleRate", kInt, KF(RecordSampleRate), "44100", nullptr, 0, 0},
    {"Record", "Mono", kInt, KF(Mono), "2", nullptr, 0, 0},
    {"Record", "8Bit", kInt, KF(Record8Bit), "0", nullptr, 0, 0},
    {"Record", "ReadDATMarker", kInt, KF(ReadDATMarker), "0", nullptr, kAlways, 0},
    {"Sync", "DitherBits", kDouble, KF(DitherBits), "0.5", nullptr, 0, 0},
    {"Sync", "DitherFlags", kIntText, KF(DitherFlags), "3", nullptr, 0, 0},
    {"Sync", "SyncFX", kDouble, KF(SyncFX), "0.0", nullptr, 0, 0},
    {"Sync", "SyncFX2", kDouble, KF(SyncFX2), "0.0", nullptr, 0, 0},
    {"Sync", "SyncSMPTEOffset", kIntText, KF(SyncSMPTEOffset), "0", nullptr, 0, 0},
    {"Sync", "SyncSMPTEOffsetCorrection", kIntText, KF(SyncSMPTEOffsetCorrection), "0", nullptr, 0, 0},
    {"Sync", "SyncOutBPM", kIntText, KF(SyncOutBPM), "0", nullptr, 0, 0},
    {"Sync", "SyncPreRollFrames", kIntText, KF(SyncPreRollFrames), "0", nullptr, 0, 0},
    {"Sync", "SyncBPM", kInt, KF(SyncBPM), "0", nullptr, 0, 0},
    {"Sync", "SyncSMPTEType", kInt, KF(SyncSMPTEType), "4", nullptr, 0, 0},
    {"Sync", "SyncMidiIn", kInt, KF(SyncMidiIn), "0", nullptr, 0, 0},
    {"Sync", "SyncMidiOut", kInt, KF(SyncMidiOut), "0", nullptr, 0, 0},
    {"Sync", "SyncSMPTEIn", kInt, KF(SyncSMPTEIn), "0", nullptr, 0, 0},
    {"Sync", "SyncSMPTEOut", kInt, KF(SyncSMPTEOut), "0", nullptr, 0, 0},
    {"Sync", "SyncMediaIn", kInt, KF(SyncMediaIn), "0", nullptr, kAlways, 0},
    {"Sync", "SyncFlags", kInt, KF(SyncFlags), "0", nullptr, 0, kSpSyncFlags},
    {"Factors", "CacheMem8Tracks", kInt, KF(CacheMem8Tracks), "1", nullptr, 0, 0},
    {"Factors", "CacheMem16Tracks", kInt, KF(CacheMem16Tracks), "0", nullptr, 0, 0},
    {"Factors", "CacheMem32Tracks", kInt, KF(CacheMem32Tracks), "0", nullptr, 0, 0},
    {"Factors", "CacheMem64Tracks", kInt, KF(CacheMem64Tracks), "0", nullptr, 0, 0},
    {"Factors", "CacheReadPageValue", kInt, KF(CacheReadPageValue), "80", nullptr, 0, 0},
    {"Factors", "VIPTracksForBufferUse", kInt, KF(VIPTracksForBufferUse), "0", nullptr, 0, 0},
    {"Special", "BroadcastDescription", kString, KF(BroadcastDescription), "", nullptr, 0, 0},
    {"Special", "BroadcastOriginator", kString, KF(BroadcastOriginator), "", nullptr, 0, 0},
    {"Special", "BroadcastOriginatorReference", kString, KF(BroadcastOriginatorReference), "", nullptr, 0, 0},
    {"Special", "BroadcastUMID", kString, KF(BroadcastUMID), "", nullptr, 0, kSpAfterBroadcast},
    {"Factors", "ZoomSetup1", kDouble, KF(ZoomSetup1), "0.5", nullptr, 0, 0},
    {"Factors", "ZoomSetup2", kDouble, KF(ZoomSetup2), "1.0", nullptr, 0, 0},
    {"Factors", "ZoomSetup3", kDouble, KF(ZoomSetup3), "2.0", nullptr, 0, 0},
    {"Factors", "ZoomSetup4", kDouble, KF(ZoomSetup4), "5.0", nullptr, 0, 0},
    {"Factors", "ZoomInOutPoint", kDouble, KF(ZoomInOutPoint), "2.0", nullptr, 0, 0},
    {"Sync", "MMC_MIDI_InputDevice", kInt, KF(MMC_MIDI_InputDevice), "-1", nullptr, 0, 0},
    {"Sync", "MMC_MIDI_OutputDevice", kInt, KF(MMC_MIDI_OutputDevice), "-1", nullptr, 0, 0},
    {"Sync", "MMC_UnitID", kInt, KF(MMC_UnitID), "127", nullptr, 0, 0},
    {"Sync", "MMC_InputID", kInt, KF(MMC_InputID), "127", nullptr, 0, 0},
    {nullptr, nullptr, kInt, 0, 0, nullptr, nullptr, 0, kSpRecentDirs},
    {"Factors", "CDMarkerManager_FilterFlags", kInt, KF(CDMarkerManager_FilterFlags), "0x1C00000", nullptr, kAlways, 0},
    {"Factors", "EffectCrossfadeLen", kInt, KF(EffectCrossfadeLen), "200", nullptr, 0, 0},
    {"Special", "ENABLE_CM", kInt, KF(ENABLE_CM), "1", nullptr, kAlways, kSpEnableCm},
    {"Midi", "StartQuant", kInt, KF(StartQuant), "4", nullptr, 0, 0},
    {"Midi", "LengthQuant", kInt, KF(LengthQuant), "4", nullptr, 0, 0},
    {"Midi", "MidiDialogLeft", kInt, KF(MidiDialogLeft), "0", nullptr, 0, 0},
    {"Midi", "MidiDialogTop", kInt, KF(MidiDialogTop), "0", nullptr, 0, 0},
    {"Midi", "MidiDialogRight", kInt, KF(MidiDialogRight), "1", nullptr, 0, 0},
    {"Midi", "MidiDialogBottom", kInt, KF(MidiDialogBottom), "1", nullptr, 0, 0},
    {"Midi", "MidiEditorRadix", kInt, KF(MidiEditorRadix), "6", nullptr, 0, 0},
    {"Midi", "QuantStrength", kDouble, KF(QuantStrength), "1.0", nullptr, 0, 0},
    {"Midi", "QuantSwing", kDouble, KF(QuantSwing), "0.5", nullptr, 0, 0},
    {"Midi", "QuantWindow", kDouble, KF(QuantWindow), "1.0", nullptr, 0, 0},
    {"Midi", "QuantOffset", kDouble, KF(QuantOffset), "0.0", nullptr, 0, 0},
    {"Midi", "DefOnVelocity", kInt, KF(DefOnVelocity), "64", nullptr, 0, 0},
    {"Midi", "DefOffRelease", kInt, KF(DefOffRelease), "64", nullptr, 0, 0},
    {"Midi", "MidiEditorFlags", kIntText, KF(MidiEditorFlags), "0", nullptr, 0, 0},};

#undef KF

// Field access by byte offset; the callers below pick the type from the row's size and form. It
// must not be used for rows without a key, whose offset 0 would hit the first field of the record.
char* FieldPtr(ProgramSettings* s, const Key& k) { return reinterpret_cast<char*>(s) + k.offset; }
const char* FieldPtr(const ProgramSettings* s, const Key& k) { return reinterpret_cast<const char*>(s) + k.offset; }

// Base 0 lets the table mix notations: "0x81012" is hexadecimal, "-1" decimal, and a leading 0
// would mean octal. Empty text gives 0, which rows like "TimeWindowLeft" hold until
// InitSettingsDefaults computes their real value.
int32_t ParseInt(const char* text) { return int32_t(std::strtoll(text, nullptr, 0)); }

// The numeric value of a field as int (int32_t or uint8_t fields).
int32_t GetIntField(const ProgramSettings* s, const Key& k) {
    // Byte fields are read unsigned, so the result lies between 0 and 255 and is not
    // sign-extended.
    if (k.size == 1) return *reinterpret_cast<const uint8_t*>(FieldPtr(s, k));
    int32_t v;
    // Copying the bytes avoids reading an int32_t through a cast pointer into the record, with its
    // alignment and aliasing rules.
    std::memcpy(&v, FieldPtr(s, k), sizeof v);
    return v;
}

void SetIntField(ProgramSettings* s, const Key& k, int32_t v) {
    // A byte field keeps the low eight bits with no clamping: 300 is stored as 44. Ranges have to
    // be checked before this call.
    if (k.size == 1) {
        *reinterpret_cast<uint8_t*>(FieldPtr(s, k)) = uint8_t(v);
        return;
    }
    std::memcpy(FieldPtr(s, k), &v, sizeof v);
}

double GetRealField(const ProgramSettings* s, const Key& k) {
    // The field's size decides between float and double, so a row's form can name the text format
    // without fixing the type in the record.
    if (k.size == sizeof(float)) {
        float f;
        std::memcpy(&f, FieldPtr(s, k), sizeof f);
        return f;
    }
    double d;
    std::memcpy(&d, FieldPtr(s, k), sizeof d);
    return d;
}

void SetRealField(ProgramSettings* s, const Key& k, double v) {
    if (k.size == sizeof(float)) {
        // Narrowing happens here, so a double value read back through GetRealField may differ
        // slightly from the one passed in.
        const float f = float(v);
        std::memcpy(FieldPtr(s, k), &f, sizeof f);
        return;
    }
    std::memcpy(FieldPtr(s, k), &v, sizeof v);
}

// The size includes the terminator: a longer text is cut to size - 1 characters. strncpy also
// fills the rest of the field with zeros. v must not point into the same field, since strncpy does
// not allow overlap.
void SetStringField(ProgramSettings* s, const Key& k, const char* v) {
    char* f = FieldPtr(s, k);
    std::strncpy(f, v, k.size);
    f[k.size - 1] = 0;
}

// Turns table defaults and texts given to KeepLiveSetting into field values. There is no error
// result: a text that is no number stores 0, and the integer branch accepts hexadecimal through
// ParseInt.
void SetFromText(ProgramSettings* s, const Key& k, const char* text) {
    switch (k.form) {
        case kString: SetStringField(s, k, text); break;
        case kDouble:
        case kFloatText: SetRealField(s, k, std::strtod(text, nullptr)); break;
        default: SetIntField(s, k, ParseInt(text)); break;
    }
}

// "%f" text scanned as a single-precision value; not a number: the default.
float ReadFloatText(CKor4App* app, const char* section, const char* key, const char* defText, float def,
                    const char* file) {
    // The pointer refers to the thread's shared read buffer, so it is scanned right away, before
    // another INI read can replace it.
    const char* t = app->IniGetString(section, key, defText, file);
    float v;
    return std::sscanf(t, "%f", &v) == 1 ? v : def;
}

// Here the current value doubles as the default. Since it is passed as "%f" text, a missing key
// returns it rounded to six decimals: 0.1234567 comes back as 0.123457.
float ReadFloatText(CKor4App* app, const char* section, const char* key, float current, const char* file) {
    char def[352];
    std::snprintf(def, sizeof def, "%f", double(current));
    return ReadFloatText(app, section, key, def, current, file);
}

// Reads one row into the record. Without kOwnDefault a missing key leaves the field at its present
// value, apart from text rounding, which is why the defaults must be in place beforehand. Nothing
// is range-checked here; limits belong to the special cases in ReadProgramSettings.
void ReadKey(CKor4App* app, ProgramSettings* s, const Key& k) {
    const bool own = (k.flags & kOwnDefault) != 0;
    switch (k.form) {
        case kInt:
        case kByte: {
            const int32_t def = own ? ParseInt(k.def) : GetIntField(s, k);
            SetIntField(s, k, app->IniGetInt(k.section, k.key, def));
            break;
        }
        case kIntText:
        case kIntAsText: {
            // IniGetIntEx also falls back to this default when the key is present but holds no
            // number, so a damaged entry acts like a missing one.
            const int32_t def = own ? ParseInt(k.def) : GetIntField(s, k);
            SetIntField(s, k, app->IniGetIntEx(k.section, k.key, def));
            break;
        }
        case kDouble: {
            const double def = own ? std::strtod(k.def, nullptr) : GetRealField(s, k);
            SetRealField(s, k, app->IniGetDouble(k.section, k.key, def));
            break;
        }
        case kFloatText: {
            const float cur = float(GetRealField(s, k));
            SetRealField(s, k, own ? ReadFloatText(app, k.section, k.key, k.def, cur, nullptr)
                                   : ReadFloatText(app, k.section, k.key, cur, nullptr));
            break;
        }
        case kString: {
            // Copied first because the default is the very field that IniGetText then overwrites.
            const std::string def = own ? std::string(k.def) : std::string(FieldPtr(s, k));
            app->IniGetText(k.section, k.key, def.c_str(), FieldPtr(s, k), k.size);
            break;
        }
    }
}

// Strings are compared up to the terminator, so leftover bytes behind it do not count. Numbers are
// compared byte for byte in their stored form, which spares them the rounding of the text format
// and needs no case for each type.
bool SettingsChanged(const ProgramSettings* s, const ProgramSettings* snap, const Key& k) {
    if (k.form == kString) return std::strcmp(FieldPtr(s, k), FieldPtr(snap, k)) != 0;
    return std::memcmp(FieldPtr(s, k), FieldPtr(snap, k), k.size) != 0;
}

// Writes one row whether it changed or not; the caller decides that. Real values leave with six
// decimals, so 0.125 is stored as "0.125000" and anything finer is lost at the next start.
// Failures of the single writes are not reported.
void WriteKey(CKor4App* app, const ProgramSettings* s, const Key& k) {
    switch (k.form) {
        case kInt:
        case kByte: app->IniWriteInt(k.section, k.key, GetIntField(s, k)); break;
        case kIntText:
        case kIntAsText: app->IniWriteIntEx(k.section, k.key, GetIntField(s, k), nullptr); break;
        case kDouble:
        case kFloatText: app->IniWriteDouble(k.section, k.key, GetRealField(s, k)); break;
        case kString: app->IniWriteString(k.section, k.key, FieldPtr(s, k)); break;
    }
}


// Device numbers above the last device come back to it.
void CapDevice(ProgramSettings* s, const Key& k, int32_t devices) {
    // With three devices the last is 2, so 5 becomes 2 while 1 stays. With no device the limit is
    // 0 rather than -1, which keeps the number usable as an index later. Negative numbers pass
    // unchanged.
    const int32_t last = devices > 0 ? devices - 1 : 0;
    if (GetIntField(s, k) > last) SetIntField(s, k, last);
}

// Has to match the rows marked kSpSkin: a fourth skin key would fall through to the transport file
// and be validated against that.
const char* SkinIniName(const char* key) {
    if (std::strcmp(key, "VIPSkin") == 0) return "vip.ini";
    if (std::strcmp(key, "MixerSkin") == 0) return "mixer.ini";
    return "transport.ini";
}

// Copies the sync settings to the derived state. Most members there are 16 bits wide, hence the
// casts; a value outside -32768 to 32767 does not survive them. Called once the device numbers
// have been checked against the devices present.
void SyncStateFromSettings(const ProgramSettings* s) {
    SettingsState& d = SettingsDerived;
    d.SyncSMPTEOffset = s->SyncSMPTEOffset;
    d.SyncSMPTEOffsetCorrection = int16_t(s->SyncSMPTEOffsetCorrection);
    d.SyncOutBPM = int16_t(s->SyncOutBPM);
    d.SyncPreRollFrames = int16_t(s->SyncPreRollFrames);
    d.SyncBPM = int16_t(s->SyncBPM);
    d.SyncSMPTEType = int16_t(s->SyncSMPTEType);
    d.SyncMidiIn = int16_t(s->SyncMidiIn);
    d.SyncMidiOut = int16_t(s->SyncMidiOut);
    d.SyncSMPTEIn = int16_t(s->SyncSMPTEIn);
    d.SyncSMPTEOut = int16_t(s->SyncSMPTEOut);
    d.SyncMediaIn = int16_t(s->SyncMediaIn);
    // Two bits of SyncFlags, 0x1000 and 0x4000, live on in the derived state; the others stay in
    // the settings record alone.
    d.SyncStateFlags = s->SyncFlags & 0x5000;
}

// The way back at exit. It must run before the table is compared with the snapshot, otherwise sync
// changes made during the run would not be seen. It also overwrites whatever was put directly into
// these record fields in the meantime.
void SettingsFromSyncState(ProgramSettings* s) {
    const SettingsState& d = SettingsDerived;
    s->SyncSMPTEOffset = d.SyncSMPTEOffset;
    s->SyncSMPTEOffsetCorrection = d.SyncSMPTEOffsetCorrection;
    s->SyncOutBPM = d.SyncOutBPM;
    s->SyncPreRollFrames = d.SyncPreRollFrames;
    s->SyncBPM = d.SyncBPM;
    s->SyncSMPTEType = d.SyncSMPTEType;
    s->SyncMidiIn = d.SyncMidiIn;
    s->SyncMidiOut = d.SyncMidiOut;
    s->SyncSMPTEIn = d.SyncSMPTEIn;
    s->SyncSMPTEOut = d.SyncSMPTEOut;
    s->SyncMediaIn = d.SyncMediaIn;
    // Replaces just the two shared bits: SyncFlags 0x5003 with a state of 0x1000 becomes 0x1003.
    s->SyncFlags = (s->SyncFlags & ~0x5000) | (d.SyncStateFlags & 0x5000);
}

void ReadFont(CKor4App* app, const char* section, LOGFONT* font) {
    font->lfHeight = app->IniGetInt(section, "Height", 14);
    // A stored height of 0 ends the reading here: the other members keep what the caller had put
    // in. A missing "Height" gives 14 and reading goes on.
    if (font->lfHeight == 0) return;
    font->lfWeight = app->IniGetInt(section, "Weight", 400);
    font->lfItalic = uint8_t(app->IniGetInt(section, "Italic", 0));
    font->lfUnderline = uint8_t(app->IniGetInt(section, "Underline", 0));
    font->lfPitchAndFamily = uint8_t(app->IniGetInt(section, "PitchAndFamily", 0));
    font->lfCharSet = uint8_t(app->IniGetInt(section, "CharSet", 0));
    app->IniGetText(section, "FontName", "Arial", font->lfFaceName, 32);
}

// Compares member by member with the font as last saved, so an unchanged font adds no keys to the
// file. WriteProgramSettings copies the font over the saved one afterwards, which makes a second
// save start from what was just written.
void WriteFont(CKor4App* app, const char* section, const LOGFONT* f, const LOGFONT* saved) {
    if (f->lfHeight != saved->lfHeight) app->IniWriteInt(section, "Height", f->lfHeight);
    if (f->lfWeight != saved->lfWeight) app->IniWriteInt(section, "Weight", f->lfWeight);
    if (f->lfItalic != saved->lfItalic) app->IniWriteInt(section, "Italic", f->lfItalic);
    if (f->lfUnderline != saved->lfUnderline) app->IniWriteInt(section, "Underline", f->lfUnderline);
    if (f->lfPitchAndFamily != saved->lfPitchAndFamily)
        app->IniWriteInt(section, "PitchAndFamily", f->lfPitchAndFamily);
    if (f->lfCharSet != saved->lfCharSet) app->IniWriteInt(section, "CharSet", f->lfCharSet);
    if (std::strcmp(f->lfFaceName, saved->lfFaceName) != 0) app->IniWriteString(section, "FontName", f->lfFaceName);
}

// ---- extra settings ----------------------------------------------------------------------

struct ExtraRow {
    const char* section;
    const char* key;
    // Looked up by value, not used as an index: 3 is not taken, so id 4 sits at position 3 of the
    // table. Rows can be reordered as long as their ids stay.
    int32_t id;
    // Serves both as the default for a missing key and as the value ResetExtraSettings restores.
    int32_t start;
    int32_t value;
    // Rows with true are written at each exit, changed or not. For the others the file is only a
    // source: a new value lasts for the run, unless something else stores it.
    bool write;
};

// Holds descriptions and current values together, so the table is shared changeable state. The
// functions below take no lock.
ExtraRow g_extra[] = {
    {"Factors", "DisableZoomOutAfterCDImport", 0, 0, 0, false},
    {"Factors", "DisableMouseZoomOnGrid", 1, 0, 0, false},
    {"Setup", "PunchModeFlashingType", 2, 1, 1, false},
    {"Setup", "NoZLMMonitoringForPlaybackWhileRecording", 4, 0, 0, false},
    {"Factors", "DisableDoubleClickZoom", 5, 1, 1, false},
    {"Factors", "CFEditorRememberLastStepWidth", 6, 0, 0, false},
    {"Setup", "NoScrubbingFades", 7, 0, 0, false},
    {"Setup", "NoPlayStartStopFades", 8, 0, 0, false},
    {"Factors", "JoggingScrubbToCursor", 9, 0, 0, false},
    {"Factors", "VSTMaxBufferSize", 10, 0, 0, true},
    {"Factors", "VSTAutoBufferSize", 11, 256, 256, true},
    {"Factors", "DirectXMaxBufferSize", 12, 0, 0, true},
    {"Factors", "DirectXStartBufferSize", 13, 125, 125, true},
    {"Factors", "CutWithOverlapZeroLikeKoravant", 14, 0, 0, false},
};
void ReadExtraSettings(CKor4App* app) {
    // The default is the start value, not the current one, so reading again discards what
    // SetExtraSetting had stored for a key missing from the file.
    for (ExtraRow& r : g_extra) r.value = app->IniGetIntEx(r.section, r.key, r.start);
}

void WriteExtraSettings(CKor4App* app) {
    for (const ExtraRow& r : g_extra)
        if (r.write) app->IniWriteIntEx(r.section, r.key, r.value, nullptr);
}

constexpr const char* kFactors = "Factors";

// Keys "<prefix>0" … "<prefix>N-1"; the values read keep themselves as defaults.
void ReadNumberedInts(CKor4App* app, const char* section, const char* prefix, int32_t* values, int count) {
    for (int i = 0; i < count; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "%s%d", prefix, i);
        // The count must not exceed the array behind values; the two callers pass 10, the length
        // of both their arrays.
        values[i] = app->IniGetIntEx(section, key, values[i]);
    }
}

// Only the entries that differ from what was read are written back.
void WriteChangedNumberedInts(CKor4App* app, const char* section, const char* prefix, const int32_t* values,
                              const int32_t* saved, int count) {
    for (int i = 0; i < count; ++i) {
        // saved is the snapshot's array and must have the same count. Equal entries are skipped
        // one by one, so changing the third wheel action writes "MouseWheelAction2" alone.
        if (values[i] == saved[i]) continue;
        char key[64];
        std::snprintf(key, sizeof key, "%s%d", prefix, i);
        app->IniWriteIntEx(section, key, values[i], nullptr);
    }
}
// The machine facts of the last InitSettingsDefaults.
ScreenFacts g_screen;
constexpr const char* kMidi = "Midi";

}  // namespace

// Lets a writer that knows only section, key and text update the value in memory. True means the
// pair belongs to this table; false leaves everything untouched.
bool KeepExtraSetting(const char* section, const char* key, const char* text) {
    if (!section || !key || !text) return false;
    for (ExtraRow& r : g_extra)
        if (std::strcmp(r.section, section) == 0 && std::strcmp(r.key, key) == 0) {
            // Decimal only, unlike ParseInt: "256" gives 256, while "0x10" stops at the x and
            // gives 0.
            r.value = int32_t(std::strtol(text, nullptr, 10));
            return true;
        }
    return false;
}

// An unknown id returns 0, which a caller cannot tell from a stored 0.
int32_t GetExtraSetting(int32_t id) {
    for (const ExtraRow& r : g_extra)
        if (r.id == id) return r.value;
    return 0;
}

// Changes memory only. The file follows at exit through WriteExtraSettings, and just for the rows
// marked to be written. For an unknown id nothing is stored and 0 comes back.
int32_t SetExtraSetting(int32_t id, int32_t value) {
    for (ExtraRow& r : g_extra)
        if (r.id == id) {
            r.value = value;
            return value;
        }
    return 0;
}

void ResetExtraSettings() {
    for (ExtraRow& r : g_extra) r.value = r.start;
}

namespace {

// Once the file is read the record holds the program's values: readers by section and key
// get those, so a change made in a dialog counts before the exit writes it.
bool g_settingsRead = false;

// A linear search for the first row with this section and key. Both must match, case included,
// since "Factors" and "Special" are separate name spaces. A string row counts as not found. Rows
// without a key are passed over before strcmp would see their null.
const Key* FindNumericKey(const char* section, const char* key) {
    if (!section || !key) return nullptr;
    for (const Key& k : kKeys)
        if (k.section && k.key && std::strcmp(k.section, section) == 0 && std::strcmp(k.key, key) == 0)
            return k.form == kString ? nullptr : &k;
    return nullptr;
}

}  // namespace

// Answers from the record in place of the file. False, with the output untouched, means the caller
// must look elsewhere: the file has not been read yet, the key is unknown, or it is a real number,
// a text or a special row.
bool LiveSettingInt(const char* section, const char* key, int32_t* value) {
    const Key* k = g_settingsRead ? FindNumericKey(section, key) : nullptr;
    if (!k || k->special != kSpNone || k->form == kDouble || k->form == kFloatText) return false;
    *value = GetIntField(&Settings, *k);
    return true;
}

// The counterpart for writers. In contrast to LiveSettingInt it accepts real-number rows too.
// Special rows are refused, because changing their field alone would skip the step that belongs to
// them. The text is taken without a range check.
bool KeepLiveSetting(const char* section, const char* key, const char* text) {
    const Key* k = g_settingsRead ? FindNumericKey(section, key) : nullptr;
    if (!k || k->special != kSpNone || !text) return false;
    SetFromText(&Settings, *k, text);
    return true;
}

namespace {
// The settings without a dialog of their own, by section and key.
ExtraRow* FindExtraRow(const char* section, const char* key) {
    // The same exact match as in KeepExtraSetting, but it hands out the row itself, so a caller
    // can read or change the value in place.
    if (!section || !key) return nullptr;
    for (ExtraRow& r : g_extra)
        if (std::strcmp(r.section, section) == 0 && std::strcmp(r.key, key) == 0) return &r;
    return nullptr;
}
}  // namespace

// Looks in the key table first, then among the extra settings, and returns the default only if
// neither knows the pair. Unlike LiveSettingInt it does not ask whether the file has been read, so
// before that it gives the built-in values, and it answers for special rows too.
double GetProgramSettingValue(const char* section, const char* key, double defaultValue) {
    const Key* k = FindNumericKey(section, key);
    if (!k) {
        const ExtraRow* r = FindExtraRow(section, key);
        return r ? double(r->value) : defaultValue;
    }
    return k->form == kDouble || k->form == kFloatText ? GetRealField(&Settings, *k) : GetIntField(&Settings, *k);
}

// Stores into the record, or into the extra table if the key is not in the first. Integers are
// rounded, halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. The side effects of special
// rows do not run here, and an unknown key is ignored.
void SetProgramSettingValue(const char* section, const char* key, double value) {
    const Key* k = FindNumericKey(section, key);
    if (!k) {
        if (ExtraRow* r = FindExtraRow(section, key)) r->value = int32_t(std::lround(value));
        return;
    }
    if (k->form == kDouble || k->form == kFloatText) SetRealField(&Settings, *k, value);
    else SetIntField(&Settings, *k, int32_t(std::lround(value)));
}

namespace {
// The string-only twin of FindNumericKey; a numeric row with the same names is passed over rather
// than ending the search.
const Key* FindTextKey(const char* section, const char* key) {
    if (!section || !key) return nullptr;
    for (const Key& k : kKeys)
        if (k.section && k.key && k.form == kString && std::strcmp(k.section, section) == 0 &&
            std::strcmp(k.key, key) == 0)
            return &k;
    return nullptr;
}
}  // namespace

int32_t GetProgramSettingText(const char* section, const char* key, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return 0;
    // Emptied first, so the caller has a valid string even when the key is unknown and 0 is
    // returned.
    buffer[0] = 0;
    const Key* k = FindTextKey(section, key);
    if (!k) return 0;
    // The precision keeps the read inside the field and snprintf cuts the result to the caller's
    // buffer. The returned length is that of the cut text, so a result of size - 1 may mean that
    // something was left out.
    std::snprintf(buffer, size_t(size), "%.*s", int(k->size), FieldPtr(&Settings, *k));
    return int32_t(std::strlen(buffer));
}

void SetProgramSettingText(const char* section, const char* key, const char* text) {
    // Null clears the field. An unknown key is ignored without notice.
    if (const Key* k = FindTextKey(section, key)) SetStringField(&Settings, *k, text ? text : "");
}

// ---- defaults ----------------------------------------------------------------------------

void InitSettingsDefaults(ProgramSettings* s, const ScreenFacts& screen, int32_t waveOutDevices) {
    // The record is about to lose what was read, so LiveSettingInt and KeepLiveSetting must stop
    // answering from it until the file is read again. Another record than the live one leaves that
    // state alone.
    if (s == &Settings) g_settingsRead = false;
    // Also gives a defined zero to members that no table row covers; the code below sets only some
    // of them.
    std::memset(s, 0, sizeof *s);
    // Kept for ReadProgramSettings, which passes these facts on to the analyzer settings.
    g_screen = screen;
    for (const Key& k : kKeys) {
        if (!k.key) continue;
        // A row's built-in value wins over its def: "MetronomNote1" starts at 37 although its def
        // says 0.
        SetFromText(s, k, k.builtin ? k.builtin : k.def);
    }
    // The read-ahead cache's sizes follow the machine's memory.
    InitCacheSizes();
    // These four must follow the table loop, whose fixed "1" and "0" entries would otherwise
    // replace the sizes chosen for this machine.
    s->CacheMem8Tracks = DefaultCacheSizeIndex(0);
    s->CacheMem16Tracks = DefaultCacheSizeIndex(1);
    s->CacheMem32Tracks = DefaultCacheSizeIndex(2);
    s->CacheMem64Tracks = DefaultCacheSizeIndex(3);
    // The top and bottom come from the table, 22 and 86. On a screen 1920 wide the left and right
    // edges are 1700 and 1910, a window of 210 by 64 that stays 10 away from the right edge.
    s->TimeWindowLeft = screen.width - 220;
    s->TimeWindowRight = screen.width - 10;
    // Places the window in the lower right corner: 1920 by 1080 gives left 1545, top 945, right
    // 1920 and bottom 1080.
    s->TransportWindowLeft = screen.fullWidth - 375;
    s->TransportWindowTop = screen.fullHeight - 135;
    s->TransportWindowRight = screen.fullWidth;
    s->TransportWindowBottom = screen.fullHeight;
    // Two seconds: 88200 samples at 44100 per second are 2000 milliseconds, the same value
    // ReadProgramSettings derives when neither pre-roll key exists.
    s->PreRollMillis = int32_t(88200LL * 1000 / 44100);
    const int32_t last = waveOutDevices > 0 ? waveOutDevices - 1 : 0;
    s->SurLRFrontDevice = 0;
    // Three devices or more give 0, 1 and 2. With two, back and centre share device 1; with one or
    // none everything falls on 0, so no default points past the last device.
    s->SurLRBackDevice = waveOutDevices < 3 ? last : 1;
    s->SurBassCenterDevice = waveOutDevices < 3 ? last : 2;

    // Folders of a fresh installation live in the user's data folder.
    const std::string base = plat::DataFolder();
    // The folder names are appended without a separator, so base has to end in a slash already.
    const std::string audio = base + "Audio/";
    for (char* f : {s->ImportDirectory, s->OpenWaveDirectory, s->HDDirectory, s->AltHDDirectory, s->VipDirectory,
                    s->BouncingDirectory, s->NewVIPBaseDirectory, s->RecordDirectory})
        std::snprintf(f, kPathSize, "%s", audio.c_str());
    std::snprintf(s->FTPDirectory, kPathSize, "%sFTP/", audio.c_str());
    std::snprintf(s->RamDirectory, kPathSize, "%sRAP/", base.c_str());
    std::snprintf(s->AltRamDirectory, kPathSize, "%sRAP/", base.c_str());
    std::snprintf(s->SessionDirectory, kPathSize, "%stutorial/", base.c_str());
    // The resource text may hold backslashes; they are turned into slashes because the result is
    // appended to a path with slashes. An empty resource falls back to the fixed folder.
    std::string projectFiles = LoadResString(1080);
    if (projectFiles.empty()) projectFiles = "Audio/ProjectFiles/";
    for (char& c : projectFiles)
        if (c == '\\') c = '/';
    std::snprintf(s->ProjectFilesDirectory, kPathSize, "%s%s", base.c_str(), projectFiles.c_str());
    std::snprintf(s->TempFilePath, kPathSize, "%s", plat::TempFolder().c_str());

    // Actions 0 to 3 start as 1, 4, 2 and 5, the other six as 0.
    for (int i = 0; i < 10; ++i) s->MouseWheelAction[i] = i < 4 ? (const int32_t[]){1, 4, 2, 5}[i] : 0;
    const int32_t moveTimes[10] = {4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000};
    // Copies ten values, so the array here and the member must keep the same length; the readers
    // and writers of these numbered keys pass 10 as well.
    std::memcpy(s->ssb_ObjectMoveTimeInSamples, moveTimes, sizeof moveTimes);

    ProgramColors& c = s->Colors;
    c = DefaultProgramColors();
    const int32_t rows[4] = {3, 3, 3, 1};
    const int32_t maps[4][5] = {{0, 1, 2, 3, 8}, {4, 5, 9, 3, 8}, {6, 7, 10, 1, 2}, {0, 1, 2, 3, 0}};
    // A raw copy: the members must stay int32_t arrays of the same shape, four rows here and four
    // by five in the next line.
    std::memcpy(s->TimeDisplays.TimeDisplayRows, rows, sizeof rows);
    std::memcpy(s->TimeDisplays.TimeEditMap, maps, sizeof maps);

    // Only members that differ from zero, or whose start should stand out, are set; the memset
    // above has cleared the rest, including the colours of the windows after the first.
    for (int i = 0; i < kVisuWindows; ++i) {
        VisuSettings& v = s->Visu[i];
        v.OsciFlags = 0x800;
        v.OsciType = 0;
        v.OsciNext = -1;
        v.OsciRangeXEnd = 1.0f;
        v.OsciRangeYEnd = 1.0f;
    }
    // The first play window's colours as section "Colors_P0" starts them.
    VisuSettings& p0 = s->Visu[0];
    p0.OsciWaveColor = 0x00FF00;
    p0.OsciBackColor = 0;
    p0.OsciGridColor = 0xC0C0C0;
    p0.OsciPeakColor0 = 0x5B9C3C;
    p0.OsciPeakColor1 = 0x54CAF0;
    p0.OsciPeakColor2 = 0x0B36F0;
    p0.OsciRmsColor = 0;
    // This state and the extra table are shared by the whole program. They are reset here even
    // when s is some other record than Settings.
    SettingsDerived = SettingsState{};
    ResetExtraSettings();
}

// ---- reading -----------------------------------------------------------------------------

void ReadProgramSettings(CKor4App* app, const char* fontSection, LOGFONT* font) {
    // Needs a record prepared by InitSettingsDefaults. The table order is part of the logic:
    // Flags2 comes before ObjectMode, Flags4 before the two keys that alter its bits, and the MIDI
    // play device before the metronome's, because the later step uses the earlier result. Moving a
    // row can therefore change what is read.
    ProgramSettings* s = &Settings;
    SettingsState& d = SettingsDerived;
    const ScreenFacts& screen = g_screen;
    ReadFont(app, fontSection, font);
    for (const Key& k : kKeys) {
        switch (k.special) {
            case kSpNone: ReadKey(app, s, k); break;
            case kSpMouseMode:
                ReadKey(app, s, k);
                // Set to 1 whatever mode was read; the stored mode does not take part.
                d.CurrentDragMouseMode = 1;
                break;
            case kSpMaxBlock:
                ReadKey(app, s, k);
                // Takes the number as read, while the page limit just below gets it only within
                // its bounds: for 1 this becomes 1 and sb_MaxPages 15.
                d.BlockLimit = s->MaxBlockNumber;
                // The page cache's limit; values that would starve it or take all memory
                // give the built-in one.
                if (Global)
                    Global->sb_MaxPages = s->MaxBlockNumber >= 2 && s->MaxBlockNumber <= kMaxCachePages
                                              ? s->MaxBlockNumber
                                              : kDefaultCachePages;
                break;
            case kSpFlags2:
                ReadKey(app, s, k);
                // Called only while the bit is clear. A set bit leaves the device layer's mode as
                // it is.
                if (!(s->Flags2 & 0x2000000)) svc::devicesui::SetSyncPositionMode(1);
                break;
            case kSpFlags3:
                ReadKey(app, s, k);
                d.InputMonitoringWanted = (s->Flags3 & 0x2) ? 1 : 0;
                break;
            case kSpNoMuteSolo:
                // The key is mirrored in bit 0x100000 of Flags4, set or cleared. That works
                // because the Flags4 row stands earlier in the table; read later, it would undo
                // the change. The snapshot is taken with the bit in place, so the mirroring alone
                // does not count as a change.
                s->NoMuteSoloFades = app->IniGetInt(k.section, k.key, 0);
                if (s->NoMuteSoloFades) s->Flags4 |= 0x100000;
                else s->Flags4 &= ~0x100000;
                break;
            case kSpObjectMode:
                // Bit 0x1 of Flags2 supplies the default 0x40 when the key is missing; a stored
                // ObjectMode wins. WriteProgramSettings sets the same bit from ObjectMode, which
                // keeps the two in step.
                s->ObjectMode = app->IniGetIntEx(k.section, k.key, (s->Flags2 & 0x1) ? 0x40 : s->ObjectMode);
                break;
            case kSpFlags:
                ReadKey(app, s, k);
                // Forces bits 0x80, 0x100 and 0x800 on, whatever the file says. They enter the
                // snapshot as well.
                s->Flags |= 0x980;
                d.EngineSample16Bit = (s->Flags & 0x40) ? 1 : 0;
                ReadExtraSettings(app);
                InitCrossFadeRecords(app, s);
                break;
            case kSpMouseWheel:
                ReadNumberedInts(app, kFactors, "MouseWheelAction", s->MouseWheelAction, 10);
                break;
            case kSpMoveTimes:
                ReadNumberedInts(app, kFactors, "ssb_ObjectMoveTimeInSamples", s->ssb_ObjectMoveTimeInSamples, 10);
                break;
            case kSpPreRoll: {
                // The default for the millisecond key comes from a key in samples: 44100 there
                // gives 1000. The product is formed in 64 bits, since from 2147484 samples on it
                // would no longer fit in 32.
                const int64_t samples = app->IniGetIntEx(kFactors, "PreRollSamples", 88200);
                s->PreRollMillis = app->IniGetIntEx(k.section, k.key, int32_t(samples * 1000 / 44100));
                break;
            }
            case kSpAfterVideoHeight:
                ReadKey(app, s, k);
                ReadProgramColors(app, s, nullptr);
                ReadTimeDisplayRows(app, &s->TimeDisplays, nullptr);
                break;
            case kSpAfterVisualisation:
                ReadKey(app, s, k);
                for (int i = 0; i < kVisuWindows; ++i) ReadAnalyzerSettings(app, &s->Visu[i], nullptr, -1, 0, screen);
                break;
            case kSpTempPath: {
                // Copied to a string at once, because later INI reads on this thread reuse the
                // buffer behind it.
                const std::string path = app->IniGetString(k.section, k.key, s->TempFilePath);
                // A stored folder counts only if it exists; otherwise the system's temporary
                // folder from the defaults stays. Deleting the undo files and creating the folder
                // come afterwards, so they work on the path finally chosen.
                if (!path.empty() && plat::IsDirectory(path.c_str())) SetStringField(s, k, path.c_str());
                svc::undoui::DeleteUndoTempFiles(s->TempFilePath);
                plat::CreateFolders(s->TempFilePath);
                break;
            }
            case kSpVstDir:
                // Put in place before ReadKey so that it serves as the default for a missing key.
                if (!s->VSTPluginsDirectory[0]) SetStringField(s, k, "./VstPlugins");
                ReadKey(app, s, k);
                break;
            case kSpSkin:
                ReadKey(app, s, k);
                // A skin that fails validation is emptied. The snapshot takes the empty name too,
                // so the file keeps its entry unless the choice changes during the run.
                if (FieldPtr(s, k)[0] && !svc::skins::ValidateSkin(SkinIniName(k.key), FieldPtr(s, k)))
                    FieldPtr(s, k)[0] = 0;
                break;
            case kSpCapIn:
                ReadKey(app, s, k);
                // Extra entries are added to the wave devices before the cap, so a number that
                // points to one of them is kept: two devices and one extra entry allow 0 to 2.
                CapDevice(s, k, svc::devicesui::WaveInDevices() + svc::devicesui::ExtraInputEntries());
                break;
            case kSpCapOut:
                ReadKey(app, s, k);
                CapDevice(s, k, svc::devicesui::WaveOutDevices() + svc::devicesui::ExtraOutputEntries());
                break;
            case kSpNoWdm:
                s->NoWDMOpen = app->IniGetInt(k.section, k.key, 0);
                // Only clears the bit. With the key at 0 the bit keeps whatever Flags4 brought,
                // unlike the mute and solo case above, which sets it both ways.
                if (s->NoWDMOpen) s->Flags4 &= ~0x4000;
                break;
            case kSpNoWaveFormatQuery:
                s->NoWaveFormatQuery = app->IniGetInt(k.section, k.key, 0);
                // The inverse of the key: a missing key or 0 gives 1, any other number gives 0.
                d.NoWaveFormatQueryFlag = s->NoWaveFormatQuery == 0 ? 1 : 0;
                break;
            case kSpAsioName: {
                // In the file "None" stands for no driver, in the record an empty name does. The
                // two lines around the read translate in one direction, the writing loop in the
                // other.
                const std::string def = s->AsioDriverName[0] ? s->AsioDriverName : "None";
                app->IniGetText(k.section, k.key, def.c_str(), s->AsioDriverName, k.size);
                if (std::strcmp(s->AsioDriverName, "None") == 0) s->AsioDriverName[0] = 0;
                break;
            }
            case kSpAfterAsioOut:
                ReadKey(app, s, k);
                svc::devicesui::ReadOutputDeviceLists(app);
                break;
            case kSpNoZlm:
                s->NoZLMInit = app->IniGetInt(k.section, k.key, 0);
                // The setting just read is handed on, so it has to be fetched before the input
                // lists.
                svc::devicesui::ReadInputDeviceLists(app, s->NoZLMInit);
                break;
            case kSpMetronomeDevice:
                s->MetronomDeviceID = app->IniGetInt(k.section, k.key, s->GlobalMidiPlayDevice);
                break;
            case kSpMidiDisable:
                // Without a MIDI output the default turns to 1. It is only a default: a stored 0
                // still leaves MIDI enabled.
                s->MidiDisable = app->IniGetInt(k.section, k.key,
                                                svc::midiui::MidiOutDevices() == 0 ? 1 : s->MidiDisable);
                break;
            case kSpMidiOut: {
                const int32_t devices = svc::midiui::MidiOutDevices();
                for (int i = 0; i < kMidiOutFlagSlots; ++i) {
                    char key[16];
                    std::snprintf(key, sizeof key, "out%02d", i);
                    // The copy is needed because the flag read a few lines below goes through the
                    // same thread buffer.
                    const std::string name = app->IniGetString(kMidi, key, "");
                    std::snprintf(key, sizeof key, "flag%02d", i);
                    const int32_t flag = app->IniGetIntEx(kMidi, key, 0);
                    // Empty slots and zero flags are skipped, so they do not reset a device's
                    // flags.
                    if (!flag || name.empty()) continue;
                    // Matched by name, not by slot: if the device stored in "out00" is now number
                    // 2, its flag goes to device 2. Devices with identical names each get it, as
                    // the search does not stop at the first hit.
                    for (int32_t dev = 0; dev < devices; ++dev) {
                        const char* n = svc::midiui::MidiOutDeviceName(dev);
                        if (n && name == n) svc::midiui::SetMidiOutFlags(dev, flag);
                    }
                }
                break;
            }
            case kSpSyncFlags: {
                ReadKey(app, s, k);
                const int32_t ins = svc::midiui::MidiInDevices();
                const int32_t outs = svc::midiui::MidiOutDevices();
                // A number past the last device returns to 0, not to the last one as CapDevice
                // does. The inputs are checked against the input count, the two outputs below
                // against theirs.
                for (int32_t* v : {&s->SyncMidiIn, &s->SyncSMPTEIn, &s->SyncMediaIn})
                    if (*v >= ins) *v = 0;
                for (int32_t* v : {&s->SyncMidiOut, &s->SyncSMPTEOut})
                    if (*v >= outs) *v = 0;
                // Comes after the corrections, so the derived state does not take over numbers of
                // missing devices.
                SyncStateFromSettings(s);
                break;
            }
            case kSpAfterBroadcast:
                ReadKey(app, s, k);
                std::snprintf(d.NewWaveProjectName, sizeof d.NewWaveProjectName, "NEW1.HDP");
                std::snprintf(d.NewVipName, sizeof d.NewVipName, "NEW.VIP");
                break;
            case kSpRecentDirs: {
                // The list ends at the first empty key.
                std::vector<std::string> dirs;
                for (int i = 0; i < kRecentDirs; ++i) {
                    char key[48];
                    std::snprintf(key, sizeof key, "FormatFileDialog_RecentDir%d", i);
                    const char* dir = app->IniGetString("Paths", key, "");
                    if (!dir[0]) break;
                    // Stores a copy; dir points into the buffer that the next round of the loop
                    // overwrites.
                    dirs.emplace_back(dir);
                }
                controls::SetRecentFolders(dirs);
                break;
            }
            case kSpEnableCm:
                ReadKey(app, s, k);
                // From here on the run-time bit is what counts: at exit ENABLE_CM is rebuilt from
                // it.
                if (s->ENABLE_CM) d.RunTimeFlags |= kRunTimeEnableCm;
                else d.RunTimeFlags &= ~kRunTimeEnableCm;
                break;
        }
    }
    // Must stay behind the loop. Taken earlier, it would lack the caps and flag changes, and these
    // would be written at exit as if the user had made them.
    SettingsSnapshot = *s;
    // Set last, so LiveSettingInt and KeepLiveSetting refuse while the table is still being read
    // and the record is a mixture of old and new values.
    g_settingsRead = true;
}

ProgramColors DefaultProgramColors() {
    // Filled by position: the list must follow the order of the members in ProgramColors, and
    // inserting a member there shifts the colours after it.
    return ProgramColors{0x41B5F3, 0xEED5CA, 0xA06B5F, 0xDCDCDC, 0xE6B4C0, 0x5050FF, 0x0000FF, 0xA49090, 0xC0B6B6,
                         0, 0xDCDCDC, 0x11FFCA, 0, 0x00FFFF, 0xFFFF00, 0x202020, 0xD2D2D2, 0, 0xC0C0C0};
}

// ---- writing -----------------------------------------------------------------------------

void WriteProgramSettings(CKor4App* app, const char* fontSection, const LOGFONT* font, LOGFONT* savedFont) {
    // Runs in three stages: the live state of windows, cross-fade and sync is gathered into the
    // record, the table is compared with the snapshot and written, then the parts with their own
    // writers follow. Gathering must come first, since a bit set after its row was compared would
    // not reach the file.
    ProgramSettings* s = &Settings;
    const ProgramSettings* snap = &SettingsSnapshot;
    SettingsState& d = SettingsDerived;
    uint32_t attributes = 0;
    // A read-only settings file is made writable first. The attribute is not put back afterwards.
    if (plat::GetFileAttributes(app->m_IniPath, &attributes) && (attributes & plat::kAttrReadOnly))
        plat::SetFileAttributes(app->m_IniPath, plat::kAttrNormal);
    // Hundreds of keys: the file is replaced once at the end, not once per key.
    const std::string file = app->m_IniPath;
    plat::IniHoldWrites(file.c_str(), true);

    WriteFont(app, fontSection, font, savedFont);

    // Sets or clears one bit of a flag word and leaves its other bits alone.
    auto setBit = [](int32_t& word, int32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); };
    // Without the window's owner the stored state stays as it was.
    setBit(s->Flags, 0x80000, svc::app::SaveTimeDisplayState() != 0);
    // A negative answer means there is no window to ask, and the bit keeps its stored state.
    if (const int32_t open = svc::mixerui::MixerWindowOpen(); open >= 0) setBit(s->Flags, 0x100000, open != 0);
    // Decides the same bit as the line before. The mixer is asked again so that a closed console
    // does not clear the bit of an open mixer: console 0 and mixer 1 still give a set bit.
    if (const int32_t open = svc::transportui::TransportConsoleWasOpen(); open >= 0) setBit(s->Flags, 0x100000, open != 0 || svc::mixerui::MixerWindowOpen() == 1);
    // Dropped before Flags is compared, so a written value has this bit off.
    s->Flags &= ~0x2000000;
    setBit(s->Flags2, 0x4000000, (s->CrossFade.CrossFadeFlags & 1) != 0);
    // The counterpart of the ObjectMode default in ReadProgramSettings: 0x40 sets the bit, any
    // other mode clears it.
    setBit(s->Flags2, 0x1, s->ObjectMode == 0x40);
    s->ENABLE_CM = (d.RunTimeFlags & kRunTimeEnableCm) ? 1 : 0;
    if (const int32_t open = svc::analyzers::AnalyzerWindowOpen(); open >= 0) s->VisualisationEnabled = open ? 1 : 0;
    // Has to precede the table loop, which compares these very fields with the snapshot.
    SettingsFromSyncState(s);

    WriteExtraSettings(app);
    for (const Key& k : kKeys) {
        switch (k.special) {
            // These rows carry kNotWritten as well; leaving the loop here skips the common part
            // below.
            case kSpNoMuteSolo:
            case kSpNoWdm:
            case kSpNoWaveFormatQuery:
            case kSpNoZlm: continue;
            case kSpAsioName:
                // Written at each exit, with an empty name turned into "None" so that reading can
                // tell it apart.
                app->IniWriteString(k.section, k.key, s->AsioDriverName[0] ? s->AsioDriverName : "None");
                continue;
            case kSpMouseWheel:
                WriteChangedNumberedInts(app, kFactors, "MouseWheelAction", s->MouseWheelAction,
                                         snap->MouseWheelAction, 10);
                continue;
            case kSpMoveTimes:
                WriteChangedNumberedInts(app, kFactors, "ssb_ObjectMoveTimeInSamples", s->ssb_ObjectMoveTimeInSamples,
                                         snap->ssb_ObjectMoveTimeInSamples, 10);
                continue;
            case kSpMidiOut: {
                const int32_t devices = svc::midiui::MidiOutDevices();
                // Each slot is rewritten from the devices present now. Slots past the last device
                // get an empty name and flag 0, which overwrites old entries; the reading side
                // skips such slots.
                for (int i = 0; i < kMidiOutFlagSlots; ++i) {
                    const char* name = i < devices ? svc::midiui::MidiOutDeviceName(i) : "";
                    const int32_t flag = i < devices ? svc::midiui::GetMidiOutFlags(i) : 0;
                    char key[16];
                    std::snprintf(key, sizeof key, "out%02d", i);
                    // A missing name is stored as empty text, since null would not be written as a
                    // value but passed on as null.
                    app->IniWriteString(kMidi, key, name ? name : "");
                    std::snprintf(key, sizeof key, "flag%02d", i);
                    app->IniWriteIntEx(kMidi, key, flag, nullptr);
                }
                continue;
            }
            case kSpRecentDirs:
                for (int i = 0; i < kRecentDirs; ++i) {
                    char key[48];
                    std::snprintf(key, sizeof key, "FormatFileDialog_RecentDir%d", i);
                    // Entries past the list's end are removed, so a shorter list does not
                    // pick up old folders again at the next start.
                    const std::vector<std::string>& dirs = controls::RecentFolders();
                    app->IniWriteString("Paths", key, size_t(i) < dirs.size() ? dirs[size_t(i)].c_str() : nullptr);
                }
                continue;
            default: break;
        }
        // Steps without a key end here, before FieldPtr could be applied to their zero offset.
        // MaxBlockNumber is held back by its flag in the same test.
        if (!k.key || (k.flags & kNotWritten)) continue;
        if ((k.flags & kAlways) || SettingsChanged(s, snap, k)) WriteKey(app, s, k);
        // Colours and time display rows have no rows of their own; they hang on this one, as in
        // reading. They are handed over even if VideoHeight itself did not change, and get the
        // snapshot to compare with.
        if (k.special == kSpAfterVideoHeight) {
            WriteProgramColors(app, s, snap, nullptr);
            WriteTimeDisplayRows(app, &s->TimeDisplays, &snap->TimeDisplays, nullptr);
        }
    }
    svc::workspaces::WriteMenuLayout(app);
    WriteCrossFade(app, &s->CrossFade, nullptr, &snap->CrossFade, -1);
    for (int i = 0; i < kVisuWindows; ++i) WriteAnalyzerSettings(app, &s->Visu[i], nullptr, nullptr, '?', false);
    svc::devicesui::WriteDeviceLists(app);
    // Ends the hold begun above, with the same path, and lets the collected changes go out. A
    // return added anywhere in between would leave the file's writes held.
    plat::IniHoldWrites(file.c_str(), false);
    *savedFont = *font;
}
