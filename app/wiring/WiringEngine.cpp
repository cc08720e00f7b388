// The engine tier's own providers, in the order the tables are listed in docs/SEAMS.md.
#include "app/wiring/Wiring.h"
#include "app/wiring/WiringTables.h"
#include "edit/RemoveUnused.h"
#include "edit/TrackProperties.h"
#include "edit/ImpulseLoader.h"

#include <algorithm>
#include <utility>

#include "AudioEffects/ProjectChains.h"
#include "analysis/engine/AnalyzerFeeds.h"
#include "DSP/fftfilter/MasterSpectral.h"
#include "DSP/DspEngine.h"
#include "cd/CdMarkers.h"
#include "cd/CdTrackMove.h"
#include "core/services/CdService.h"
#include "core/ObjectDspSettings.h"
#include "core/PlayListEntry.h"
#include "core/RtRecords.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/services/BroadcastService.h"
#include "core/services/DspHostService.h"
#include "DSP/room/StereoEnhancer.h"
#include "core/services/EditService.h"
#include "core/services/EffectsService.h"
#include "core/services/EngineService.h"
#include "core/services/MarkersService.h"
#include "core/services/MediaService.h"
#include "core/services/RecordsService.h"
#include "core/services/UndoService.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "edit/TrackEdit.h"
#include "edit/ProjectLength.h"
#include "edit/WaveMarkers.h"
#include "edit/WaveUndo.h"
#include "edit/EqProcess.h"
#include "engine/devices/AsioCallback.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/mixdown/Freeze.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "core/services/MixerService.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/render/TrackChain.h"
#include "engine/render/Latency.h"
#include "engine/render/RtDynamics.h"
#include "DSP/filterbank/Filterbank.h"
#include "DSP/filterbank/Vocoder.h"
#include "DSP/room/ValveAmplifier.h"
#include "DSP/multiband/MultibandDynamics.h"
#include "DSP/multiband/MultibandEngine.h"
#include "DSP/multiband/OldMultiband.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/dynamics/OldDynamics.h"
#include "DSP/dynamics/AdvancedDynamics.h"
#include "DSP/dynamics/AdvancedDynamicsEffect.h"
#include "DSP/room/ImpulseStore.h"
#include "DSP/room/RoomSimulation.h"
#include "engine/playback/Transport.h"
#include "engine/render/VipMix.h"
#include "media/FrameTableChunk.h"
#include "plugins/FilterGraph.h"
#include "plugins/Instruments.h"
#include "plugins/LiveInstruments.h"
#include "plugins/PluginHost.h"
#include "plugins/VstTables.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/SurroundLaw.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/ObjectResampler.h"
#include "media/ExportDither.h"
#include "media/MediaStreamImport.h"
#include "media/ReaderFactory.h"
#include "project/Broadcast.h"
#include "project/SpecialProjects.h"
#include "project/VipFile.h"
#include "edit/EffectProcess.h"
#include "core/services/ReadAheadService.h"
#include "engine/playback/PlayCache.h"
#include "engine/render/GraphicData.h"
#include "core/services/AnalysisService.h"
#include "core/services/RecordingService.h"
#include "engine/playback/RecordWriteCache.h"
#include "record/RecordEncoder.h"
#include "record/InputMonitoring.h"
#include "record/PunchWindow.h"
#include "record/RecordBuffers.h"
#include "record/RecordControl.h"
#include "record/RecordTakes.h"
#include "record/RecordUnits.h"
#include "record/TakeWriters.h"
#include "edit/VipViews.h"
#include "cd/RangeBounce.h"
#include "engine/mixdown/Mixdown.h"

// Runs the engine tier's part of one life stage of a project. The order of the lines is the order
// of release: playback and monitoring stop first, then the background caches let go, and owned
// data is freed in a later stage. With pi null the steps of this function are skipped, but the
// four stage functions further down are still called, with the null passed on.
void EngineTierProjektStage(ProjektInfo* pi, int32_t stage) {
    // True only for a non-null project, so the tests on vip below need no null check of their own.
    const bool vip = pi && pi->pi_Kind == kProjektVip;
    // The tracks' blocks and the master section start from the defaults before anything else
    // of the new VIP is set up.
    if (vip && stage == kStageTracksMade) InitProjectRtState(pi);
    // Before anything of the project is freed, no play unit reads it any more.
    if (pi && stage == kStageDeleteBegin) ReleaseProjectPlayback(pi);
    if (pi && stage == kStageDeleteBegin) IO_ForgetMonitorProject(pi);
    if (vip && stage == kStageDeleteBegin) midictl::CloseAllTrackRoutes(pi);
    // The background threads leave the project before anything of it is freed.
    if (pi && stage == kStageDeleteBegin) {
        // The mark goes on before the caches are dropped, so code that looks at the flag in
        // between already finds the project on its way out.
        pi->pi_Flags |= kPfDeleting;
        ForgetGraphicDataProject(pi);
        // Only if this project is the cached one; the read-ahead of another project keeps running.
        if (IsCachedProject(pi)) SetCachedProject(nullptr);
        // Track caches are dropped one by one for wave projects only. The walk needs the track
        // list intact, which is why it belongs to the beginning of the deletion.
        if (pi->pi_Kind == kProjektWave)
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) DropTrackCache(FromNode<SampleInfo>(t));
    }
    // The read-ahead plans from the objects an undo restore frees: it lets go of them first
    // and takes the restored ones.
    static int32_t releasedForRestore = 0;
    // This stage and the next line work as a pair. The result of the release waits in the static
    // until the content is back; std::exchange then hands it over and leaves 0, so a restore stage
    // without a release before it passes 0. One static serves all projects, so the pair must
    // finish for one project before it starts for another.
    if (vip && stage == kStageContentFreeing) releasedForRestore = ReleaseCachedProject(pi);
    if (vip && stage == kStageContentRestored) RetakeCachedProject(pi, std::exchange(releasedForRestore, 0));
    // Counterpart of InitProjectRtState at kStageTracksMade, with the same limit to VIPs.
    if (vip && stage == kStageReleaseHeld) FreeProjectRtState(pi);
    if (pi && stage == kStageFreeOwned) FreeProjectImpulseStore(pi);
    if (pi && stage == kStageFreeOwned) FreeProjectMidiData(pi);
    // These four get every stage and every kind of project and pick out for themselves what
    // concerns them. At kStageFreeOwned they run after the impulse store and the MIDI data were
    // freed, but before the play state, master chains, surround plug-ins and instruments go, so
    // they must not reach for the former.
    VipProjektStage(pi, stage);
    BroadcastProjektStage(pi, stage);
    EditProjektStage(pi, stage);
    VipViewProjektStage(pi, stage);
    if (pi && stage == kStageFreeOwned) {
        ForgetProjectPlayState(pi);
        FreeMasterEffectChains(pi);
        ClearSurroundPlugins(pi);
        FreeProjectInstruments(pi);
    }
}

// Call it while the track record is still whole, since each step works from si. The MIDI route is
// closed before the track's render resources and input buffer are freed. A null track is ignored.
void EngineTierReleaseTrack(SampleInfo* si) {
    if (!si) return;
    midictl::CloseTrackRoute(si);
    FreeTrackRtResources(si, 0);
    FreeTrackInputBuffer(si);
}

// Frees what hangs on the object, not the object itself. Several calls take the address of a field
// inside the record, so the record has to be alive until this returns. A null object is ignored.
void EngineTierReleaseObject(PlayListEntry* ple) {
    if (!ple) return;
    ReleaseOwnerEffectChains(&ple->ple_Effects, &ple->ple_EffectCount);
    FreeObjectFilterGraph(ple);
    FreeObjectDspSettings(ple);
    FreeDistortionTable(&ple->ple_Dynamics);
    FreeObjectResampler(&ple->ple_Resampler, nullptr);
}

// The whole wiring for engine-tier tests and tools. The three steps cannot change places: the
// tables start from what is installed now, the engine tier's entries are written over that, and
// only then is the result put in force. In this way entries that someone else placed in the tables
// read at the start are kept.
void WireEngineTierProviders() {
    EngineServiceTables t = StartEngineServiceTables();
    FillEngineTierServices(t);
    InstallEngineServiceTables(t);
}

// Most lines only write function pointers into t, which take effect when the tables are installed.
// The Register... calls and the assignment to AsioBufferBody do not go through t and act at once.
// Where a provider's signature differs from the service's, a lambda adapts it; none captures
// anything, so each one still converts to a plain function pointer.
void FillEngineTierServices(EngineServiceTables& t) {
    EngineService& engine = t.engine;
    engine.StopPlay = StopPlay;
    engine.SetPlayCursor = SetPlayCursor;
    engine.RestartPlayback = [](ProjektInfo* pi) { RestartPlayback(pi, 0); };
    engine.CloseAudioDriver = IO_CrashCloseAsioDriver;
    // Read at the moment of the call. Storing the value here would freeze the project that was
    // playing when the program was wired; DefaultPlayDevice below reads the setting late for the
    // same reason.
    engine.GetPlayProject = [] { return PlayProject; };
    engine.SetPlayProject = SetPlayProject;
    engine.FreeTrackResources = [](SampleInfo* si, uint32_t flags) { FreeTrackRtResources(si, int32_t(flags)); };
    engine.ProcessMasterEffectByNumber = RunMasterStage;
    engine.ResetProjectDspState = ResetProjectDspState;
    engine.DefaultPlayDevice = [] { return PlaySettings.PlayDevice; };
    engine.UpdateDynamicsCoefficients = [](DynamicsRecord* record) { UpdateDynamicsCoefficients(record); };
    engine.ReloadProjectRtState = ReloadProjectRtState;
    engine.UpdateObjectResampleMode = UpdateObjectResampleMode;
    engine.SetBeatMode = SetBeatMode;
    engine.RestoreFreezeOnLoad = ::RestoreFreezeOnLoad;
    engine.ApplyDeferredFreeze = ::ApplyDeferredFreeze;

    // The plug-in host: the VST tables of tracks and master sections.
    PluginsService& plugins = t.plugins;
    // The service passes plug-in tables and graphs as void pointers, so that its callers need not
    // know the types. The casts here check nothing: a caller must hand over a VstPluginTable to
    // this entry and a FilterGraph to the graph entries.
    plugins.ProcessVstTable = [](void* table, void* buffer, int32_t frames, uint32_t passFlags, void* stage) {
        ProcessVstTable(static_cast<VstPluginTable*>(table), buffer, frames, passFlags, stage);
    };
    plugins.ProcessFilterGraphBuffer = [](void* graph, void* buffer, int32_t bytes) {
        ProcessFilterGraphBuffer(static_cast<FilterGraph*>(graph), buffer, bytes);
    };
    plugins.GetGraphLatency = [](void* graph) { return GetGraphLatency(static_cast<const FilterGraph*>(graph)); };
    plugins.FreeOwnerPlugins = FreeOwnerPlugins;
    plugins.CloneOwnerPlugins = CloneOwnerPlugins;
    plugins.EmptyVstTable = EmptyVstTable;
    plugins.PreparePlugins = PreparePlugins;
    plugins.LoadTrackVstRecord = LoadTrackVstRecord;
    plugins.WriteTrackVstRecords = WriteTrackVstRecords;
    plugins.LoadTrackGraphChunk = LoadTrackGraphChunk;
    plugins.WriteTrackGraphChunks = WriteTrackGraphChunks;
    // The first master section's plug-ins in projects; a mixer setup brings the masters' anew.
    plugins.WriteGraphChunks = [](ProjektInfo* pi, ChunkWriter* w) {
        // Instruments are written first, and if that fails the master plug-in chunks are not
        // attempted. The result is 1 only when both were written.
        return WriteProjectInstrumentChunks(pi, w) && WriteMasterPluginChunks(pi, w) ? 1 : 0;
    };
    // The project's VST instruments: heard before the tracks, kept in the VIP (the instruments
    // with the mixer chunks, each track's instrument and routes with the track).
    plugins.RenderInstruments = RenderProjectInstruments;
    plugins.LoadProjectInstrument = LoadProjectInstrumentRecord;
    plugins.LoadTrackInstrumentChunk = LoadTrackInstrumentChunk;
    plugins.WriteTrackInstrumentChunk = WriteTrackInstrumentChunk;
    plugins.ValidateTrackInstruments = ValidateTrackInstruments;
    plugins.NumberLiveInstrumentRows = NumberLiveInstrumentRows;
    plugins.LiveInstrumentRow = LiveInstrumentRow;
    plugins.UpdateLiveInstruments = UpdateLiveInstruments;
    plugins.BeginLiveInstrumentBuffer = BeginLiveInstrumentBuffer;
    plugins.LiveInstrumentOutput = LiveInstrumentOutput;
    plugins.EndLiveInstrumentBuffer = EndLiveInstrumentBuffer;
    plugins.LoadMasterVstRecord = LoadMasterVstRecord;
    plugins.LoadMasterGraphChunk = LoadMasterGraphChunk;
    t.mixer.PrepareMixerSetupLoad = ClearMasterPlugins;
    // Objects' graphs: run in the object's own format, copied (undo copies share), freed with
    // the object, kept in the VIP.
    plugins.ProcessObjectGraph = [](void* graph, void* buffer, int32_t frames, int32_t channels, int32_t isFloat) {
        ProcessFilterGraphBlock(static_cast<FilterGraph*>(graph), buffer, frames, channels, isFloat != 0);
    };
    // Every graph of the project halted when its play stops.
    plugins.StopProjectPlugins = StopProjectPlugins;
    plugins.CopyObjectFilterGraph = CopyObjectFilterGraph;
    plugins.SameObjectGraphs = SameObjectGraphs;
    plugins.LoadObjectGraphChunk = LoadObjectGraphChunk;
    plugins.WriteObjectGraphChunks = WriteObjectGraphChunks;
    // The surround masters' graphs: run on their pairs, kept in the VIP.
    plugins.RunSurroundGraph = RunSurroundGraph;
    plugins.LoadSurroundGraphChunk = LoadSurroundGraphChunk;
    plugins.WriteSurroundGraphChunks = WriteSurroundGraphChunks;

    BroadcastService& broadcast = t.broadcast;
    broadcast.WriteBroadcastChunks = WriteSampleBroadcastChunks;
    broadcast.InitSampleBroadcast = InitBroadcastInfo;
    broadcast.FreeSampleBroadcast = FreeBroadcastData;

    DspHostService& dsphost = t.dsphost;
    // Asked anew on each call, because the mix format can change after wiring. A stereo block of
    // 512 frames takes 2048 bytes with kMix16 and 4096 bytes with the other formats.
    dsphost.PlayMixSampleBytes = [] { return MixFormat() == kMix16 ? 2 : 4; };
    dsphost.GetPlayBlockSize = GetPlayBlockSize;
    RegisterRealTimeEffectTypes();
    FillMultibandHostEntries(dsphost);
    // the master section's multiband stage
    FillOldMultibandHostEntries(dsphost);
    // the denoiser, dehisser and FFT filter compound
    RegisterCompoundEffectType();
    FillFilterbankHostEntries(dsphost);
    RegisterVocoderEffectType();
    // the room simulation
    RegisterRoomSimulationEffectType();
    // the rooms' impulse loader (found, opened and resampled on the ui thread)
    dsphost.ReadImpulseFile = ReadRoomImpulseFile;
    // the valve amplifier
    RegisterValveAmpEffectType();
    // the one global stereo enhancer in the master section's stage; releasing it (2) frees
    // its design once no render holds it
    dsphost.MasterEnhancerBlock = EnhanceMasterChunks;
    // the master section's spectral stage (dehisser and FFT filter curve); the multiband's
    // release (1) stays the one its entries installed
    dsphost.MasterSpectralBlock = [](MasterSection* ms, int32_t isFloat, void* buffer, const void* lookahead,
                                     int32_t frames, int32_t fftLength, int32_t, int32_t) {
        // The last two numbers of the service's signature have no use in this stage and are
        // dropped.
        RunMasterSpectralBlock(ms, isFloat, buffer, lookahead, frames, fftLength);
    };
    // Static because the lambda below captures nothing and can only reach names with static
    // storage.
    static void (*multibandRelease)(int32_t) = nullptr;
    // Has to come after the multiband entries are filled and before the entry is replaced. Read
    // one statement later, it would hold the lambda itself, which would then call itself without
    // end for stage 1.
    multibandRelease = dsphost.ReleaseMasterEngine;
    dsphost.ReleaseMasterEngine = [](int32_t which) {
        // One entry serves three engines by number: 1 the multiband, 2 the enhancer, 3 the
        // spectral stage. Other numbers do nothing.
        if (which == 1 && multibandRelease) multibandRelease(which);
        if (which == 2) ReleaseMasterEnhancer();
        if (which == 3) ReleaseMasterSpectralStage();
    };
    // the classic real-time dynamics (236)
    RegisterOldDynamicsEffectType();
    FillOldDynamicsHostEntries(dsphost);
    // the advanced real-time dynamics (237): its curve, block and parameter load
    RegisterDynamicsEffectType();
    FillAdvancedDynamicsHostEntries(dsphost);
    // From the audio thread: one message per shortage, no allocation and no lock; the main
    // thread's housekeeping makes the buffers (ReallocatePassedEngine).
    dsphost.PostBufferReallocation = [](CDSPAEngine* e) {
        // The exchange sets the flag and tells whether it was set before, in one step. If two
        // buffers in a row run short, the first finds 0 and posts, the second finds 1 and returns,
        // so the queue holds one message for this engine.
        if (!e || __atomic_exchange_n(&e->reallocPosted, 1, __ATOMIC_ACQ_REL)) return;
        EngineMessage m{};
        m.em_Kind = kEmReallocate;
        // The engine travels as a bare address, so it must still exist when the message is
        // handled. Going through intptr_t gives the pointer a defined integer form before it is
        // widened to 64 bits.
        m.em_Numbers[0] = int64_t(reinterpret_cast<intptr_t>(e));
        // If the message could not be posted, the flag is taken back so that the next shortage
        // tries again. After a successful post it stays set here; clearing it is left to the side
        // that handles the message.
        if (!PostEngineMessage(m)) __atomic_store_n(&e->reallocPosted, 0, __ATOMIC_RELEASE);
    };

    EditService& edit = t.edit;
    edit.ObjectChanged = InitInsertedObject;
    // The service has no third argument, so calls through it always pass 0; code that needs
    // another value has to call SetProjectLength directly.
    edit.SetProjectLength = [](ProjektInfo* vip, int32_t length) { SetProjectLength(vip, length, 0); };
    edit.AddTrack = AddTrackAfter;
    edit.AddTrackLike = AppendTrackLikeFirst;
    edit.ComputeRemovableLength = ComputeRemovableLength;
    edit.GetPairedTrack = GetPairedTrack;

    MarkersService& markers = t.markers;
    markers.WriteWaveMarkerChunks = WriteWaveMarkerChunks;
    markers.ReadWaveMarkerChunks = ReadWaveMarkerChunks;

    MediaService& media = t.media;
    media.AttachAudioReader = [](ProjektInfo* pi, SampleInfo* si, SIExtension* ext, int32_t) {
        // The number in the service's fourth place is ignored, and no fourth argument of its own
        // is given to the reader.
        return AttachAudioReader(pi, si, ext, nullptr);
    };
    media.GetFileBitsOfSample = GetSampleBits;
    media.GetProjectSampleBits = GetProjectSampleBits;
    media.IsReaderReadOnly = IsReaderReadOnly;
    media.ProbeWithAudioReader = ProbeWithAudioReader;
    media.IsCompressedProject = IsCompressedProject;
    media.HasCompressedSourceReader = HasCompressedSourceReader;
    media.OpenImportReader = OpenImportReader;
    media.WriteMp3tChunk = [](ProjektInfo* pi, ChunkWriter* writer) { WriteFrameTableChunk(pi, writer); };
    media.AttachReaderFromChunk = AttachReaderFromChunk;
    media.ProbeWithDirectShow = CheckStreamAudio;
    media.ImportWithDirectShow = ImportWithDirectShow;
    media.ProbeWithQuickTime = IsQuickTimeAiff;
    media.ImportWithQuickTime = ImportWithQuickTime;

    EffectsService& effects = t.effects;
    effects.GetEffectShortName = EffectFileWord;
    effects.CloneImpulseStore = CloneProjectImpulseStore;
    effects.RestoreImpulseStore = RestoreProjectImpulseStore;
    effects.FreeImpulseStore = FreeProjectImpulseStore;
    effects.ValidateImpulseFileRefs = ValidateProjectImpulseIds;
    effects.RegisterImpulseFiles = ReadImpulseFileList;
    effects.RefreshObjectRtEffects = [](ProjektInfo* pi, PlayListEntry* o) { AddRefChainImpulses(pi, o); };
    effects.ReleaseObjectRtEffects = [](ProjektInfo* pi, PlayListEntry* o) { ReleaseChainImpulses(pi, o); };
    effects.CopyObjectResources = CopyObjectEffectChains;
    effects.CopyTrackResources = CopyTrackEffectChains;
    effects.SaveEffectChains = SaveOwnerEffectChains;
    effects.LoadEffectChains = LoadOwnerEffectChains;
    effects.ReleaseEffectChains = ReleaseOwnerEffectChains;
    effects.FindMasterEffect = FindMasterEffect;
    effects.CreateMasterEffectChain = CreateMasterEffectChain;
    effects.SetParameterValue = SetEffectParameterValue;
    effects.SetParameterBuffer = SetEffectParameterBuffer;
    effects.FillPreviewBuffer = FillEffectPreviewBuffer;
    effects.SetEffectStates = SetMasterEffectStates;
    effects.EnableMasterPlaceholders = EnableMasterPlaceholders;
    // The export dither of the media layer: one noise-shaping object per channel.
    effects.CreateExportDither = [](int32_t bits, int32_t rate) -> void* {
        // Each call makes one channel's object: the second output is passed as null, so stereo
        // callers call twice. The pointer starts null, and null is what the caller gets if nothing
        // was created.
        CPOWrDither* d = nullptr;
        CreateExportDither(bits, rate, &d, nullptr);
        return d;
    };
    effects.FreeExportDither = [](void* state) {
        // FreeExportDither works on this local pointer. The caller's own copy is not cleared and
        // must not be used afterwards.
        auto* d = static_cast<CPOWrDither*>(state);
        FreeExportDither(&d, nullptr);
    };
    effects.DitherFloatToPcm = [](void* state, void* state2, const float* in, uint8_t* out, int32_t count, int32_t bits,
                                  int32_t channels) {
        auto* left = static_cast<CPOWrDither*>(state);
        // With one channel the second state is not looked at, so mono callers may pass null for
        // it.
        auto* right = channels > 1 ? static_cast<CPOWrDither*>(state2) : nullptr;
        // 8 and 16 bits take the first branch and are written as int16_t, so out must be aligned
        // for that type; 20, 24 and higher values take the 24-bit conversion, which writes plain
        // bytes.
        if (bits <= 16) ConvertFloatToPcm16(in, reinterpret_cast<int16_t*>(out), count, left, right);
        else ConvertFloatToPcm24(in, out, count, left, right);
    };

    UndoService& undo = t.undo;
    undo.StoreWaveUndo = [](ProjektInfo* pi) -> int32_t {
        // Preset to 1 because success is read back from this global: whatever clears it while the
        // undo copy is made, such as the abort button, turns the result into 0. A value left over
        // from an earlier abort would otherwise report a failure at once.
        ContinueProcessing = 1;
        // Both ranges cover the whole wave: with a length of 44100, old and new each run from 0 to
        // 44100. The project is read here without a null test, so pi must be valid.
        AddUndoHistEntry(pi, 0, pi->pi_Length, 0, pi->pi_Length, kUndoReplace, 0, 1);
        return ContinueProcessing ? 1 : 0;
    };
    undo.WaveUndo = [](ProjektInfo* pi) { UndoHistUndo(pi); };
    undo.WaveRedo = [](ProjektInfo* pi) { UndoHistRedo(pi); };

    // The driver's full buffer callback and the monitor matrix the mixer's changes rebuild.
    AsioBufferBody = IO_AsioBufferCallback;
    MixerService& mixer = t.mixer;
    mixer.UpdateAsioMonitorMatrix = [](ProjektInfo* pi, int32_t flag) { IO_UpdateAsioMonitorMatrix(pi, flag); };
    mixer.GetMasterSection = GetMasterSection;
    CdService& cd = t.cd;
    cd.RenumberCdMarkers = RenumberCdMarkers;
    cd.HasCdMarkers = [](ProjektInfo* pi) { return CountCdMarkers(pi, 1) > 0 ? 1 : 0; };
    // The service also passes the project, but the marker alone decides.
    cd.IsCdTrackMarker = [](ProjektInfo*, PlayListEntry* marker) { return IsCdTrackMarker(marker); };
    cd.IsCdArrangeMode = IsCdArrangeMode;
    cd.SelectCdTrackAt = SelectCdTrackAt;
    cd.NearestCdTrackBoundary = NearestCdTrackOffset;
    cd.DropCdTrackAtPosition = FinishCdTrackDrag;
    cd.SetCdMarker = [](ProjektInfo* pi, int32_t position) {
        // SetCdMarker reports the new marker through its last argument. Starting from null makes
        // null the answer when it sets none.
        PlayListEntry* marker = nullptr;
        SetCdMarker(pi, kCdTrack, nullptr, position, 1, 0, 1, 0, &marker);
        return marker;
    };
    cd.RenderRangeToObject = [](ProjektInfo* vip, int32_t bits, int32_t mono, const char* path, int32_t track,
                                uint32_t flags, PlayListEntry** object) {
        // The bounce yields two things: the object in the VIP as its result and the project behind
        // it through the last argument. The object is handed on even when it is null, so the
        // caller's variable is always written if one was given; the project is returned only when
        // an object was made.
        ProjektInfo* result = nullptr;
        PlayListEntry* made =
            BounceTrackRange(vip, track, bits, mono ? kBounceMono : kBounceStereo, path, flags, &result);
        if (object) *object = made;
        return made ? result : nullptr;
    };

    RecordsService& records = t.records;
    // With engine-tier wiring alone these three do the whole job. In the full program the window
    // tier's part follows them, which is why they are declared in Wiring.h and not kept local to
    // this file.
    records.ProjektServices = EngineTierProjektStage;
    records.ReleaseTrackResources = EngineTierReleaseTrack;
    records.ReleaseObjectResources = EngineTierReleaseObject;

    ReadAheadService& readahead = t.readahead;
    readahead.ReleaseSampleReadAhead = DropTrackCache;

    AnalysisService& analysis = t.analysis;
    analysis.RequestTrackGraphicData = [](SampleInfo* si) { RequestTrackGraphicData(si); };
    FillAnalyzerFeeds(analysis);

    // The record buffer path: posted buffers, meters and the cache's failed writes.
    RecordingService& recording = t.recording;
    recording.PostRecordBuffer = [](uintptr_t window, uintptr_t handle, plat::WaveHeader* header) {
        PostRecordBufferMessage(window, handle, header);
    };
    recording.FeedRecordLevels = FeedRecordMeters;
    recording.ReportRecordWriteFailure = ReportRecordWriteError;
    // Starting and stopping recordings, the takes' objects and the punch window.
    recording.StartRecord = [](ProjektInfo* pi, int32_t rate, int32_t fromSpace) {
        // Calls through the service always start with the last two arguments at 0.
        return StartRecord(pi, rate, fromSpace, 0, 0);
    };
    recording.StopRecord = [](ProjektInfo* pi) { StopRecord(pi, 1); };
    recording.StepPunchRecording = UpdatePunchMonitoring;
    recording.CloseInputMonitoring = CloseInputMonitoring;
    recording.MoveTakeToObject = RelinkTakeObject;
    recording.ReleaseTake = UnlinkTakeObject;
    recording.GetPunchWindow = [](ProjektInfo* pi, int32_t* punchIn, int32_t* rangeStart, int32_t* rangeEnd) -> int32_t {
        // A record unit counts only if pi is the project being recorded right now; null or another
        // project gives none.
        RecordUnit* u = pi && GetRecordingProject() == pi ? GetProjectRecordUnit(pi) : nullptr;
        // The three outputs are left untouched in this case, so a caller must look at the result
        // before using them. On success all three are written without a null test.
        if (!u) return 0;
        *punchIn = u->ru_PunchIn;
        *rangeStart = u->ru_RangeStart;
        *rangeEnd = u->ru_RangeEnd;
        return 1;
    };
    recording.GetRecordingProject = GetRecordingProject;
    recording.RecordEncoderRecording = RecordEncoderRunning;
    recording.WriteRecordEncoder = WriteRecordEncoderFrames;
}

// Takes over the tables that others may already have filled, so that installing later does not
// wipe their entries. The ones not copied here, such as engine, plugins, effects and records,
// begin as the struct makes them and carry nothing over from an earlier wiring; what they need
// must be filled in before they are installed.
EngineServiceTables StartEngineServiceTables() {
    EngineServiceTables t;
    t.analysis = svc::analysis::Provider();
    t.cd = svc::cd::Provider();
    t.commands = svc::commands::Provider();
    t.dialogs = svc::dialogs::Provider();
    t.dsphost = svc::dsphost::Provider();
    t.markers = svc::markers::Provider();
    t.mixer = svc::mixer::Provider();
    t.objecteditor = svc::objecteditor::Provider();
    t.recordwindows = svc::recordwindows::Provider();
    t.recording = svc::recording::Provider();
    t.settings = svc::settings::Provider();
    t.surfaces = svc::surfaces::Provider();
    t.video = svc::video::Provider();
    t.view = svc::view::Provider();
    t.windows = svc::windows::Provider();
    return t;
}

// Call it once per wiring, after all filling is done, so that no service goes live with a table
// still being written. Tables the engine tier does not touch, such as commands and video, are put
// back with the content StartEngineServiceTables read, unless another filler changed them in
// between. A table added to the struct needs a line here, or its entries never reach the service.
void InstallEngineServiceTables(const EngineServiceTables& t) {
    svc::analysis::Install(t.analysis);
    svc::broadcast::Install(t.broadcast);
    svc::cd::Install(t.cd);
    svc::commands::Install(t.commands);
    svc::dialogs::Install(t.dialogs);
    svc::dsphost::Install(t.dsphost);
    svc::edit::Install(t.edit);
    svc::effects::Install(t.effects);
    svc::engine::Install(t.engine);
    svc::markers::Install(t.markers);
    svc::media::Install(t.media);
    svc::mixer::Install(t.mixer);
    svc::objecteditor::Install(t.objecteditor);
    svc::plugins::Install(t.plugins);
    svc::readahead::Install(t.readahead);
    svc::recordwindows::Install(t.recordwindows);
    svc::recording::Install(t.recording);
    svc::records::Install(t.records);
    svc::settings::Install(t.settings);
    svc::surfaces::Install(t.surfaces);
    svc::undo::Install(t.undo);
    svc::video::Install(t.video);
    svc::view::Install(t.view);
    svc::windows::Install(t.windows);
}
