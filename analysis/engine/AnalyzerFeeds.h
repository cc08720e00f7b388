#pragma once
// The engine's and the recorder's calls into the analyzers: the feeds of svc::analysis.
struct AnalysisService;

// thread: ui, at wiring. Fills the feed entries.
void FillAnalyzerFeeds(AnalysisService& service);
