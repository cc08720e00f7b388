#pragma once
// The data a wave project shares with its WAVE files beside the markers and ranges: the nine
// RIFF INFO texts, the tempo inside the 128-byte tempo block ("zelb") and the sampler block
// ("smpl"). The chunks themselves are read and written by edit/WaveMarkers.h.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;

// The INFO ids in the order of pi_InfoTexts: title, comment, subject, keywords, software,
// engineer, technician, rights notice, artist.
constexpr int32_t kInfoTextCount = 9;
extern const char* const kInfoTextIds[kInfoTextCount];
// The index of a four-character id, -1 when it is none of the nine.
int32_t InfoTextIndex(uint32_t fourcc);

// One text object: a copy of `text` (null for null), memory type 1.
char* NewInfoText(const char* text);
void DeleteInfoText(char* text);
// Replaces the project's text `index` by a copy of `text` (null or empty: no text).
void SetInfoText(ProjektInfo* pi, int32_t index, const char* text);
// Every text the source has is copied to the target; the others stay as the target has them.
void CopyProjectInfoTexts(ProjektInfo* source, ProjektInfo* target);
// The texts, the tempo block, the chrp values and a copy of the sampler block.
void CopyWaveFileTexts(ProjektInfo* source, ProjektInfo* target);
// Destroys the nine texts and the sampler block; called when the project is deleted.
void FreeProjectInfoTexts(ProjektInfo* pi);
void FreeSamplerBlock(ProjektInfo* pi);

constexpr int32_t kZelbBytes = 128;
// The tempo of a tempo block: integer part at offset 16, fraction digits at 20. 0 for null.
double GetZelbTempo(const uint8_t* block);
// Stores the tempo (truncated toward zero; the digits after the first '.' or ',' of "%g").
// False for a null block.
bool SetZelbTempo(uint8_t* block, double tempo);
