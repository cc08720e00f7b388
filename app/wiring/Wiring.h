#pragma once
// The program's wiring: every provider that exists goes into the services that call it
// (core/services/*Service.h for the engine tier, controls/services/*Service.h for the window
// tier), once, in a fixed order, before anything can call them. No other file installs
// program wiring; docs/SEAMS.md lists what is built and what is waiting.
#include <cstdint>

class CKor4App;
struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// thread: ui, once the application exists and before anything can ask the user (main.cpp, before
// the rest of the wiring and start-up's crash offer; application tests through their fixture):
// the window tier's message boxes, questions and progress (UserServices). Again: the same ones.
// Tests of single windows that wire WireProgram(nullptr) stay without them, so quiet.
void WireUserServices();
// thread: ui. Takes them out again, before the application ends (its windows go with it).
void UnwireUserServices();

// thread: ui, at start-up before InitInstance (main.cpp; application tests through their
// fixture). Each service table is filled whole in a fixed order (app/WiringTables.h): the
// engine tier's own providers (WiringEngine.cpp), the window tier's entries of the engine
// tier's services (settings and strings, project windows, dialogs, track view, the records'
// release), then the window tier's services (WiringWindow.cpp); then every table is installed
// once. Again: the same tables anew.
void WireProgram(CKor4App* app);

struct EngineServiceTables;
// The window tier's services, filled and installed, and its entries of the engine tier's
// tables in t (app/WiringWindow.cpp).
void WireWindowServices(CKor4App* app, EngineServiceTables& t);

// The part of WireProgram whose providers are engine tier themselves (project
// files, broadcast data, the engine): app/wiring/WiringEngine.cpp, library kor_wiring_engine, so
// that engine-tier tests and tools run with the same wiring without the window tier.
void WireEngineTierProviders();
// What the engine tier keeps for a project at each stage of its life (VIP undo copies and
// mixer records, broadcast data, the engine's play state); the window tier's part follows
// it in the program's ProjektServices.
void EngineTierProjektStage(ProjektInfo* pi, int32_t stage);
// What the engine tier keeps for a track and an object (their effect chains), released
// before the record goes; the window tier's part follows in the program's entries.
void EngineTierReleaseTrack(SampleInfo* si);
void EngineTierReleaseObject(PlayListEntry* ple);
