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
struct DynamicsState;

// The rate the multiband and enhancer designs are made for: the play project's, else 44100.
int32_t CrossoverDesignRate();

// 1 processed; 0 passed through.
int32_t ProcessMultibandBlock(CDSPAEngine& e, int32_t isFloat, int32_t first, int32_t n);
// kParamsCrossover and kParamsMultibandBands; 0 for any other family (left to its owner).
int32_t LoadMultibandFamily(CDSPAEngine& e, int32_t family, bool resetState);

// The DSP host entries of the multiband engine: its block, its crossover design (on the
// audio thread only the filters' memory is cleared) and its parameter families.
void FillMultibandHostEntries(DspHostService& host);

// The advanced multiband editor's records of a multiband engine: the four band records, the
// graph rectangle and the two meters, made once (ui thread). 0 when memory ran out (what was
// made is kept for the next try).
int32_t AllocAdvancedMultibandBuffers(CDSPAEngine& e);
// Band 1..4's record; null before AllocAdvancedMultibandBuffers or for another band.
DynamicsState* AdvancedBandState(CDSPAEngine& e, int32_t band);
// thread: ui. Band 1..4 that band, any other value all four: the effect's fourteen band values
// read into the band's record, its times set up (SetupDynamicsTimes) and the values written
// back to the effect without notification. Nothing without a bound effect, without the records
// or while a preset loads ("preset_loading_flag" above 0.5). Result: the bands pushed.
int32_t PushAdvancedBandDynamics(CDSPAEngine& e, int32_t band);
