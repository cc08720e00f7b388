#pragma once
// The program's wiring of the window tier: every window-tier service (controls/services)
// whose provider exists gets its entries here, once, in a fixed order. No other file
// installs them. Services whose provider is not built stay empty and answer neutrally.
class CKor4App;

// thread: ui, at start-up before CKor4App::InitInstance. Safe to call again.
void WireWindowServices(CKor4App* app);
