#pragma once
// The engine's and the recorder's calls into the analyzers: the feeds of svc::analysis.
#include <cstdint>

struct AnalysisService;

// thread: ui, at wiring. Fills the feed entries.
void FillAnalyzerFeeds(AnalysisService& service);

// thread: ui. Whether the engine plays (the level windows are fed only then).
bool PlaybackFeedRunning();
// thread: ui. The played project's rate (44100 without one).
int32_t PlaybackFeedRate();
