#pragma once
// The panel's about box "About Control - Panel 2.0". A double click with the left Ctrl key held
// rolls the credits up through its placeholder, one pixel per 50 ms tick of the box's own ui
// timer, drawn from an off-screen image made once; with the right Ctrl key held it sends the
// credits to the surface (two LCD lines and the scrolling message on the time display).
#include <cstdint>
#include <string>
#include <vector>

namespace panel {

constexpr int32_t kAbPlaceholder = 1187;
constexpr int32_t kAbPicture = 1188;

// thread: ui. Runs the box modally.
void RunAboutDialog(void* ownerWindow);
// The credits script: "S:<pixels>" space, "ff:cc:text" a line in font ff and colour cc.
std::vector<std::string> CreditsScript(int32_t areaHeight);
// The two credits lines the surface's LCD shows.
extern const char* const kCreditsLcd[2];

}  // namespace panel
