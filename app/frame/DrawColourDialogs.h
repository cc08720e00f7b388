#pragma once
// The draw modes of virtual projects and the program colours with their profile files: the
// "Draw Mode / Properties in Virtual Projects" and "Colors" pages of the option dialogs.
// thread: ui.
#include <cstdint>

struct ProjektInfo;

// The mode set (0 without a project): 2 or more less 2, then clamped to 0..1; a VIP drawn in
// wave-project style gets it + 2.
int32_t SetProjectDrawMode(ProjektInfo* pi, int32_t mode);
// The flag words of the two user modes into the settings and the view's table (derived modes
// and handle sizes recomputed).
void StoreDrawModes(const uint32_t flags[2], const uint32_t second[2], const int32_t threshold[2]);
void RunDrawModeDialog(ProjektInfo* pi);

constexpr int32_t kProgramColourCount = 22;
// The 22 colours of the colour page, in its order; applying recolours the objects that kept
// the old default colours and redraws the windows.
void ReadColourSet(int32_t colours[kProgramColourCount]);
void ApplyColourSet(const int32_t colours[kProgramColourCount]);
void RunColorSetupDialog();
// A colour profile: read (keys missing or outside 0..0xFFFFFF keep their colour, then applied)
// and written with every key. 1 done.
int32_t ReadColourProfile(const char* path);
int32_t WriteColourProfile(const char* path);
