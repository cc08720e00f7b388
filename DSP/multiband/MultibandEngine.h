#pragma once
// The multiband dynamics engine's block: the bound effect's input split into the bands of
// its layout by the crossover set, one look-ahead gain computer per band, the bands summed
// (or one band listened to) and written out, all delayed by exactly the latency the effect
// reports. And the parameter families the multiband adapter loads into the context.
//
// thread: ProcessMultibandBlock audio, real-time safe (a block it cannot run passes through
// unchanged, counted and with a reallocation posted); the loads any thread.
#include <cstdint>

struct CDSPAEngine;
struct DspHostService;

// The rate the multiband and enhancer designs are made for: the play project's, else 44100.
int32_t CrossoverDesignRate();

// 1 processed; 0 passed through.
int32_t ProcessMultibandBlock(CDSPAEngine& e, int32_t isFloat, int32_t first, int32_t n);
// kParamsCrossover and kParamsMultibandBands; 0 for any other family (left to its owner).
int32_t LoadMultibandFamily(CDSPAEngine& e, int32_t family, bool resetState);

// The DSP host entries of the multiband engine: its block, its crossover design (on the
// audio thread only the filters' memory is cleared) and its parameter families.
void FillMultibandHostEntries(DspHostService& host);
