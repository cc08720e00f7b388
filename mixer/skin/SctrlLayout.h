#pragma once
// Layout files of the skinned windows: the element tables that name the skinnable controls,
// the reader in its control mode (positions and decorates the controls below a root) and its
// mixer header pass (the program-wide layout values and feature bits of "mixer.ini"), the
// writer that saves a window's layout, and the skin-relative file lookup.
// The reader itself is controls/SkinLayout.h; the header skin mode is view/VipSkin.h.
// thread: ui. Not real-time safe.
#include <cstdint>
#include <cstdio>

#include "controls/SkinLayout.h"

struct VipSkinRecord;

namespace mixer {

struct SctrlControl;
using controls::SctrlElement;
using controls::SctrlElementIndexById;
using controls::SctrlElementIndexByName;

extern const SctrlElement kTrackStripElements[];  // 42 rows after the sentinel
extern const SctrlElement kMasterElements[];      // 118

constexpr int32_t kGroupMasterSecond = 707;

// Feature bits of the mixer skin.
enum : uint32_t {
    kMixerTracksSingle = 0x1,
    kMixerVerticalPairs = 0x2,
    kMixerClipButton = 0x4,
    kMixerEqFreq = 0x10,
    kMixerDynThresh = 0x40,
    kMixerDelayLen = 0x80,
    kMixerEqBypass = 0x200,
    kMixerSnapshotScreen = 0x400,
    kMixerAuxBypass = 0x800,
    kMixerAuxNoDestination = 0x1000,
    kMixerPeakMeterType = 0x2000,
};

// Global mixer option bits the dialog section sets.
enum : uint32_t { kMixerShowPlayState = 0x2, kMixerShowOsciState = 0x4 };

// The header values of "mixer.ini" (unzoomed pixels) with their defaults.
struct MixerSkinValues {
    int32_t headWidth = 40, trackWidth = 120, masterWidth = 120, surMasterWidth = 256, tailWidth = 85;
    int32_t mixerHeight = 580, trackHeight = 557, inputHeight = 0, auxHeight = 95, auxHeight2 = 0;
    int32_t fxHeight = 230, fxHeight2 = 0, eqHeight = 0, tailTop = 0;
    int32_t visibleAuxes = 4, visibleMasterSlots = 8, visibleTrackSlots = 0;
    uint32_t features = 0;
};
// The window colours and options of the mixer root's dialog section.
struct MixerSkinColours {
    int32_t background[6][2] = {{0xc8c8c8, 0xaaaaaa}, {0xc8c8c8, 0xaaaaaa}, {0xc8c8c8, 0xaaaaaa},
                                {0xc8c8c8, 0xaaaaaa}, {0xc8c8c8, 0xaaaaaa}, {0xc8c8c8, 0xaaaaaa}};  // aux, del, equ, pan, vol, right
    int32_t value = 0xf0f0f0, grayedPeak = 0xc8c8c8, knobMark = 0xdcdcdc, knobMarkDefault = 0x505050;
    int32_t zoomedFaderScale = 60;
    uint32_t options = 0;
    int32_t selectionPaintLevel = 5;
};
extern MixerSkinValues MixerSkin;
extern MixerSkinColours MixerColours;

// Calls each row's binder with the root, in table order.
void SctrlBindElements(SctrlControl* root, const SctrlElement* table);

// The folder of the root's skin (its bitmap cache's first folder), else the bitmaps folder;
// with a trailing '/'.
void SctrlSkinFolderOf(const SctrlControl* root, char* folder, int32_t size);
bool SctrlLayoutExists(const char* fileName, const SctrlControl* root);
// Reads the file from the root's skin folder (no root: the header record's folder, else the
// bitmaps folder) and parses it. 1 when a file was parsed. resource: no built-in layouts (0).
int32_t SctrlLoadLayout(SctrlControl* root, const char* fileName, int32_t resource, const SctrlElement* table,
                        VipSkinRecord* header);
// Control mode (root), header skin mode (header), mixer header pass (neither; the header
// values get their defaults first).
void SctrlParseLayout(SctrlControl* root, const SctrlElement* table, const char* text, int32_t length,
                      VipSkinRecord* header);
// Control mode (root and table) or mixer header pass (neither) over lines split once, for a
// file read for several roots.
void SctrlParseLayoutLines(SctrlControl* root, const SctrlElement* table, const controls::LayoutLines& lines);
// The layout file of SctrlLoadLayout(root, fileName, ...) read and split, for one parse or more.
class SctrlLayoutFile {
public:
    SctrlLayoutFile(const SctrlControl* root, const char* fileName);
    bool Read() const { return m_Read; }
    const controls::LayoutLines& Lines() const { return m_Lines; }

private:
    bool m_Read = false;
    controls::LayoutLines m_Lines;
};

// ---- Writing ------------------------------------------------------------------------------
// Write flags.
enum : uint32_t { kLayoutWriteNoChildren = 0x1, kLayoutWriteSkipGroups = 0x2, kLayoutWriteNoOwnSection = 0x4 };

// A layout being written: the text goes to a file beside the target, which replaces the
// target only when SctrlCloseLayout finishes it.
struct SctrlLayoutWriter {
    FILE* file;
    char target[1024];
    char temp[1040];
    int32_t failed;
};
// fileName relative to the bitmaps folder. The target's text up to and including its first
// "[END_OF_HEADER]" line is kept (*outFlag 0); without one (or without file) all is written
// anew (*outFlag 1). None when nothing can be written.
SctrlLayoutWriter* SctrlOpenLayoutForWrite(const char* fileName, int32_t* outFlag);
void SctrlWriteLayout(SctrlControl* c, SctrlLayoutWriter* writer, const SctrlElement* table, uint32_t flags);
// Finishes the file and puts it in place; 1 on success. A failed write leaves the target as
// it was.
int32_t SctrlCloseLayout(SctrlLayoutWriter* writer);

}  // namespace mixer
