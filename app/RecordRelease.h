#pragma once
// The subsystems above the sample store keep their own state for projects, tracks and
// objects; this chains their release steps onto the store's single seams.

// thread: ui, once at start-up after every subsystem installed its own seams.
void InstallRecordRelease();
