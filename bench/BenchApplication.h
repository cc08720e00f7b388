#pragma once
// The main of a benchmark that needs the application object: built first and destroyed
// when main returns, as korstudio's main does, never from the exit handlers (by then the
// toolkit's thread storage is gone and its destructor crashes).
#include <benchmark/benchmark.h>

#include "platform/ui/Loop.h"

inline int RunBenchmarksInApplication(int argc, char** argv) {
    ui::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
