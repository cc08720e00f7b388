#pragma once
// The dispatcher's entry of effect number 37 (the older multiband dynamics over a range).
//
// thread: ui.
void InstallMultibandEffectEntry();
