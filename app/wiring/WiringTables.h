#pragma once
// The service tables of the program as the wiring fills them: each table is taken once as the
// wiring begins, filled by the subsystems' fill functions in the fixed order of app/Wiring.h,
// and installed once at the end. Included by the wiring files only.
#include "core/services/AnalysisService.h"
#include "core/services/BroadcastService.h"
#include "core/services/CdService.h"
#include "core/services/CommandsService.h"
#include "core/services/DialogsService.h"
#include "core/services/DspHostService.h"
#include "core/services/EditService.h"
#include "core/services/EffectsService.h"
#include "core/services/EngineService.h"
#include "core/services/MarkersService.h"
#include "core/services/MediaService.h"
#include "core/services/MixerService.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/PluginsService.h"
#include "core/services/ReadAheadService.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/RecordingService.h"
#include "core/services/RecordsService.h"
#include "core/services/SettingsService.h"
#include "core/services/SurfacesService.h"
#include "core/services/UndoService.h"
#include "core/services/VideoService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"

// The engine tier's services that the program provides entries of.
struct EngineServiceTables {
    AnalysisService analysis;
    BroadcastService broadcast;
    CdService cd;
    CommandsService commands;
    DialogsService dialogs;
    DspHostService dsphost;
    EditService edit;
    EffectsService effects;
    EngineService engine;
    MarkersService markers;
    MediaService media;
    MixerService mixer;
    ObjectEditorService objecteditor;
    PluginsService plugins;
    ReadAheadService readahead;
    RecordWindowsService recordwindows;
    RecordingService recording;
    RecordsService records;
    SettingsService settings;
    SurfacesService surfaces;
    UndoService undo;
    VideoService video;
    ViewService view;
    WindowsService windows;
};

// The tables as a wiring begins: the ones the engine tier's providers start anew empty, the
// rest as installed (a filler that starts its table anew empties it itself).
EngineServiceTables StartEngineServiceTables();
// Every table into its service, once.
void InstallEngineServiceTables(const EngineServiceTables& t);
// The engine tier's own providers into the tables (app/WiringEngine.cpp).
void FillEngineTierServices(EngineServiceTables& t);
