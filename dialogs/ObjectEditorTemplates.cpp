// The six object editor templates and the pan settings dialog, composed of the editor's groups
// of controls; a template holds only the groups it shows.
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/ObjectEditor.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

using ui::ControlKind;

namespace {

// The style OR-ed into items the user can reach with the Tab key. Labels, groups, custom controls
// and the scroll bar are added without it.
constexpr uint32_t kTab = WS_TABSTOP;

// Collects the items of one dialog template. Each group function below appends its controls
// relative to the x and y it is given, and Register then copies the list into a template. Items
// keep the order of the calls, and that order is the Tab order in the dialog, so moving a call
// changes how the keyboard walks the window. Ids other than -1 must stay unique within one
// template, because a control is looked up by its id; the same id may recur in different
// templates.
struct Builder {
    std::vector<ui::DialogItem> items;
    // Positions and sizes are narrowed to 16 bits here. The largest value the layouts below use is
    // 600, far inside the range.
    void Add(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        items.push_back({kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style});
    }
    void Button(int32_t id, const char* text, int x, int y, int cx = 40, int cy = 12) {
        Add(ControlKind::kButton, id, text, x, y, cx, cy, kTab);
    }
    void Check(int32_t id, const char* text, int x, int y, int cx = 40, int cy = 10) {
        Add(ControlKind::kCheckBox, id, text, x, y, cx, cy, kTab);
    }
    // Labels whose text is fixed pass -1 as id, since no code needs to find them; a label with a
    // real id can be changed or hidden later.
    void Label(int32_t id, const char* text, int x, int y, int cx, int cy = 9) {
        Add(ControlKind::kStatic, id, text, x, y, cx, cy);
    }
    void Edit(int32_t id, int x, int y, int cx = 36, int cy = 12) { Add(ControlKind::kEdit, id, "", x, y, cx, cy, kTab); }
    void Custom(int32_t id, int x, int y, int cx, int cy) { Add(ControlKind::kCustom, id, "", x, y, cx, cy); }
    void Group(int32_t id, const char* text, int x, int y, int cx, int cy) {
        Add(ControlKind::kGroupBox, id, text, x, y, cx, cy);
    }
};

// Name, navigation and the switches of the editor pages; width w. Mini has no name row, the
// MIDI editor no effect switches and no sample colour.
enum HeaderKind { kPage, kMiniHeader, kMaxHeader, kMidiHeader };
// Most right-hand controls are placed back from w, so the row ends 4 units before the edge. With w
// = 400 the name field runs from 28 to 278, the two arrow buttons from 282 to 320, the led from
// 324 to 334 and Play from 338 to 396. A wider dialog gives the extra space to the name field. The
// mini header does not use w at all.
void Header(Builder& b, int w, HeaderKind kind) {
    if (kind != kMiniHeader) {
        b.Label(-1, "Name", 4, 6, 22);
        b.Edit(155, 28, 4, w - 150, 12);
        b.Button(716, "&<<", w - 118, 4, 18);
        b.Button(715, "&>>", w - 98, 4, 18);
        b.Add(ControlKind::kCustom, 4052, "led", w - 76, 5, 10, 10);
        b.Button(101, "&Play / Stop", w - 62, 4, 58);
    }
    // Without a name row the switches move up from 20 to 4, which is why the mini template can
    // start its groups at 20 instead of 50.
    const int top = kind == kMiniHeader ? 4 : 20;
    int x = 4;
    if (kind == kPage) {
        b.Check(962, "Effects", 4, 20, 40, 12);
        b.Check(963, "Fades", 46, 20, 34, 12);
        b.Check(964, "Time/Pitch", 82, 20, 50, 12);
        b.Button(116, "Play Solo", w - 46, 20, 42);
        // The page switches end at 132, so Mini and Max start to the right of them; in the other
        // headers they start at the left margin.
        x = 134;
    }
    if (kind != kMidiHeader) {
        b.Check(1173, "Mini", x, top, 30, 12);
        b.Check(1174, "Max", x + 32, top, 30, 12);
        // On a page the three FX controls go to the colour row and are aligned right: with w = 330
        // they start at 176, clear of Freeze, which ends at 168. In the max and mini headers they
        // follow Mini and Max in the same row, from 76 to 226, which just fits the mini width of
        // 230.
        const int y = kind == kPage ? 36 : top, r = kind == kPage ? w - 154 : x + 72;
        b.Check(301, "FX &Bypass", r, y + 1, 52);
        b.Check(303, "Lock ", r + 54, y + 1, 34);
        b.Button(855, "FX / Routing ...", r + 90, y, 60);
    }
    if (kind == kPage || kind == kMaxHeader) {
        b.Button(3, "Sample Color...", 4, 36, 60);
        b.Add(ControlKind::kCheckBox, 906, "Freeze", 134, 37, 34, 10, kTab);
    }
    // Takes the left margin in the MIDI header, where no Sample Color button stands before it.
    if (kind != kMiniHeader) b.Button(4, "Background Color", kind == kMidiHeader ? 4 : 66, 36, 66);
}

// Places its buttons back from the right edge w: Help, OK, Cancel, with Cancel ending at w - 4.
// The bulk apply button sits at the left margin, 4 to 108, and so needs a dialog wide enough to
// keep it clear of Help at w - 138.
void Footer(Builder& b, int w, int y, bool apply, bool help) {
    // WS_GROUP closes the control group before it. In the MIDI template this ends the
    // Relative/Absolute radio pair, which would otherwise run on into the footer.
    b.Add(ControlKind::kDefButton, IDOK, "&OK", w - 92, y, 42, 14, kTab | WS_GROUP);
    b.Button(IDCANCEL, "&Cancel", w - 46, y, 42, 14);
    if (apply) b.Button(5, "&Apply changes to all selected", 4, y, 104, 14);
    if (help) b.Button(57670, "&Help", w - 138, y, 42, 14);
}

// The group keeps its height of 126 in both forms; without full only the two buttons at the bottom
// are left out, so neighbours can be placed alike.
void Volume(Builder& b, int x, int y, bool full) {
    b.Group(1810, "Volume", x, y, 50, 126);
    b.Custom(424, x + 16, y + 10, 18, 82);
    b.Edit(1010, x + 5, y + 94, 40);
    if (full) {
        b.Button(200, "Reset", x + 3, y + 108, 22);
        b.Button(201, "Norm.", x + 26, y + 108, 22);
    }
}

void Gain(Builder& b, int x, int y, bool edit) {
    b.Group(1811, "Gain", x, y, 44, 126);
    b.Custom(425, x + 13, y + 10, 18, 82);
    if (edit) b.Edit(1011, x + 4, y + 94, 36);
}

// Two sends, one per row, each with label, custom control and an optional number field. Without
// the fields the group keeps its size.
void Aux(Builder& b, int x, int y, bool edits) {
    b.Group(1812, "AUX Sends", x, y, 120, 50);
    b.Label(1082, "No AUX", x + 4, y + 10, 36);
    b.Custom(1080, x + 40, y + 9, 44, 10);
    b.Label(1085, "No AUX", x + 4, y + 24, 36);
    b.Custom(1083, x + 40, y + 23, 44, 10);
    if (edits) {
        b.Edit(1081, x + 86, y + 8, 30);
        b.Edit(1084, x + 86, y + 22, 30);
    }
    b.Button(212, "Edit...", x + 4, y + 36, 36, 11);
}

// Two stacked groups of the same shape, the plug-in slots above the inserts, with two or three
// rows each. The id arrays run in parallel: index i gives the combo, switch and edit button of one
// row, so a row must be changed in all three.
void Slots(Builder& b, int x, int y, bool third) {
    b.Group(1813, "Plug-ins", x, y, 170, third ? 56 : 42);
    const int32_t combos[3] = {1012, 1076, 1077}, ons[3] = {1828, 1829, 1830}, edits[3] = {228, 230, 231};
    // Rows are 14 apart. The third starts at y + 37 and ends at y + 49, inside the group height of
    // 56; with two rows the last ends at y + 35 inside 42.
    for (int i = 0; i < (third ? 3 : 2); ++i) {
        b.Add(ControlKind::kComboDropList, combos[i], "", x + 4, y + 9 + 14 * i, 96, 12, kTab);
        b.Check(ons[i], "ON", x + 104, y + 10 + 14 * i, 22);
        b.Button(edits[i], "Edit..", x + 128, y + 9 + 14 * i, 24, 12);
    }
    b.Check(512, "ON", x + 154, y + 10, 14);
    b.Button(208, "DirX", x + 154, y + 23, 14, 12);
    // The second group starts 2 below the first. In the mini template, y = 150 puts it at 194 and
    // its end at 236, before the footer at 242.
    const int yi = y + (third ? 58 : 44);
    b.Group(1814, "FX Inserts", x, yi, 170, third ? 56 : 42);
    const int32_t icombos[3] = {1075, 1078, 1079}, ions[3] = {1831, 1832, 1833}, iedits[3] = {222, 224, 226};
    for (int i = 0; i < (third ? 3 : 2); ++i) {
        b.Add(ControlKind::kComboDropList, icombos[i], "", x + 4, yi + 9 + 14 * i, 96, 12, kTab);
        b.Check(ions[i], "ON", x + 104, yi + 10 + 14 * i, 22);
        b.Button(iedits[i], "Edit..", x + 128, yi + 9 + 14 * i, 24, 12);
    }
}

// Draws both groups side by side. The short form shrinks each to a switch and an edit button, 52
// wide and 26 high, and leaves out the knobs and number fields.
void EqDynamics(Builder& b, int x, int y, bool full) {
    b.Group(1815, "EQ", x, y, full ? 120 : 52, full ? 50 : 26);
    b.Check(1835, "ON", x + 4, y + 11, 22);
    b.Button(233, "Edit...", x + 26, y + 10, 24, 11);
    if (full) {
        // Knob i belongs to field i, but the two rows have different steps: knobs are 16 apart
        // beside the Edit button, fields 28 apart below, so a knob does not stand over its field.
        const int32_t knobs[4] = {472, 473, 474, 475}, edits[4] = {357, 358, 359, 232};
        for (int i = 0; i < 4; ++i) {
            b.Custom(knobs[i], x + 54 + 16 * i, y + 8, 14, 14);
            b.Edit(edits[i], x + 4 + 28 * i, y + 34, 26);
        }
    }
    // The dynamics group follows the width of the EQ group plus a gap of 4: x + 124 in the full
    // form, x + 56 in the short one.
    const int xd = x + (full ? 124 : 56);
    b.Group(1816, "Dynamics", xd, y, full ? 60 : 52, full ? 50 : 26);
    b.Check(1834, "ON", xd + 4, y + 11, 22);
    b.Button(204, "Edit...", xd + 26, y + 10, 24, 11);
    if (full) {
        b.Custom(470, xd + 4, y + 24, 14, 14);
        b.Edit(360, xd + 22, y + 34, 34);
    }
}

// The short form has just the Edit button. The knobs, their fields and the channel switch use the
// same ids as in the pan settings template, so a change of one of those ids has to be made in both
// places.
void Pan(Builder& b, int x, int y, bool full) {
    b.Group(1817, "Pan", x, y, full ? 120 : 52, full ? 76 : 26);
    b.Button(203, "Edit...", x + 4, y + 10, 40, 11);
    if (!full) return;
    b.Custom(1024, x + 6, y + 24, 20, 20);
    b.Custom(1025, x + 62, y + 24, 20, 20);
    b.Edit(485, x + 4, y + 46, 50);
    b.Edit(486, x + 60, y + 46, 50);
    b.Check(109, "L<->R", x + 46, y + 11, 36);
    b.Check(483, "Inv L", x + 2, y + 62, 28);
    b.Check(484, "Inv R", x + 30, y + 62, 28);
    b.Check(302, "Mute L", x + 58, y + 62, 30);
    b.Check(331, "Mute R", x + 88, y + 62, 31);
    b.Add(ControlKind::kButton, 517, "AMCOPY", x + 84, y + 9, 16, 12, kTab);
    b.Add(ControlKind::kButton, 518, "AMPASTE", x + 102, y + 9, 16, 12, kTab);
}

// The fade page: lengths, curves, shapes, offsets, the crossfade store and the graphics.
void Fades(Builder& b, int x, int y, bool full) {
    // One row per fade with its control ids and the horizontal offset dx, so a single loop builds
    // both groups. The fade out lies 160 to the right, 4 beyond the 156 wide fade in.
    const struct Side {
        const char* title;
        int32_t length, none, curve, fader, lin, exp, log, cos, sin, offset;
        int dx;
    } sides[2] = {{"Fade In", 156, 199, 143, 1837, 142, 141, 145, 158, 157, 580, 0},
                  {"Fade Out", 154, 197, 149, 1838, 148, 147, 151, 159, 153, 581, 160}};
    for (const Side& s : sides) {
        const int gx = x + s.dx;
        // A non-zero dx marks the fade out: group id 1818 for the fade in, 1819 for the fade out.
        // The caption of the No Fade button is chosen the same way.
        b.Group(1818 + (s.dx ? 1 : 0), s.title, gx, y, 156, 84);
        b.Label(-1, "ms", gx + 4, y + 12, 14);
        b.Edit(s.length, gx + 20, y + 10, 54);
        b.Button(s.none, s.dx ? "No Fade Out" : "No Fade In", gx + 78, y + 10, 52, 12);
        b.Label(-1, "Curve", gx + 4, y + 28, 22);
        b.Edit(s.curve, gx + 28, y + 26, 30);
        b.Custom(s.fader, gx + 134, y + 8, 18, 72);
        b.Button(s.lin, "Linear", gx + 4, y + 42, 30);
        b.Button(s.exp, "Exp.", gx + 36, y + 42, 30);
        b.Button(s.log, "Log.", gx + 68, y + 42, 30);
        b.Button(s.cos, "Cos.", gx + 4, y + 56, 30);
        b.Button(s.sin, "Sin.", gx + 36, y + 56, 30);
        if (full) {
            b.Label(-1, "Offset %", gx + 4, y + 72, 32);
            b.Edit(s.offset, gx + 38, y + 70, 40);
        }
    }
    // The short form, used by the MIDI editor, stops at the two groups and is 84 high. The full
    // form adds the offsets and the lower rows and reaches y + 154.
    if (full) {
        b.Button(584, "Fade &inside", x, y + 88, 52);
        b.Button(583, "Fade s&ymmetric", x + 54, y + 88, 60);
        b.Button(582, "Fade outside", x + 116, y + 88, 52);
        b.Label(1820, "Global crossfade", x + 176, y + 90, 60);
        b.Button(271, "&Set", x + 238, y + 88, 36);
        // Created disabled, so it takes no mouse or keyboard input of its own.
        b.Button(270, "&Get", x + 278, y + 88, 36);
        // The drawing area of the two fade shapes.
        b.Add(ControlKind::kStatic, 606, "Fade graphics", x, y + 104, 316, 50, WS_DISABLED);
    }
}

// One row of time fields. The flags drop the end field where width is short and add the small
// vertical scroll bar, which lies at x + 288, right of the end field that stops at x + 284.
void Position(Builder& b, int x, int y, bool end, bool nudge) {
    b.Label(-1, "Start", x, y + 2, 20);
    b.Edit(681, x + 22, y, 70);
    b.Label(-1, "Length", x + 96, y + 2, 24);
    b.Edit(682, x + 122, y, 70);
    if (end) {
        b.Label(-1, "End", x + 196, y + 2, 16);
        b.Edit(683, x + 214, y, 70);
    }
    if (nudge) b.Add(ControlKind::kScrollBar, 4200, "", x + 288, y - 2, 10, 16, SBS_VERT);
}

// The pitch, stretch and tempo fields with the loop fields above them. The MIDI template does not
// call this; it places 177, 178 and 202 itself under the same ids.
void TimePitch(Builder& b, int x, int y) {
    b.Group(1821, "Time / Pitch", x, y, 316, 106);
    b.Check(304, "Loop on", x + 4, y + 10, 36);
    b.Edit(684, x + 44, y + 8, 60);
    b.Edit(685, x + 108, y + 8, 60);
    b.Edit(686, x + 172, y + 8, 60);
    b.Group(1822, "Pitch/Timestretch", x + 2, y + 22, 312, 82);
    b.Label(-1, "Pitch Shift (Halfsteps)", x + 6, y + 34, 78);
    b.Edit(218, x + 86, y + 32, 40);
    b.Label(-1, "Pitch Factor:", x + 132, y + 34, 46);
    b.Edit(219, x + 180, y + 32, 50);
    b.Custom(1121, x + 240, y + 30, 16, 16);
    b.Label(-1, "Stretch Factor:", x + 6, y + 50, 78);
    b.Edit(217, x + 86, y + 48, 40);
    b.Label(-1, "Stretch Length:", x + 132, y + 50, 46);
    b.Edit(216, x + 180, y + 48, 56);
    b.Custom(1122, x + 240, y + 46, 16, 16);
    b.Button(202, "Reset", x + 262, y + 32, 48, 12);
    b.Label(-1, "Original BPM:", x + 6, y + 66, 48);
    b.Edit(177, x + 56, y + 64, 40);
    b.Label(-1, "BPM:", x + 100, y + 66, 20);
    b.Edit(178, x + 122, y + 64, 40);
    b.Button(4113, "<< from Loop or Range", x + 166, y + 64, 80, 12);
    b.Label(-1, "Mode:", x + 6, y + 82, 22);
    b.Add(ControlKind::kComboDropList, 4073, "", x + 30, y + 80, 96, 12, kTab);
    // The next three check boxes share one position, so at most one of them may be visible at a
    // time. The Patched box runs to x + 282 and also covers the field 220 at x + 254, which
    // belongs beside the formant box.
    b.Check(4106, "High Quality", x + 132, y + 81, 52);
    b.Check(4105, "Patched (use beat markers from wave file)", x + 132, y + 81, 150);
    b.Check(4109, "Use formant correction with factor", x + 132, y + 81, 120);
    b.Edit(220, x + 254, y + 80, 36);
    b.Label(4108, "Formant", x + 6, y + 94, 30);
    b.Label(4129, "(mono voice)", x + 40, y + 94, 60);
}

// The MIDI page: the 16 channel rows, the track choice, the options and the commands.
void MidiSettings(Builder& b) {
    const int x = 394;
    const char* heads[6] = {"Ch.", "OUT Ch.", "Transp.", "Program", "Bank: High", "Low"};
    const int cols[6] = {x, x + 24, x + 54, x + 80, x + 156, x + 180}, widths[6] = {22, 28, 24, 74, 22, 20};
    for (int c = 0; c < 6; ++c) b.Label(-1, heads[c], cols[c], 20, widths[c] + 2);
    // Row i carries channel i + 1, and every control id is a column base plus i. Channel 10 has i
    // = 9 and so the ids 1510, 1110, 2110, 2210, 2310 and 2410 at y = 138. The last row starts at
    // 210, leaving room for the link switch at 226.
    for (int i = 0; i < 16; ++i) {
        const int y = 30 + 12 * i;
        b.Check(1501 + i, std::to_string(i + 1).c_str(), cols[0], y + 1, widths[0]);
        b.Add(ControlKind::kComboDropList, 1101 + i, "", cols[1], y, widths[1], 11, kTab);
        b.Edit(2101 + i, cols[2], y, widths[2], 11);
        b.Add(ControlKind::kComboDropList, 2201 + i, "", cols[3], y, widths[3], 11, kTab);
        b.Edit(2301 + i, cols[4], y, widths[4], 11);
        b.Edit(2401 + i, cols[5], y, widths[5], 11);
    }
    b.Check(2901, "Link all Channels", x, 226, 80);
    // WS_GROUP on the first button of a pair starts a new radio group. Without it on 1479 below,
    // the track choice and the quantize reference would form one group and exclude each other.
    b.Add(ControlKind::kRadioButton, 1405, "All MIDI Tracks", 4, 180, 64, 10, kTab | WS_GROUP);
    b.Add(ControlKind::kRadioButton, 1406, "Single MIDI Track:", 70, 180, 72, 10, kTab);
    b.Edit(1407, 144, 179, 30);
    b.Check(700, "Bypass effects", 180, 180, 60);
    b.Label(-1, "Quantize", 4, 196, 32);
    b.Add(ControlKind::kComboDropList, 1401, "", 38, 194, 56, 12, kTab);
    b.Add(ControlKind::kRadioButton, 1479, "Relative (Obj.)", 100, 196, 60, 10, kTab | WS_GROUP);
    b.Add(ControlKind::kRadioButton, 1478, "Absolute (VIP)", 162, 196, 60, 10, kTab);
    b.Check(587, "Mute Controllers", 226, 196, 70);
    b.Check(590, "Mute SysX", 300, 196, 50);
    b.Button(541, "&Reload MIDI File", 4, 212, 70, 14);
    b.Button(610, "Extract Controller Curves from MIDI file", 78, 212, 150, 14);
    b.Button(172, "Bar Definitions ...", 232, 212, 70, 14);
}

// Turns the collected items into a template under its id. The caption, width and height are those
// of the whole dialog; the items are not checked against them.
void Register(int32_t id, const char* caption, int w, int h, const Builder& b) {
    ui::DialogTemplate t = ui::NewDialogTemplate(id, caption, w, h);
    t.items = b.items;
    ui::RegisterDialogTemplate(t);
}

// The captions of the four modes hold a line break, hence the height of 20. They are 58 apart,
// from 4 to 234, in a width of 238.
void RegisterPanSettings() {
    Builder b;
    b.Check(160, "Balance +\nStereo Enh.", 4, 4, 56, 20);
    b.Check(161, "-4.5dB Pan\n+St. Enh.", 62, 4, 56, 20);
    b.Check(162, "2 Channel\nPanorama", 120, 4, 56, 20);
    b.Check(163, "2 Channel\nVolume", 178, 4, 56, 20);
    b.Custom(1024, 30, 30, 22, 22);
    b.Custom(1025, 150, 30, 22, 22);
    b.Edit(485, 14, 56, 56);
    b.Edit(486, 134, 56, 56);
    b.Check(109, "L<->R", 96, 36, 34);
    b.Button(1071, "Reset", 4, 76, 40, 14);
    b.Button(101, "&Play / Stop", 48, 76, 54, 14);
    b.Button(57670, "&Help", 106, 76, 40, 14);
    b.Add(ControlKind::kDefButton, IDOK, "&OK", 150, 76, 40, 14, kTab);
    b.Button(IDCANCEL, "&Cancel", 194, 76, 40, 14);
    Register(kOePanSettings, "Object Editor - Pan Settings", 238, 94, b);
}

}  // namespace

// Builds every template once; later calls return at the flag. Each block has its own Builder, so
// no items carry over from one template to the next. The heights are worked out by hand: whoever
// makes a group taller must move what follows it, the footer and the dialog height.
void RegisterObjectEditorTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    {
        Builder b;
        Header(b, 400, kPage);
        Volume(b, 4, 50, true);
        Gain(b, 56, 50, true);
        Aux(b, 102, 50, true);
        Pan(b, 102, 102, true);
        Slots(b, 226, 50, true);
        EqDynamics(b, 4, 180, true);
        Footer(b, 400, 236, true, true);
        Register(kOeEffects, "Object Editor", 400, 254, b);
    }
    {
        Builder b;
        Header(b, 330, kPage);
        Fades(b, 4, 50, true);
        Position(b, 4, 210, true, true);
        Footer(b, 330, 228, true, true);
        Register(kOeFades, "Object Editor", 330, 246, b);
    }
    {
        Builder b;
        Header(b, 330, kPage);
        TimePitch(b, 4, 50);
        Footer(b, 330, 162, true, true);
        Register(kOeTimePitch, "Object Editor", 330, 180, b);
    }
    {
        Builder b;
        // Every group comes in its short form. Volume and Gain end at 146, so the slots can use
        // the whole width from 150.
        Header(b, 230, kMiniHeader);
        Volume(b, 4, 20, false);
        Gain(b, 56, 20, false);
        Aux(b, 102, 20, false);
        Pan(b, 102, 72, false);
        EqDynamics(b, 102, 100, false);
        Slots(b, 4, 150, false);
        Footer(b, 230, 242, false, false);
        Register(kOeMini, "OE", 230, 260, b);
    }
    {
        Builder b;
        // All groups stacked in one window: the effects down to 230, the fades from 236 to 390,
        // the position row at 396, time and pitch from 414 to 520 and the footer at 526, in a
        // height of 544.
        Header(b, 500, kMaxHeader);
        Volume(b, 4, 50, true);
        Gain(b, 56, 50, true);
        Aux(b, 102, 50, true);
        Pan(b, 102, 102, true);
        Slots(b, 226, 50, true);
        EqDynamics(b, 4, 180, true);
        Fades(b, 4, 236, true);
        Position(b, 4, 396, true, false);
        TimePitch(b, 4, 414);
        Footer(b, 500, 526, true, true);
        Register(kOeMax, "Object Editor - Maximode", 500, 544, b);
    }
    {
        Builder b;
        // The header is given 390, not the dialog's 600, so that it stays left of the channel
        // table starting at 394. The footer uses the full 600.
        Header(b, 390, kMidiHeader);
        Volume(b, 4, 52, false);
        Fades(b, 58, 52, false);
        Position(b, 58, 142, false, false);
        b.Button(542, "MIDI-&Editor", 58, 160, 60, 14);
        b.Edit(177, 122, 160, 40);
        b.Edit(178, 166, 160, 40);
        b.Button(202, "Reset", 210, 160, 30, 12);
        MidiSettings(b);
        Footer(b, 600, 246, false, true);
        Register(kOeMidi, "MIDI Object Editor", 600, 264, b);
    }
    RegisterPanSettings();
}
