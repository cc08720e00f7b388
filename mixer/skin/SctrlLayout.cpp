/*
 * Reads text layout files that place and decorate the mixer's controls, and writes such files back
 * from a live control tree. A header pass first fills the global MixerSkin with sizes, counts and
 * feature bits, and a control pass then walks the sections, finds the control for a section and
 * applies its keys. The control pass reads MixerSkin and the root's styles, so the header has to
 * be parsed before the controls. Writing goes the opposite way: a writer opens a temporary file,
 * the tree is written recursively with the same tables and key names, and closing it replaces the
 * old file.
 */
#include "mixer/skin/SctrlLayout.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

#include "controls/SkinFolders.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "platform/base/File.h"
#include "view/VipSkin.h"

namespace mixer {

// Reset to defaults at the start of a header pass and filled by it. The control pass reads its
// features and trackWidth, so they must already belong to the layout being applied.
MixerSkinValues MixerSkin;
// Filled by the mixer root's dialog lines during the control pass. Nothing in the parse resets it,
// so a colour or option the layout doesn't mention keeps its earlier value.
MixerSkinColours MixerColours;

// Row 0 is a placeholder, because the writer takes index 0 from an id lookup as no match, and a
// row with id 0 ends the table. The second value is the number of columns: above 1 the writer adds
// a column line, and for AUX_KNOB and TRACK_PLUGINSLOT it also caps the matching header count. New
// rows go between the first and the last.
const SctrlElement kTrackStripElements[] = {
    {-1, 0, "", "", 0, "", "", nullptr},
    {200, 1, "VOLUME_FADER", "Volume", 748, "", "dB", nullptr},
    {201, 1, "PAN_KNOB", "Pan", 749, "", "dB", nullptr},
    {202, 4, "AUX_KNOB", "AUX", 691, "", "dB", nullptr},
    {203, 4, "EQ_KNOB", "Equalizer", 693, "", "dB", nullptr},
    {205, 1, "DYN_KNOB", "Dynamics", 692, "", "", nullptr},
    {204, 1, "DELAY_KNOB", "Delay", 694, "", "%", nullptr},
    {197, 1, "DIST_KNOB", "Distortion", 0, "", "", nullptr},
    {208, 4, "EQFREQ_KNOB", "Equalizer", 693, "", "Hz", nullptr},
    {199, 1, "DYNTHRESH_KNOB", "Dynamics", 692, "", "dB", nullptr},
    {198, 1, "DELAYLEN_KNOB", "Delay", 694, "", "ms", nullptr},
    {301, 1, "MUTE_BUTTON", "Mute", 640, "Mute", "", nullptr},
    {302, 1, "SOLO_BUTTON", "Solo", 636, "Solo", "", nullptr},
    {305, 1, "AUTO_BUTTON", "Automation", 697, "Auto", "", nullptr},
    {303, 1, "DIRX_BUTTON", "DirectX PlugIn", 698, "DirX", "", nullptr},
    {304, 1, "TRACKINFO_BUTTON", "Info", 701, "", "", nullptr},
    {277, 1, "TRACKINFO2_BUTTON", "Info", 0, "", "", nullptr},
    {207, 1, "GAIN_FADER", "Gain", 893, "", "dB", nullptr},
    {270, 1, "TRACKDEST_BUTTON", "Info", 892, "", "", nullptr},
    {279, 1, "TRACKINPUT_BUTTON", "Track Input", 0, "", "", nullptr},
    {280, 1, "TRACKINPUT2_BUTTON", "Track Input", 0, "", "", nullptr},
    {285, 1, "TRACKMONITORING_BUTTON", "Input Monitoring", 0, "", "", nullptr},
    {271, 1, "TRACKROUTING_BUTTON", "Info", 891, "", "", nullptr},
    {273, 1, "TRACKBOUNCING_BUTTON", "Track Bouncing", 0, "", "", nullptr},
    {272, 4, "AUX_DEST", "AUX Destination", 0, "", "", nullptr},
    {278, 1, "AUXROUTING_BUTTON", "AUX Routing", 0, "", "", nullptr},
    {283, 8, "TRACK_PLUGINSLOT", "Plugin Slot", 0, "", "", nullptr},
    {284, 8, "TRACK_PLUGINSLOT_MENU", "Plugin Slot Menu", 0, "", "", nullptr},
    {274, 1, "EQ_BUTTON", "Equalizer", 0, "", "", nullptr},
    {275, 1, "DYN_BUTTON", "Dynamics", 0, "", "", nullptr},
    {281, 1, "DIST_BUTTON", "Distortion", 0, "", "", nullptr},
    {276, 1, "DELAY_BUTTON", "Delay", 0, "", "", nullptr},
    {282, 1, "TRACKFXPAGE_BUTTON", "Sound FX", 61221, "", "", nullptr},
    {300, 1, "TRACKLINK_BUTTON", "Link", 700, "Link", "", nullptr},
    {308, 1, "TRACKLINK2_BUTTON", "Crossfade", 700, "Link", "", nullptr},
    {206, 1, "SURPAN_DISPLAY", "Surround Panorama", 0, "", "", nullptr},
    {220, 2, "TRACK_PEAKMETER", "Peak Meter", 0, "", "", nullptr},
    {225, 1, "TRACK_PEAKMETER_TYPE", "Peak Meter Type", 0, "", "", nullptr},
    {307, 1, "CLIP_BUTTON", "Clipping Display/Peak Reset", 699, "", "", nullptr},
    {640, 1, "STATICTEXT_MUTE", "", 0, "", "", nullptr},
    {641, 1, "STATICTEXT_SOLO", "", 0, "", "", nullptr},
    {642, 1, "STATICTEXT_DIRX", "", 0, "", "", nullptr},
    {643, 1, "STATICTEXT_AUTO", "", 0, "", "", nullptr},
    {0, 0, "", "", 0, "", "", nullptr},
};

// Built like the track strip table, with the same placeholder and end row. GROUP_MASTER stands in
// two rows, 702 and 707, so the section name alone can't tell the two ids apart, whereas the
// writer looks up by id and gives both the same heading. The 8 columns of MASTER_PLUGINSLOT cap
// visible_masterdirectxslots.
const SctrlElement kMasterElements[] = {
    {-1, 0, "", "", 0, "", "", nullptr},
    {210, 2, "MASTER_VOLUME_FADER", "Master Volume", 702, "", "dB", nullptr},
    {211, 2, "MASTER_AUX_KNOB", "Master AUX", 703, "", "dB", nullptr},
    {212, 4, "MASTER_EQ_KNOB", "Master Equalizer", 704, "", "dB", nullptr},
    {217, 4, "MASTER_EQFREQ_KNOB", "Master Eqfreq", 0, "", "", nullptr},
    {213, 1, "MASTER_FFT_KNOB", "Master Fft", 0, "", "", nullptr},
    {214, 1, "MASTER_STE_KNOB", "Master Ste", 0, "", "", nullptr},
    {310, 1, "MASTER_TRACKLINK_BUTTON", "Master Tracklink", 0, "", "", nullptr},
    {311, 1, "MASTER_DIRX_BUTTON", "Master Dirx", 0, "", "", nullptr},
    {312, 1, "MASTER_NORM_BUTTON", "Master Normalize", 709, "Norm", "", nullptr},
    {313, 1, "MASTER_FFT_BUTTON", "Master Fft", 0, "", "", nullptr},
    {324, 1, "MASTER_FFT_EDIT", "Master Fft Edit", 0, "", "", nullptr},
    {330, 1, "MASTER_DEHISSER_BUTTON", "Master Dehisser Button", 61216, "", "", nullptr},
    {331, 1, "MASTER_DEHISSER_EDIT", "Master Dehisser Edit", 0, "", "", nullptr},
    {314, 1, "MASTER_STE_BUTTON", "Master Stero Enh. Button", 711, "", "", nullptr},
    {315, 1, "MASTER_INFO_BUTTON", "Master Info", 0, "", "", nullptr},
    {316, 2, "MASTER_AUXDIRX_BUTTON", "Master Auxdirx", 0, "", "", nullptr},
    {317, 2, "MASTER_AUXEXT_BUTTON", "Master Auxext", 0, "", "", nullptr},
    {325, 1, "MASTER_DESTINATION", "Master Destination", 0, "", "", nullptr},
    {326, 1, "MASTER_ROUTING", "Master Routing", 0, "", "", nullptr},
    {417, 1, "MIXER_SETUP", "Mixer Setup", 0, "", "", nullptr},
    {433, 1, "MIXER_PRESET", "Mixer Preset", 0, "", "", nullptr},
    {327, 1, "MASTER_BOUNCING", "Master Bouncing", 0, "", "", nullptr},
    {328, 1, "MASTER_MONO", "Master Mono", 0, "", "", nullptr},
    {329, 8, "MASTER_PLUGINSLOT", "Master Pluginslot", 0, "", "", nullptr},
    {336, 8, "MASTER_PLUGINSLOT_MENU", "Master Pluginslot Menu", 0, "", "", nullptr},
    {215, 1, "MASTER_COMPRESS_KNOB", "Master Compress", 0, "", "", nullptr},
    {216, 1, "MASTER_LIMITER_KNOB", "Master Limiter", 0, "", "", nullptr},
    {318, 1, "MASTER_COMPRESSOR_BUTTON", "Master Compressor Button", 61217, "", "", nullptr},
    {332, 1, "MASTER_COMPRESSOR_EDIT", "Master Compressor Edit", 0, "", "", nullptr},
    {319, 1, "MASTER_LIMTER_BUTTON", "Master Limiter Button", 61218, "", "", nullptr},
    {333, 1, "MASTER_LIMTER_EDIT", "Master Limter Edit", 0, "", "", nullptr},
    {320, 1, "MASTER_EQ_BUTTON", "Master Eq", 0, "", "", nullptr},
    {218, 1, "MASTER_DISTORTION_KNOB", "Master Distortion", 0, "", "", nullptr},
    {334, 1, "MASTER_DISTORTION_BUTTON", "Master Distortion", 0, "", "", nullptr},
    {335, 1, "MASTER_DISTORTION_EDIT", "Master Distortion Edit", 0, "", "", nullptr},
    {337, 1, "MASTER_AMPSIM_BUTTON", "Master Ampsim", 0, "", "", nullptr},
    {338, 1, "MASTER_ROOMSIM_BUTTON", "Master Roomsim", 0, "", "", nullptr},
    {339, 1, "MASTER_VOCODER_BUTTON", "Master Vocoder", 0, "", "", nullptr},
    {350, 6, "SURROUND_VOLUME_FADER", "Surround Volume Fader", 0, "", "", nullptr},
    {351, 6, "SURROUND_LIMITER_KNOB", "Surround Limiter", 910, "", "", nullptr},
    {352, 24, "SURROUND_EQ_KNOB", "Surround Eq", 0, "", "", nullptr},
    {353, 6, "SURROUND_DELAY_KNOB", "Surround Delay", 0, "", "", nullptr},
    {360, 1, "SURROUND_LINK_BUTTON", "Surround Link", 0, "", "", nullptr},
    {361, 1, "SURROUND_INFO_BUTTON", "Surround Info", 0, "", "", nullptr},
    {362, 1, "SURROUND_NORM_BUTTON", "Surround Norm", 0, "", "", nullptr},
    {363, 1, "SURROUND_FFT_BUTTON", "Surround Fft", 0, "", "", nullptr},
    {364, 4, "SURROUND_DIRX_BUTTON", "Surround Dirx", 0, "", "", nullptr},
    {365, 6, "SURROUND_SOLO_BUTTON", "Surround Solo", 909, "Solo", "", nullptr},
    {354, 6, "SURROUND_PEAKMETER", "Surround Peakmeter", 0, "", "", nullptr},
    {221, 2, "MASTER_PEAKMETER", "Master Peakmeter", 0, "", "", nullptr},
    {400, 1, "PLAY_BUTTON", "Play/Stop", 863, "Play", "", nullptr},
    {412, 4, "INPUTDB_RADIOBUTTON", "Inputdb Radiobutton", 0, "", "", nullptr},
    {414, 1, "MIXTOFILE_BUTTON", "write mixer output to file", 873, "mix to file", "", nullptr},
    {415, 1, "MIXTONAME_BUTTON", "Mixtoname", 0, "", "", nullptr},
    {421, 1, "HIDEAUX_BUTTON", "Hideaux", 0, "", "", nullptr},
    {438, 1, "HIDEAUX2_BUTTON", "Hideaux2", 0, "", "", nullptr},
    {422, 1, "HIDEFX_BUTTON", "Hidefx", 0, "", "", nullptr},
    {439, 1, "HIDEFX2_BUTTON", "Hidefx2", 0, "", "", nullptr},
    {423, 1, "HIDETRACKS_BUTTON", "hide all tracks", 868, "hide tracks", "", nullptr},
    {429, 1, "HIDEEQ_BUTTON", "Hideeq", 0, "", "", nullptr},
    {432, 1, "HIDEMASTER_BUTTON", "Hidemaster", 0, "", "", nullptr},
    {434, 1, "HIDEINPUT_BUTTON", "Hideinput", 0, "", "", nullptr},
    {401, 1, "AUXMUTE_BUTTON", "Auxmute", 0, "", "", nullptr},
    {402, 1, "FXMUTE_BUTTON", "Fxmute", 0, "", "", nullptr},
    {403, 1, "AUXRESET_BUTTON2", "Auxreset2", 0, "", "", nullptr},
    {404, 1, "FXRESET_BUTTON", "Fxreset", 0, "", "", nullptr},
    {435, 1, "EQRESET_BUTTON", "Eqreset", 0, "", "", nullptr},
    {405, 1, "STEREORESET_BUTTON", "Stereoreset", 0, "", "", nullptr},
    {406, 1, "MONORESET_BUTTON", "Monoreset", 0, "", "", nullptr},
    {407, 1, "LOADSETUP_BUTTON", "Loadsetup", 0, "", "", nullptr},
    {408, 1, "SAVESETUP_BUTTON", "Savesetup", 0, "", "", nullptr},
    {409, 1, "AUXINFO", "Auxinfo", 0, "", "", nullptr},
    {410, 1, "PEAKRESET", "Reset Peak Values", 724, "Peak reset", "", nullptr},
    {411, 1, "OSCI", "open Oscilloscope Window", 725, "Osci", "", nullptr},
    {413, 1, "HELP", "Help", 0, "", "", nullptr},
    {424, 1, "MULTICARD_BUTTON", "Multicard", 0, "", "", nullptr},
    {425, 1, "SURROUND_BUTTON", "set 5.1 Surround Mode", 864, "5.1 Surround", "", nullptr},
    {426, 1, "RECORDAUTO_BUTTON", "Recordauto", 0, "", "", nullptr},
    {430, 1, "GROUP_BUTTON", "group selected controls", 869, "Group", "", nullptr},
    {431, 1, "UNGROUP_BUTTON", "Ungroup", 0, "", "", nullptr},
    {419, 1, "MUTESTATE_BUTTON", "Mute State", 894, "", "", nullptr},
    {418, 1, "SOLOSTATE_BUTTON", "Solostate", 0, "", "", nullptr},
    {607, 8, "SNAPSHOT_BUTTON", "Snapshots", 888, "", "", nullptr},
    {608, 8, "SNAPSHOT_NAME", "Snapshots", 889, "", "", nullptr},
    {609, 4, "SNAPSHOT_SCREEN", "Snapshots", 890, "", "", nullptr},
    {502, 1, "SCROLL_BAR", "Scroll Bar", 0, "", "", nullptr},
    {503, 1, "SCROLL_LEFT", "Scroll Left", 0, "", "", nullptr},
    {504, 1, "SCROLL_RIGHT", "Scroll Right", 0, "", "", nullptr},
    {650, 1, "STATICTEXT_AUX1", "", 0, "", "", nullptr},
    {651, 1, "STATICTEXT_AUX2", "", 0, "", "", nullptr},
    {652, 1, "STATICTEXT_DELAY", "", 0, "", "", nullptr},
    {653, 1, "STATICTEXT_DYN", "", 0, "", "", nullptr},
    {654, 1, "STATICTEXT_EQ", "", 0, "", "", nullptr},
    {655, 1, "STATICTEXT_PAN", "", 0, "", "", nullptr},
    {656, 1, "STATICTEXT_VOLUME", "", 0, "", "", nullptr},
    {657, 1, "STATICTEXT_MASTERAUX", "", 0, "", "", nullptr},
    {665, 2, "STATICTEXT_MASTERAUXDIRX", "", 0, "", "", nullptr},
    {666, 2, "STATICTEXT_MASTERAUXEXT", "", 0, "", "", nullptr},
    {658, 1, "STATICTEXT_MASTERCOMP", "", 0, "", "", nullptr},
    {669, 1, "STATICTEXT_MASTERLIMITER", "", 0, "", "", nullptr},
    {659, 1, "STATICTEXT_MASTEREQ", "", 0, "", "", nullptr},
    {660, 1, "STATICTEXT_MASTERFFT", "", 0, "", "", nullptr},
    {671, 1, "STATICTEXT_MASTERDEHISS", "", 0, "", "", nullptr},
    {670, 1, "STATICTEXT_MASTERSTEREO", "", 0, "", "", nullptr},
    {661, 1, "STATICTEXT_SURFILTER", "", 0, "", "", nullptr},
    {662, 1, "STATICTEXT_SURSOLO", "", 0, "", "", nullptr},
    {663, 1, "STATICTEXT_SURDIRX", "", 0, "", "", nullptr},
    {664, 6, "STATICTEXT_SURTRACK", "", 0, "", "", nullptr},
    {667, 3, "STATICLINE_MASTER", "", 0, "", "", nullptr},
    {222, 2, "STATICTEXT_PEAK", "", 0, "", "", nullptr},
    {223, 2, "PEAK_DISPLAY", "", 0, "", "", nullptr},
    {668, 1, "STATICTEXT_MASTERDIRX", "", 0, "", "", nullptr},
    {700, 1, "GROUP_HEAD", "", 0, "", "", nullptr},
    {701, 1, "GROUP_TRACKS", "", 0, "", "", nullptr},
    {702, 1, "GROUP_MASTER", "", 0, "", "", nullptr},
    {707, 1, "GROUP_MASTER", "", 0, "", "", nullptr},
    {705, 1, "GROUP_SURROUND", "", 0, "", "", nullptr},
    {703, 1, "GROUP_TAIL", "", 0, "", "", nullptr},
    {0, 0, "", "", 0, "", "", nullptr},
};

namespace {

// Fader, slider or knob (11 to 13) by one test: every key a control is given asks it.
bool IsSliderFamily(const SctrlControl* c) { return uint32_t(c->kind) - uint32_t(SctrlFader) < 3u; }
// The test needs the three kinds to be consecutive. Kinds below the first wrap to huge unsigned
// numbers, so one comparison rejects both sides: 13 gives 2 and passes, 14 gives 3 and fails, 10
// gives 4294967295 and fails.
static_assert(SctrlSlider == SctrlFader + 1 && SctrlKnob == SctrlFader + 2);
// A root (1000, 1001) by one test.
bool SctrlLayoutIsRoot(const SctrlControl* c) { return uint32_t(c->kind) - uint32_t(SctrlMixerRoot) < 2u; }
// The two root kinds must stay neighbours for the same reason: the test accepts differences 0 and
// 1.
static_assert(SctrlConsoleRoot == SctrlMixerRoot + 1);
// A group kind (100 to 103) or a root, by one test: a tree moved by a rectangle key asks it of
// every control below. Each range's offset less its size is negative, as a wide number, only
// for a kind inside it.
bool HasChildList(const SctrlControl* c) {
    // The subtraction wraps in 32 bits and is then widened, so a kind below the range becomes
    // large and positive instead of negative. Kind 101 gives 1 - 4 = -3, while kind 50 gives
    // 4294967246 - 4, which stays positive in 64 bits.
    const int64_t group = int64_t(uint32_t(c->kind) - uint32_t(SctrlGroup)) - 4;
    const int64_t root = int64_t(uint32_t(c->kind) - uint32_t(SctrlMixerRoot)) - 2;
    // The sign bit of the OR is set when either term is negative, which means the kind lies in one
    // of the two ranges.
    return (group | root) < 0;
}
// Ties the 4 subtracted in HasChildList to the number of group kinds. A further group kind needs
// both changed.
static_assert(SctrlStripContainer == SctrlGroup + 3);

// Root styles the layout reads and writes.
enum : uint32_t {
    kRootCaption = 0x1,
    kRootGlobalDrag = 0x2,
    kRootResize = 0x4,
    kRootFramesOff = 0x80,
    kRootFlatButtons = 0x100,
};

// Edges are kept in absolute coordinates, so moving a group has to move its whole subtree or the
// children would stay behind. Width, height and the parent-relative relX and relY are left alone,
// and SetRect updates relX and relY for the control it places.
void ShiftTree(SctrlControl* c, int32_t dx, int32_t dy) {
    c->left += dx;
    c->right += dx;
    c->top += dy;
    c->bottom += dy;
    if (!HasChildList(c)) return;
    for (ListNode* n = ListFirst(&c->childList); n && n != ListEnd(&c->childList); n = n->ln_Succ)
        ShiftTree(FromNode<SctrlControl>(n), dx, dy);
}

// Takes the frame styles from strips that belong to a track, at any depth below g but not from g
// itself. It is needed beside Adjust because Adjust reaches just the controls whose sections are
// taken, and a strip may have no section of its own.
void ClearStripFrames(SctrlControl* g) {
    if (!HasChildList(g)) return;
    for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ) {
        SctrlControl* c = FromNode<SctrlControl>(n);
        if (c->kind == SctrlStrip && c->track != kSctrlNoTrack) c->style &= ~uint32_t(kSctrlStyleFrame | kSctrlStyleRaised);
        ClearStripFrames(c);
    }
}

// Either the skin's tracks_single switch or the root's own flag is enough. A null root is allowed,
// and then the switch alone decides.
bool TracksSingle(const SctrlControl* root) {
    return (MixerSkin.features & kMixerTracksSingle) || (root && root->tracksSingle);
}

// Control mode: positions and decorates the controls below the parse root.
class ControlMode final : public controls::LayoutMode {
public:
    // parseRoot must not be null, as its kind is read here. It may be a group or another control
    // below the root; m_Root is then the root it belongs to, which can be null, so Adjust checks
    // for that.
    ControlMode(SctrlControl* parseRoot, const SctrlElement* table)
        : m_ParseRoot(parseRoot), m_Table(table), m_Root(SctrlLayoutIsRoot(parseRoot) ? parseRoot : parseRoot->root) {}

    int32_t OpenSection(const char* name) override {
        // Drops the previous section's control, so keys that follow a section without a match
        // can't land on it.
        m_Control = nullptr;
        return SctrlElementIndexByName(m_Table, name);
    }
    // The dialog section acts on the parse root, even when that is not a mixer or console root.
    // m_Dialog makes SetRect treat a real root's box as the window size and lasts until the next
    // Take.
    bool OpenDialog() override {
        m_Control = m_ParseRoot;
        m_Dialog = true;
        return true;
    }
    // Picks the control a section describes, or refuses it by track. A control without a track
    // passes whatever the filter is. Filter -1 refuses controls that have a track, 0 and 1 select
    // even and odd tracks, and other values let any track through. With filter 1, track 5 is taken
    // because 5 & 1 is 1, and track 4 is refused. The last argument plays no part.
    bool Take(int32_t row, int32_t trackFilter, int32_t column, int32_t) override {
        m_Dialog = false;
        m_Control = nullptr;
        SctrlControl* c = m_Finder.Find(m_Table[row].elementId, column);
        if (!c) return false;
        // No track, a negative one or one past the bound, by one test (no track is 0xffff).
        static_assert(kSctrlNoTrack > controls::kLayoutMaxTrack);
        const bool trackless = uint32_t(c->track) > uint32_t(controls::kLayoutMaxTrack);
        if (trackFilter == -1 && !trackless) return false;
        if (trackFilter >= 0 && !trackless) {
            // With single tracks there are no pairs to tell apart: sections for filter 0 serve
            // even and odd tracks alike, and those for filter 1 are skipped so they can't
            // overwrite them.
            if (TracksSingle(m_Root)) {
                if (trackFilter == 1) return false;
            } else if ((trackFilter == 0 || trackFilter == 1) && (c->track & 1) != trackFilter) {
                return false;
            }
        }
        // Root-wide styles go on before the section's keys, so a key can still override them. A
        // button's bitmap in slot 1, for example, removes the repaint style set here.
        Adjust(c);
        m_Control = c;
        return true;
    }
    bool Key(const controls::LayoutKey& k) override;
    void DialogLine(const char* line) override;

private:
    // Carries the root's styles over to one control. They are read at the moment the control is
    // taken, so the dialog section has to come before the control sections in the file. It clears
    // frame styles but never sets them, so turning frames back on does not restore those already
    // removed.
    void Adjust(SctrlControl* c) {
        const SctrlControl* root = m_Root;
        if (!root) return;
        if (c->kind == SctrlButton && (root->rootStyle & kSctrlRootButtonsRepaint)) c->style |= kSctrlStyleRepaintBack;
        if (root->rootStyle & kRootFramesOff) c->style &= ~uint32_t(kSctrlStyleFrame | kSctrlStyleRaised);
        if (c->kind == SctrlButton && (root->rootStyle & kRootFlatButtons)) c->buttonStyle &= ~kSctrlButtonSunken;
        // Background kinds 0 and 4 are what the backgroundmode key stores for single and parts.
        // With tiled, which is 1, the slider keeps its own background mode.
        if (IsSliderFamily(c) && (root->rootStyle & kSctrlRootOwnerFaderBack) &&
            (root->backgroundKind == 0 || root->backgroundKind == 4))
            c->backgroundMode = 4;
    }
    void SetRect(SctrlControl* c, const int32_t r[4]);
    void SetBitmap(SctrlControl* c, int32_t slot, const char* name);

    // The names no folder of the search path had, each looked for once in a parse. A bitmap
    // loaded meanwhile can answer one of them by its case-folded name, so a load forgets them.
    struct Missing {
        // The remembered names count only for this cache at this size. A change in either makes
        // SetBitmap forget them.
        const SctrlBitmapCache* cache = nullptr;
        int32_t cacheCount = 0;
        int32_t count = 0;
        char names[16][controls::kLayoutMaxLine + 1];
    };
    Missing m_Missing;
    SctrlControl* m_ParseRoot;
    const SctrlElement* m_Table;
    SctrlControl* m_Root;
    // A parse moves and decorates controls but never changes the tree's shape or identities.
    SctrlFinder m_Finder{m_ParseRoot};
    // The control that Key and DialogLine act on, set by Take or OpenDialog. While it is null both
    // ignore what they are given.
    SctrlControl* m_Control = nullptr;
    bool m_Dialog = false;
};

// r holds left, top, right and bottom. For a root in the dialog section it gives just the size;
// for anything else it is relative to the parent, and the control moves together with its subtree
// before it is resized.
void ControlMode::SetRect(SctrlControl* c, const int32_t r[4]) {
    const int32_t w = r[2] - r[0], h = r[3] - r[1];
    if (SctrlLayoutIsRoot(c) && m_Dialog) {
        // A root is brought to the origin, so its right and bottom edges equal its width and
        // height. Shifting through the tree keeps the children at their distance from it.
        ShiftTree(c, -c->left, -c->top);
        c->width = w;
        c->height = h;
        c->right = w;
        c->bottom = h;
        return;
    }
    const int32_t px = c->parent ? c->parent->left : 0, py = c->parent ? c->parent->top : 0;
    // The shift is the wanted absolute position less the present one. With a parent at 100, r[0]
    // of 20 and the control now at 90, it moves by 100 + 20 - 90 = 30 and ends at 120.
    ShiftTree(c, px + r[0] - c->left, py + r[1] - c->top);
    c->relX = r[0];
    c->relY = r[1];
    int32_t width = w;
    // The file gives the bar's width for 8 visible strips, and the bar grows or shrinks with the
    // actual number. In pairs, 12 strips at a trackWidth of 60 add (12 / 2 - 8 / 2) * 60 = 120;
    // with single tracks they add (12 - 8) * 60 = 240. Fewer than 8 give a negative amount, hence
    // the floor of 0 below.
    if (c->kind == SctrlScrollBar && c->parent && c->parent->kind == SctrlMixerRoot) {
        const int32_t n = TracksSingle(c->parent) ? 1 : 2;
        width += (c->parent->visibleStrips / n - 8 / n) * MixerSkin.trackWidth;
    }
    SctrlResize(c, std::max(0, width), h);
}

// Loads a bitmap into a slot but avoids searching the folders again for a name that already failed
// in this parse. Without a cache, or with bitmaps switched off in the root style, nothing is
// remembered and the call goes straight to SctrlSetBitmap.
void ControlMode::SetBitmap(SctrlControl* c, int32_t slot, const char* name) {
    const SctrlControl* root = SctrlLayoutIsRoot(c) ? c : c->root;
    const SctrlBitmapCache* cache = root && !(root->rootStyle & kSctrlRootNoBitmaps) ? root->bitmapCache : nullptr;
    Missing& m = m_Missing;
    // A different cache, or one that has grown or shrunk, could answer a name that failed before,
    // so the list starts afresh.
    if (cache && (m.cache != cache || m.cacheCount != cache->count)) {
        m.cache = cache;
        m.cacheCount = cache->count;
        m.count = 0;
    }
    if (cache)
        for (int32_t i = 0; i < m.count; ++i)
            if (std::strcmp(m.names[i], name) == 0) {
                // Leaves the slot empty, as the first failed load of this name did, so the outcome
                // is the same without touching the disk.
                c->bitmaps[slot] = nullptr;
                return;
            }
    SctrlSetBitmap(c, slot, name);
    // A name is remembered just when the slot stayed empty and the cache did not change during the
    // load. Once 16 names are held, later failures are simply looked up each time they occur.
    if (!cache || c->bitmaps[slot] || cache->count != m.cacheCount || m.count == 16) return;
    std::snprintf(m.names[m.count++], sizeof m.names[0], "%s", name);
}

// Applies one key to the current control. The result says whether the control accepts the key: it
// is false when there is no control, when the key is unknown, and for some keys, such as the value
// box or scroll bar colours, when the kind does not fit. An accepted key may still change nothing,
// for instance when it has too few numbers.
bool ControlMode::Key(const controls::LayoutKey& k) {
    SctrlControl* c = m_Control;
    if (!c) return false;
    const bool slider = IsSliderFamily(c);
    switch (k.code) {
        case controls::kLkBbox:
            SetRect(c, k.rect);
            return true;
        // The second box means different things by kind: the bar inset of a slider, the plot area
        // of a surround display, and otherwise the text offset, which uses the first two numbers.
        // The first two kinds need all four numbers and keep their old rectangle if any is
        // missing.
        case controls::kLkBbox2:
            if (c->kind == SctrlSlider && k.count == 4)
                c->barInset = SctrlRect{k.rect[0], k.rect[1], k.rect[2], k.rect[3]};
            else if (c->kind == SctrlSurroundDisplay && k.count == 4)
                c->plotRect = SctrlRect{k.rect[0], k.rect[1], k.rect[2], k.rect[3]};
            else if (c->kind != SctrlSlider && c->kind != SctrlSurroundDisplay) {
                c->textX = k.rect[0];
                c->textY = k.rect[1];
            }
            return true;
        case controls::kLkVbox:
            // Covers two cases at once: another kind refuses the key, while a slider, fader or
            // knob with fewer than four numbers accepts it unchanged.
            if (!slider || k.count < 4) return slider;
            // Editing is switched on only together with showing the box. A box that is already
            // shown keeps its present edit setting.
            if (!(c->valueBoxFlags & kSctrlBoxShown)) c->valueBoxFlags |= kSctrlBoxShown | kSctrlBoxEdit;
            // The file gives edges, the control keeps position and size: 10,20,50,34 is stored as
            // 10, 20, 40, 14. WritePlain adds them up again.
            c->valueBox[0] = k.rect[0];
            c->valueBox[1] = k.rect[1];
            c->valueBox[2] = std::max(0, k.rect[2] - k.rect[0]);
            c->valueBox[3] = std::max(0, k.rect[3] - k.rect[1]);
            return true;
        case controls::kLkTextSize:
            // Both font bits are cleared first, so a value other than 1 or 3 selects the default
            // font. The writer puts 2 for that case.
            c->style &= ~uint32_t(kSctrlStyleFont2 | kSctrlStyleFont3);
            if (k.value == 1) c->style |= kSctrlStyleFont2;
            if (k.value == 3) c->style |= kSctrlStyleFont3;
            return true;
        case controls::kLkTextOptions:
            // Bit 1 is the shadow and bit 2 the centring. An absent bit removes its style, so 0
            // turns both off and 3 turns both on.
            c->style = (k.value & 1) ? c->style | kSctrlStyleShadowText : c->style & ~uint32_t(kSctrlStyleShadowText);
            c->style = (k.value & 2) ? c->style | kSctrlStyleCentred : c->style & ~uint32_t(kSctrlStyleCentred);
            return true;
        case controls::kLkTextColor:
            // On the slider kinds this colour also replaces the default one, so a separate default
            // colour has to follow it in the file. WritePlain keeps that order.
            if (slider)
                c->valueColor = c->valueColorDefault = k.value;
            else
                c->textColor = k.value;
            return true;
        case controls::kLkTextColorDefault:
            if (slider) c->valueColorDefault = k.value;
            return true;
        case controls::kLkFillColor: c->colors[1] = k.value; return true;
        case controls::kLkFillColorDefault: c->colors[4] = k.value; return true;
        case controls::kLkFillColor2: c->colors[2] = k.value; return true;
        case controls::kLkTransparency:
            // Works on the bitmap already in the slot, so it has no effect before the bitmap key
            // that fills it.
            if (c->bitmaps[k.slot]) SctrlSetBitmapTransparency(c->bitmaps[k.slot], k.value);
            return true;
        case controls::kLkText:
            // Empties the caption and records that this was asked for. WritePlain needs the state
            // bit to tell this from a caption that was merely empty.
            if (k.textZero) {
                c->caption[0] = 0;
                c->state |= kSctrlStateNoText;
            } else {
                SctrlSetCaption(c, k.text, int32_t(std::min<size_t>(std::strlen(k.text), kSctrlCaptionSize - 1)));
            }
            return true;
        case controls::kLkClrScroll:
        case controls::kLkClrScrollSmall:
        case controls::kLkClrOutLight:
        case controls::kLkClrOutDark:
            // These four colours exist for scroll bars alone. The conditional below yields the
            // field itself, so a single assignment serves all four keys.
            if (c->kind != SctrlScrollBar) return false;
            (k.code == controls::kLkClrScroll        ? c->clrScroll
             : k.code == controls::kLkClrScrollSmall ? c->clrScrollSmall
             : k.code == controls::kLkClrOutLight    ? c->clrOutLight
                                                     : c->clrOutDark) = k.value;
            return true;
        case controls::kLkFrames:
            if (c->kind != SctrlScrollBar) return false;
            // The bit means frames off, hence the reversed test: 0 sets it and any other value
            // clears it.
            c->scrollBarFlags = k.value == 0 ? c->scrollBarFlags | 0x1u : c->scrollBarFlags & ~0x1u;
            return true;
        case controls::kLkVisualGroup:
            // Groups from a layout are stored negated: 3 becomes -3. WritePlain writes negative
            // groups alone and turns the sign back, so a positive group does not reach the file.
            c->visualGroup = -k.value;
            return true;
        case controls::kLkControlType:
            if (!slider) return true;
            // 0 is a knob, 1 a fader and anything else a slider, the numbers WritePlain uses. The
            // key has to come before the box and bitmap keys, because those look at the kind, and
            // it can't turn another kind of control into one of these.
            SctrlChangeKind(c, k.value == 0 ? SctrlKnob : k.value == 1 ? SctrlFader : SctrlSlider);
            return true;
        case controls::kLkBitmap: {
            // An empty name leaves the slot as it is, and slot 7 is accepted without effect.
            if (!k.text[0] || k.slot == 7) return true;
            // On a fader, slots 3 and 4 stand for the marker and the zoomed bitmap, which have
            // fields of their own. Both return early, so a rectangle given with them is not kept.
            if (c->kind == SctrlFader && k.slot == 3) {
                SctrlSetMarkerBitmap(c, k.text);
                return true;
            }
            if (c->kind == SctrlFader && k.slot == 4) {
                SctrlSetZoomedBitmap(c, k.text);
                return true;
            }
            SetBitmap(c, k.slot, k.text);
            // An all-zero rectangle stands for none given. The writer recognises it by a right
            // edge of 0.
            c->bitmapRects[k.slot] = k.hasRect ? SctrlRect{k.rect[0], k.rect[1], k.rect[2], k.rect[3]} : SctrlRect{};
            if (c->kind == SctrlFader && k.slot == 1)
                c->handleHeight = k.hasRect ? k.rect[3] - k.rect[1] : SctrlBitmapHeight(c->bitmaps[1]);
            // Undoes what Adjust may have set from the root style, for a button that has been
            // given a bitmap in slot 1.
            if (c->kind == SctrlButton && k.slot == 1) c->style &= ~uint32_t(kSctrlStyleRepaintBack);
            return true;
        }
        default:
            return false;
    }
}

// The dialog keys in the order the root's readers try them; those from kMixerOnlyKeys on are
// the mixer root's alone.
using Chain = controls::LayoutKeyChain;
constexpr Chain::Entry kDialogKeys[] = {
    {"caption", Chain::kInt},           {"resize", Chain::kInt},
    {"globaldrag", Chain::kInt},        {"textcolorRGBglobal", Chain::kColour},
    {"textcolorRGBglobalinactive", Chain::kColour}, {"backgroundmode", Chain::kBare},
    {"frames", Chain::kInt},            {"clr_auxbg1", Chain::kColour},
    {"clr_auxbg2", Chain::kColour},     {"clr_delbg1", Chain::kColour},
    {"clr_delbg2", Chain::kColour},     {"clr_equbg1", Chain::kColour},
    {"clr_equbg2", Chain::kColour},     {"clr_panbg1", Chain::kColour},
    {"clr_panbg2", Chain::kColour},     {"clr_volbg1", Chain::kColour},
    {"clr_volbg2", Chain::kColour},     {"clr_rightbg1", Chain::kColour},
    {"clr_rightbg2", Chain::kColour},   {"clr_value", Chain::kColour},
    {"clr_grayedpeak", Chain::kColour}, {"clr_knobmark", Chain::kColour},
    {"clr_knobmarkdef", Chain::kColour}, {"zoomed_faderscale", Chain::kInt},
    {"showplaystate", Chain::kInt},     {"showoscistate", Chain::kInt},
    {"paint_selections", Chain::kInt},
};
// The values are indices into kDialogKeys, so both must be kept in the same order; the assertion
// below compares just the lengths. kDkAreas is 7 and covers 12 colour keys, which puts kDkValue at
// 19.
enum DialogKey : int32_t {
    kDkCaption, kDkResize, kDkGlobalDrag, kDkTextGlobal, kDkTextInactive, kDkBackground, kDkFrames,
    kDkAreas, kDkValue = kDkAreas + 12, kDkGrayedPeak, kDkKnobMark, kDkKnobMarkDefault, kDkZoomedScale,
    kDkShowPlay, kDkShowOsci, kDkPaintSelections, kDkCount,
};
constexpr int32_t kMixerOnlyKeys = kDkAreas;
static_assert(int32_t(std::size(kDialogKeys)) == kDkCount);

// Handles at most one key per line, and only while the current control is a root. A console root
// searches the first kMixerOnlyKeys entries, so mixer keys have no effect on it.
void ControlMode::DialogLine(const char* line) {
    SctrlControl* r = m_Control;
    if (!r || !SctrlLayoutIsRoot(r)) return;
    static const Chain kChain(kDialogKeys, kDkCount);
    const controls::LayoutLine l(line);
    int32_t colour = 0;
    const int32_t key = kChain.First(l, r->kind == SctrlMixerRoot ? kDkCount : kMixerOnlyKeys, &colour);
    // INT32_MIN marks a line whose key carries no readable number. The cases that use v leave
    // their setting alone then.
    int32_t v = INT32_MIN;
    if (key >= 0 && kDialogKeys[key].kind == Chain::kInt) l.ReadInt(kDialogKeys[key].key, &v);
    // Indexed by the key number, so the order is that of the first three dialog keys. It differs
    // from the order of the bit values, where global drag comes before resize.
    static constexpr uint32_t kBits[] = {kRootCaption, kRootResize, kRootGlobalDrag};
    switch (key) {
        case kDkCaption:
        case kDkResize:
        case kDkGlobalDrag:
            if (v != INT32_MIN) r->rootStyle = v ? r->rootStyle | kBits[key] : r->rootStyle & ~kBits[key];
            return;
        case kDkTextGlobal: r->textColorGlobal = colour; return;
        case kDkTextInactive: r->textColorInactive = colour; return;
        case kDkBackground:
            // The word is looked for anywhere in the line, and an unknown one leaves the
            // background kind as it was.
            if (std::strstr(line, "=tiled")) r->backgroundKind = 1;
            if (std::strstr(line, "=single")) r->backgroundKind = 0;
            if (std::strstr(line, "=parts")) r->backgroundKind = 4;
            return;
        case kDkFrames:
            if (v == INT32_MIN) return;
            // Bit 1 keeps the frames and bit 2 makes buttons flat. A value of 0 removes frames, 2
            // removes them and flattens buttons, and 3 keeps frames with flat buttons. Strips lose
            // their frames at once; other controls lose theirs when Adjust reaches them.
            if (!(v & 1)) {
                r->rootStyle |= kRootFramesOff;
                if (r->kind == SctrlMixerRoot) ClearStripFrames(r);
            } else {
                r->rootStyle &= ~kRootFramesOff;
            }
            r->rootStyle = (v & 2) ? r->rootStyle | kRootFlatButtons : r->rootStyle & ~kRootFlatButtons;
            return;
        case kDkValue: MixerColours.value = colour; return;
        case kDkGrayedPeak:
            MixerColours.grayedPeak = colour;
            // The root keeps a copy of the global colour, so both are set together.
            r->grayedPeakColor = MixerColours.grayedPeak;
            return;
        case kDkKnobMark:
        case kDkKnobMarkDefault:
            (key == kDkKnobMark ? MixerColours.knobMark : MixerColours.knobMarkDefault) = colour;
            // The pens depend on both knob colours, so they are set up again after a change to
            // either one.
            SctrlInitPens(MixerColours.knobMark, MixerColours.knobMarkDefault);
            return;
        case kDkZoomedScale:
            // Clamped to 1 to 1000, so the scale can't become 0, and stored globally as well as on
            // the root.
            if (v != INT32_MIN) r->zoomedFaderScale = MixerColours.zoomedFaderScale = controls::LayoutClamp(v, 1, 1000);
            return;
        case kDkShowPlay:
        case kDkShowOsci: {
            const uint32_t bit = key == kDkShowPlay ? kMixerShowPlayState : kMixerShowOsciState;
            if (v != INT32_MIN) MixerColours.options = v ? MixerColours.options | bit : MixerColours.options & ~bit;
            return;
        }
        case kDkPaintSelections:
            if (v == INT32_MIN) return;
            // Levels build on each other, so the three flags are cleared first. Level 2 sets focus
            // and box frames; level 5 sets all three flags and stores 5 as the paint level. Levels
            // below 3 don't touch the stored paint level.
            r->rootFlags &= ~uint32_t(kSctrlRootFocusFrames | kSctrlRootBoxFrames | kSctrlRootNoFrames);
            if (v >= 1) r->rootFlags |= kSctrlRootFocusFrames;
            if (v >= 2) r->rootFlags |= kSctrlRootBoxFrames;
            if (v >= 3) {
                r->rootFlags |= kSctrlRootNoFrames;
                MixerColours.selectionPaintLevel = controls::LayoutClamp(v, 3, 1000);
            }
            return;
        default:
            // The background colours of the mixer's areas, two each.
            if (key >= kDkAreas && key < kDkValue) MixerColours.background[(key - kDkAreas) / 2][(key - kDkAreas) % 2] = colour;
            return;
    }
}

// The mixer header's dialog keys in the order its readers try them: the sizes, the counts,
// the switches.
constexpr Chain::Entry kHeaderKeys[] = {
    {"head_width", Chain::kInt},     {"track_width", Chain::kInt},    {"master_width", Chain::kInt},
    {"surmaster_width", Chain::kInt}, {"tail_width", Chain::kInt},    {"mixer_height", Chain::kInt},
    {"track_height", Chain::kInt},   {"input_height", Chain::kInt},   {"aux_height", Chain::kInt},
    {"aux_height2", Chain::kInt},    {"fx_height", Chain::kInt},      {"fx_height2", Chain::kInt},
    {"eq_height", Chain::kInt},      {"tail_top", Chain::kInt},       {"visible_auxes", Chain::kInt},
    {"visible_masterdirectxslots", Chain::kInt}, {"visible_trackpluginslots", Chain::kInt},
    {"tracks_single", Chain::kInt},  {"tracks_verticalpairs", Chain::kInt}, {"eq_bypassswitch", Chain::kInt},
    {"aux_bypassswitch", Chain::kInt}, {"aux_nodestination", Chain::kInt},
};
// Splits kHeaderKeys into 14 sizes, 3 counts and 5 switches. DialogLine subtracts these bounds to
// index its own arrays, so a new key has to go into its range here and to the same place in the
// array.
constexpr int32_t kHkCounts = 14, kHkSwitches = kHkCounts + 3, kHkCount = kHkSwitches + 5;
static_assert(int32_t(std::size(kHeaderKeys)) == kHkCount);

// The mixer header pass: the header values of the dialog section and the feature bits the
// section names set.
class MixerHeaderMode final : public controls::LayoutMode {
public:
    // Learns from the mere presence of a section. It returns 0 for any name, as this pass has no
    // table rows or controls to offer.
    int32_t OpenSection(const char* name) override {
        // The names are distinct, so one lookup finds the only one that matches.
        static const char* const kNames[] = {"EQFREQ_KNOB", "DYNTHRESH_KNOB", "DELAYLEN_KNOB", "TRACK_PEAKMETER_TYPE",
                                             "CLIP_BUTTON", "GROUP_HEAD", "GROUP_MASTER", "GROUP_TAIL",
                                             "SNAPSHOT_SCREEN"};
        // Runs parallel to the first five names. The caller resets MixerSkin before the pass, so a
        // feature whose section is absent stays at its default.
        static const uint32_t kFeatures[] = {kMixerEqFreq, kMixerDynThresh, kMixerDelayLen, kMixerPeakMeterType,
                                             kMixerClipButton};
        static const controls::LayoutNameIndex kIndex(kNames, int32_t(sizeof kNames / sizeof kNames[0]));
        const int32_t i = kIndex.Find(name, std::strlen(name));
        if (i >= 0 && i < 5) MixerSkin.features |= kFeatures[i];
        // The group names set the context for the sections after them. GROUP_TRACKS and
        // GROUP_SURROUND are not in the list, so they leave the last remembered group in place.
        if (i >= 5 && i < 8) m_Group = kNames[i];
        // A snapshot screen counts as a feature just when GROUP_TAIL is the last group remembered,
        // so in the file it must stand after that heading.
        if (i == 8 && std::strcmp(m_Group, "GROUP_TAIL") == 0) MixerSkin.features |= kMixerSnapshotScreen;
        return 0;
    }
    bool OpenDialog() override { return false; }
    bool Take(int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool Key(const controls::LayoutKey&) override { return false; }
    // Finds the key on the line and stores its number by range. A line without a number changes
    // nothing, so the default from the reset remains.
    void DialogLine(const char* line) override {
        MixerSkinValues& m = MixerSkin;
        int32_t* const sizes[] = {
            &m.headWidth,   &m.trackWidth,  &m.masterWidth, &m.surMasterWidth, &m.tailWidth,
            &m.mixerHeight, &m.trackHeight, &m.inputHeight, &m.auxHeight,      &m.auxHeight2,
            &m.fxHeight,    &m.fxHeight2,   &m.eqHeight,    &m.tailTop,
        };
        // Counts up to the columns of the elements they show.
        struct Count {
            int32_t* field;
            const char* element;
            const SctrlElement* table;
        } counts[] = {
            {&m.visibleAuxes, "AUX_KNOB", kTrackStripElements},
            {&m.visibleMasterSlots, "MASTER_PLUGINSLOT", kMasterElements},
            {&m.visibleTrackSlots, "TRACK_PLUGINSLOT", kTrackStripElements},
        };
        static constexpr uint32_t kSwitches[] = {kMixerTracksSingle, kMixerVerticalPairs, kMixerEqBypass,
                                                 kMixerAuxBypass, kMixerAuxNoDestination};
        static const controls::LayoutKeyChain kChain(kHeaderKeys, kHkCount);
        const controls::LayoutLine l(line);
        const int32_t key = kChain.First(l, kHkCount, nullptr);
        if (key < 0) return;
        int32_t v = INT32_MIN;
        l.ReadInt(kHeaderKeys[key].key, &v);
        if (key < kHkCounts) {
            if (v != INT32_MIN) *sizes[key] = controls::LayoutClamp(v, 0, controls::kLayoutMaxSize);
        } else if (key < kHkSwitches) {
            const Count& c = counts[key - kHkCounts];
            // The limit comes from the element table, which keeps the skin from asking for more
            // than exist: AUX_KNOB has 4 columns, so visible_auxes=6 is stored as 4.
            const int32_t columns = c.table[SctrlElementIndexByName(c.table, c.element)].columns;
            if (v != INT32_MIN) *c.field = controls::LayoutClamp(v, 0, columns);
        } else if (v != INT32_MIN) {
            const uint32_t bit = kSwitches[key - kHkSwitches];
            // Any value from 1 up turns the switch on; 0 and negative values turn it off.
            m.features = v >= 1 ? m.features | bit : m.features & ~bit;
        }
    }

private:
    // The last of the three group names seen. It points to a literal, so nothing is owned, and it
    // must not be null because strcmp reads it even before the first group.
    const char* m_Group = "";
};

// File names are appended straight to the result, so the folder has to come with its closing
// slash.
std::string BitmapsFolder() {
    char folder[1024];
    controls::GetBitmapsFolder(folder, int32_t(sizeof folder));
    return folder;
}

}  // namespace

// Starts at 1 to pass over the placeholder row and stops at the row with id 0, so a table without
// that end row would be overrun. Rows without a binder are skipped, which in the two tables above
// is all of them.
void SctrlBindElements(SctrlControl* root, const SctrlElement* table) {
    if (!root || !table) return;
    for (int32_t i = 1; table[i].elementId != 0; ++i)
        if (table[i].binder) table[i].binder(root);
}

// Takes the first folder of the cache's search path, which is separated by semicolons, and closes
// it with a slash: "skins/a;skins/b" gives "skins/a/". Without a root, a cache or a first folder
// it falls back to the bitmaps folder. root may be any control of the tree, and a result too long
// for the buffer is cut.
void SctrlSkinFolderOf(const SctrlControl* root, char* folder, int32_t size) {
    if (!folder || size <= 0) return;
    std::string f;
    const SctrlControl* r = root ? (SctrlLayoutIsRoot(root) ? root : root->root) : nullptr;
    if (r && r->bitmapCache) {
        const std::string path = r->bitmapCache->searchPath;
        f = path.substr(0, path.find(';'));
        if (!f.empty() && f.back() != '/') f += '/';
    }
    if (f.empty()) f = BitmapsFolder();
    std::snprintf(folder, size_t(size), "%s", f.c_str());
}

// Tells whether a layout can be opened in the folder that SctrlLoadLayout would use for the same
// root. Opening the file also shows that it is readable, not just present.
bool SctrlLayoutExists(const char* fileName, const SctrlControl* root) {
    if (!controls::LayoutPlainName(fileName)) return false;
    char folder[1024];
    SctrlSkinFolderOf(root, folder, int32_t(sizeof folder));
    const std::string path = std::string(folder) + fileName;
    // On POSIX systems opening a directory for reading can succeed, so it has to be ruled out
    // first.
    if (plat::IsDirectory(path.c_str())) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Returns 1 once the file was read, whatever the parse made of its contents, and 0 for a refused
// name or an unreadable file. Without a root the folder comes from the header record if there is
// one. The text belongs to this function and is freed after the parse, so the parse must not keep
// pointers into it.
int32_t SctrlLoadLayout(SctrlControl* root, const char* fileName, int32_t /*resource*/, const SctrlElement* table,
                        VipSkinRecord* header) {
    if (!controls::LayoutPlainName(fileName)) return 0;
    char folder[1024];
    if (!root && header)
        std::snprintf(folder, sizeof folder, "%s", header->vs_Folder);
    else
        SctrlSkinFolderOf(root, folder, int32_t(sizeof folder));
    int32_t length = 0;
    char* text = controls::ReadLayoutFile((std::string(folder) + fileName).c_str(), &length);
    if (!text) return 0;
    SctrlParseLayout(root, table, text, length, header);
    controls::FreeLayoutText(text, length);
    return 1;
}

// The arguments choose the pass. A root with a table applies the controls and ignores header; a
// header without a root fills that record; with no header, a missing root or table leads to the
// mixer header pass. A root and header without a table do nothing.
void SctrlParseLayout(SctrlControl* root, const SctrlElement* table, const char* text, int32_t length,
                      VipSkinRecord* header) {
    if (root && table)
        SctrlParseLayoutLines(root, table, controls::LayoutLines(text, length));
    else if (!root && header)
        ParseVipSkinLayout(header, text, length);
    else if (!header)
        SctrlParseLayoutLines(root, table, controls::LayoutLines(text, length));
}

// Works on lines already split, so one file read can serve the header pass and later control
// passes. For the mixer, the header pass has to come first, since placing controls reads
// MixerSkin.
void SctrlParseLayoutLines(SctrlControl* root, const SctrlElement* table, const controls::LayoutLines& lines) {
    if (root && table) {
        ControlMode mode(root, table);
        controls::ParseLayoutLines(lines, table, &mode);
    } else {
        // A root without a table only names the folder: the header pass too.
        MixerSkin = MixerSkinValues{};
        MixerHeaderMode mode;
        controls::ParseLayoutLines(lines, nullptr, &mode);
    }
}

// Reads the file once and keeps its lines for repeated parses. m_Read is set only after a
// successful read, which tells an empty file from one that could not be read.
SctrlLayoutFile::SctrlLayoutFile(const SctrlControl* root, const char* fileName) {
    if (!controls::LayoutPlainName(fileName)) return;
    char folder[1024];
    SctrlSkinFolderOf(root, folder, int32_t(sizeof folder));
    int32_t length = 0;
    char* text = controls::ReadLayoutFile((std::string(folder) + fileName).c_str(), &length);
    if (!text) return;
    m_Read = true;
    m_Lines.Assign(text, length);
    // The text goes right after Assign, so m_Lines has to hold its own copy.
    controls::FreeLayoutText(text, length);
}

// ---- Writing ----------------------------------------------------------------------------------

namespace {

// The lowest byte is written first: 0x0080FF becomes 255,128,0.
void Colour(SctrlLayoutWriter* w, const char* key, int32_t c) {
    std::fprintf(w->file, "%s=%d,%d,%d\n", key, int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
}

// The kinds that get a section of their own in the file. SctrlWriteLayout passes over a kind that
// is neither listed here nor a group or root, without reporting it.
bool PlainKind(int32_t kind) {
    switch (kind) {
        case 0: case 1: case 11: case 12: case 13: case 30: case 35: case 40: case 41: case 50: return true;
        default: return false;
    }
}

// A bitmap without a file name can't be named in a layout, so it counts as absent and its line is
// left out.
const char* BitmapName(const SctrlBitmap* b) { return b && b->fileName[0] ? b->fileName : nullptr; }

// Calls back into SctrlWriteLayout for the children, in list order. kLayoutWriteNoOwnSection
// concerns the topmost group alone and is removed here; the other flags apply all the way down.
void WriteChildren(SctrlControl* g, SctrlLayoutWriter* w, const SctrlElement* table, uint32_t flags) {
    if (flags & kLayoutWriteNoChildren) return;
    for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ)
        SctrlWriteLayout(FromNode<SctrlControl>(n), w, table, flags & ~kLayoutWriteNoOwnSection);
}

// Writes one section in the form ControlMode::Key reads. The order matters in places: the control
// type goes before the boxes and bitmaps that depend on it, and a main text colour before its
// default. Values at their unset state are mostly left out.
void WritePlain(SctrlControl* c, SctrlLayoutWriter* w, const SctrlElement& row) {
    FILE* f = w->file;
    std::fprintf(f, "[%s]\n", row.section);
    if (c->track != kSctrlNoTrack && c->track >= 0 && c->track <= controls::kLayoutMaxTrack)
        std::fprintf(f, "track= %4d\n", int(c->track));
    if (row.columns > 1) std::fprintf(f, "column= %4d\n", int(c->column));
    if (c->state & kSctrlStateKindChanged)
        std::fprintf(f, "controltype= %4d\n", c->kind == SctrlKnob ? 0 : c->kind == SctrlFader ? 1 : 2);
    // Turns absolute edges back into the parent-relative form SetRect expects: left 120 in a
    // parent at 100 is written as 20.
    const int32_t x = c->left - (c->parent ? c->parent->left : 0), y = c->top - (c->parent ? c->parent->top : 0);
    std::fprintf(f, "bbox= %4d,%4d,%4d,%4d\n", int(x), int(y), int(x + c->width), int(y + c->height));
    const SctrlRect* inset = c->kind == SctrlSlider ? &c->barInset : c->kind == SctrlSurroundDisplay ? &c->plotRect : nullptr;
    if (inset && (inset->right != inset->left || inset->bottom != inset->top))
        std::fprintf(f, "bbox2= %4d,%4d,%4d,%4d\n", int(inset->left), int(inset->top), int(inset->right), int(inset->bottom));
    else if (!inset && (c->textX || c->textY))
        std::fprintf(f, "bbox2= %4d,%4d,%4d,%4d\n", int(c->textX), int(c->textY), int(c->width), int(c->height));
    const bool slider = IsSliderFamily(c);
    if (slider && (c->valueBoxFlags & kSctrlBoxShown))
        std::fprintf(f, "vbox= %4d,%4d,%4d,%4d\n", int(c->valueBox[0]), int(c->valueBox[1]),
                     int(c->valueBox[0] + c->valueBox[2]), int(c->valueBox[1] + c->valueBox[3]));
    // Covers slots 0 to 6, as the reader gives slot 7 no effect.
    for (int32_t i = 0; i <= 6; ++i) {
        const char* name = BitmapName(c->bitmaps[i]);
        if (!name) continue;
        std::fprintf(f, "bitmap%d=%s", int(i), name);
        const SctrlRect& r = c->bitmapRects[i];
        if (r.right != 0) {
            std::fprintf(f, ",%4d,%4d", int(r.left), int(r.top));
            // Right and bottom are left out when the part is as large as the control. For a
            // control of 40 by 20, the rectangle 80,0,120,20 is written as its origin 80,0, while
            // a part of another size gets all four numbers.
            if (r.right - r.left != c->width || r.bottom - r.top != c->height)
                std::fprintf(f, ",%4d,%4d", int(r.right), int(r.bottom));
        }
        std::fputc('\n', f);
    }
    if (c->kind == SctrlFader) {
        // Written under slots 3 and 4, where Key turns them back into the marker and zoomed
        // bitmaps for a fader.
        if (const char* name = BitmapName(c->markerBitmap)) std::fprintf(f, "bitmap3=%s\n", name);
        if (const char* name = BitmapName(c->zoomedBitmap)) std::fprintf(f, "bitmap4=%s\n", name);
    }
    if (slider) {
        // -1 means that no colour was set. The default is also left out when it equals the main
        // colour, because reading the main one sets both.
        if (c->valueColor != -1) Colour(w, "textcolorRGB", c->valueColor);
        if (c->valueColorDefault != -1 && c->valueColorDefault != c->valueColor)
            Colour(w, "textcolorRGBdefault", c->valueColorDefault);
        if (c->colors[1] != -1) Colour(w, "fillcolorRGB", c->colors[1]);
        if (c->colors[4] != -1 && c->colors[4] != c->colors[1]) Colour(w, "fillcolorRGBdefault", c->colors[4]);
        if (c->colors[2] != -1) Colour(w, "fillcolor2RGB", c->colors[2]);
    } else if (c->textColor != -1) {
        Colour(w, "textcolorRGB", c->textColor);
    }
    std::fprintf(f, "textsize=%d\n", (c->style & kSctrlStyleFont2) ? 1 : (c->style & kSctrlStyleFont3) ? 3 : 2);
    if (!c->caption[0] && (c->state & kSctrlStateNoText)) std::fputs("text=0\n", f);
    if (c->visualGroup < 0) std::fprintf(f, "visualgroup=%d\n", int(-c->visualGroup));
    std::fputc('\n', f);
}

// The dialog section goes out before the children, so that on reading the root's styles are known
// when Adjust applies them to the controls. The console root gets a box and the resize switch, the
// mixer root a background mode instead.
void WriteRoot(SctrlControl* c, SctrlLayoutWriter* w) {
    FILE* f = w->file;
    std::fputs("[Dialog]\n", f);
    if (c->kind == SctrlConsoleRoot) std::fprintf(f, "bbox= %4d,%4d,%4d,%4d\n", 0, 0, int(c->width), int(c->height));
    for (int32_t i = 0; i <= 6; ++i)
        if (const char* name = BitmapName(c->bitmaps[i])) std::fprintf(f, "bitmap%d=%s\n", int(i), name);
    if (c->kind == SctrlMixerRoot)
        std::fprintf(f, "backgroundmode=%s", c->backgroundKind == 4 ? "parts\n" : c->backgroundKind == 1 ? "tiled\n" : "single\n");
    std::fprintf(f, "caption=%d\n", (c->rootStyle & kRootCaption) ? 1 : 0);
    if (c->kind == SctrlConsoleRoot) std::fprintf(f, "resize=%d\n", (c->rootStyle & kRootResize) ? 1 : 0);
    std::fprintf(f, "globaldrag=%d\n", (c->rootStyle & kRootGlobalDrag) ? 1 : 0);
    Colour(w, "textcolorRGBglobal", c->textColorGlobal);
    Colour(w, "textcolorRGBglobalinactive", c->textColorInactive);
    std::fputc('\n', f);
}

}  // namespace

// Opens a temporary file beside the target, so the old layout stays whole until SctrlCloseLayout
// renames the new one over it. The caller owns the writer and must end it with that call, which
// also deletes it. outFlag is 1 when no header was carried over, on failure too, and 0 when the
// old header has been copied.
SctrlLayoutWriter* SctrlOpenLayoutForWrite(const char* fileName, int32_t* outFlag) {
    if (outFlag) *outFlag = 1;
    // The name is taken as relative to the bitmaps folder and may contain subfolders. The test for
    // two dots looks at the text alone, so a name such as a..b is refused as well.
    if (!fileName || !*fileName || fileName[0] == '/' || std::strstr(fileName, "..")) return nullptr;
    const std::string bitmaps = BitmapsFolder();
    if (bitmaps.empty()) return nullptr;
    auto* w = new SctrlLayoutWriter{};
    std::snprintf(w->target, sizeof w->target, "%s%s", bitmaps.c_str(), fileName);
    // Starts behind the folder, so backslashes are turned into slashes in the given name and not
    // in the folder's own path.
    for (char* p = w->target + bitmaps.size(); *p; ++p)
        if (*p == '\\') *p = '/';
    std::snprintf(w->temp, sizeof w->temp, "%s.new", w->target);
    w->file = std::fopen(w->temp, "w");
    if (!w->file) {
        delete w;
        return nullptr;
    }
    // The kept header: every byte up to and including the first "[END_OF_HEADER]" line.
    if (FILE* old = std::fopen(w->target, "r")) {
        std::string kept;
        // A line of more than 254 characters arrives in pieces. lineStart records whether a piece
        // begins a line, so a marker in the middle of a long line is not taken for the end of the
        // header.
        char line[255];
        bool found = false;
        bool lineStart = true;
        while (std::fgets(line, sizeof line, old)) {
            kept += line;
            const size_t n = std::strlen(line);
            if (lineStart && std::strncmp(line, "[END_OF_HEADER]", 15) == 0) {
                found = true;
                // The rest of an over-long header line belongs to it.
                while (n && line[n - 1] != '\n' && std::fgets(line, sizeof line, old)) {
                    kept += line;
                    if (line[std::strlen(line) - 1] == '\n') break;
                }
                break;
            }
            lineStart = n && line[n - 1] == '\n';
        }
        std::fclose(old);
        // Without the marker nothing is copied: the text gathered so far was ordinary layout
        // content, which the new file replaces.
        if (found) {
            std::fwrite(kept.data(), 1, kept.size(), w->file);
            if (outFlag) *outFlag = 0;
        }
    }
    return w;
}

// Writes a control by kind and recurses through WriteChildren, so one call on a root writes the
// tree below it, apart from what flags leave out. Controls whose id is not in the table get no
// section.
void SctrlWriteLayout(SctrlControl* c, SctrlLayoutWriter* w, const SctrlElement* table, uint32_t flags) {
    if (!c || !w || !w->file) return;
    if (SctrlLayoutIsRoot(c)) {
        WriteRoot(c, w);
        WriteChildren(c, w, table, flags);
        return;
    }
    if (c->kind >= SctrlGroup && c->kind <= SctrlStripContainer) {
        // Leaves out the group together with everything below it.
        if (flags & kLayoutWriteSkipGroups) return;
        const int32_t row = SctrlElementIndexById(table, c->elementId);
        // Without a row in the table, or with kLayoutWriteNoOwnSection, just the group's heading
        // and bitmaps are dropped; its children are still written below.
        if (!(flags & kLayoutWriteNoOwnSection) && row) {
            std::fprintf(w->file, "[%s]\n", table[row].section);
            for (int32_t i = 0; i <= 6; ++i) {
                const char* name = BitmapName(c->bitmaps[i]);
                if (!name) continue;
                std::fprintf(w->file, "bitmap%d=%s", int(i), name);
                const SctrlRect& r = c->bitmapRects[i];
                // Unlike plain controls, groups get all four numbers whenever a rectangle is set,
                // and no box is written for them.
                if (r.right != 0)
                    std::fprintf(w->file, ",%4d,%4d,%4d,%4d", int(r.left), int(r.top), int(r.right), int(r.bottom));
                std::fputc('\n', w->file);
            }
            std::fputc('\n', w->file);
        }
        WriteChildren(c, w, table, flags);
        return;
    }
    if (!PlainKind(c->kind)) return;
    if (const int32_t row = SctrlElementIndexById(table, c->elementId)) WritePlain(c, w, table[row]);
}

// Ends the writer, which must not be used afterwards. It returns 1 when the new layout is in place
// and 0 on any failure, in which case the previous file remains and the temporary one is removed.
int32_t SctrlCloseLayout(SctrlLayoutWriter* w) {
    if (!w) return 0;
    bool ok = w->file && !w->failed;
    if (w->file) {
        // The calls stand on the left of the final test, so flushing and closing happen even after
        // an earlier failure. The error state has to be read before fclose, which ends the stream.
        ok = std::fflush(w->file) == 0 && !std::ferror(w->file) && ok;
        ok = std::fclose(w->file) == 0 && ok;
    }
    // Renaming waits until the file is closed and known to be complete, because a full disk may
    // show up as late as the flush or the close. Both names lie in the same folder, so on POSIX
    // systems the rename replaces the target in one step.
    ok = ok && std::rename(w->temp, w->target) == 0;
    if (!ok) std::remove(w->temp);
    delete w;
    return ok ? 1 : 0;
}

}  // namespace mixer
