/*
 * Builds three modal dialogs from item lists and runs them on local copies of the caller's data.
 * Each Run function registers the templates, constructs a dialog and calls DoModal; OnInitDialog
 * sets the controls from the data, and OnOK reads them back before EndDialog. Results reach the
 * caller only after IDOK, so Cancel leaves its structure as it was. Button tables are indexed by
 * the stored value, so texts, ids and values must keep one common order.
 */
#include "controls/FormatDialogs.h"

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "project/Convert.h"
#include "project/Import.h"
#include "project/WavWrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace controls {

namespace {

using ui::ControlKind;
using ui::DialogItem;

constexpr int32_t kStaticId = -1;
const char* const kRates[] = {"8000",  "11025", "16000", "22050",  "32000", "44100",
                              "48000", "88200", "96000", "176400", "192000"};

// WS_GROUP opens a group that lasts until the next item carrying it, and radio buttons exclude
// each other within their group. The first button of a set therefore takes the default style,
// while those after it pass 0.
DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                uint32_t style = WS_GROUP) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

void AddOkCancel(ui::DialogTemplate& t, int x, int y) {
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", x, y, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", x, y + 18, 50, 14));
}

void RegisterWaveFormat() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kWaveFormatDialogId, "File Format", 200, 118);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Unkown file format:", 7, 7, 130, 9));
    t.items.push_back(Item(ControlKind::kStatic, kWfFileNameId, "", 7, 17, 130, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Samplerate:", 7, 33, 45, 9));
    t.items.push_back(Item(ControlKind::kComboDropDown, kWfRateId, "", 55, 31, 60, 12));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "", 7, 48, 66, 62));
    t.items.push_back(Item(ControlKind::kRadioButton, kWf8BitId, "8 Bit", 13, 56, 55, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kWf16BitId, "16 Bit", 13, 69, 55, 10, 0));
    t.items.push_back(Item(ControlKind::kRadioButton, kWf24BitId, "24 Bit", 13, 82, 55, 10, 0));
    t.items.push_back(Item(ControlKind::kRadioButton, kWfFloatId, "32 Bit Float", 13, 95, 55, 10, 0));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "", 78, 48, 60, 36));
    t.items.push_back(Item(ControlKind::kRadioButton, kWfMonoId, "Mono", 84, 56, 48, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kWfStereoId, "Stereo", 84, 69, 48, 10, 0));
    AddOkCancel(t, 143, 7);
    ui::RegisterDialogTemplate(t);
}

void RegisterConvert() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kConvertDialogId, "Change Bit Resolution to", 190, 96);
    // Entry i must match kConvertButtonIds[i], since OnOK returns i as the choice. An ampersand
    // marks the shortcut key, such as 6 for "16".
    static const char* const kTexts[17] = {"1", "2",  "3",  "4",  "5",  "6",   "7",   "&8",
                                           "9", "10", "11", "12", "13", "14",  "15",  "1&6",
                                           "&Float (32 Bit)"};
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "", 7, 4, 120, 86));
    for (int i = 0; i < 17; ++i) {
        // Two columns of six are followed by 13 to 16 in a third: index 15 gives column 2, row 3,
        // so x = 73 and y = 45. Index 16 leaves the grid for a wider place in row 6, at y = 78.
        int col = i < 6 ? 0 : i < 12 ? 1 : 2;
        int row = i < 12 ? i % 6 : i - 12;
        int x = 13 + col * 30, w = i == 16 ? 70 : 26;
        if (i == 16) {
            x = 13;
            row = 6;
        }
        t.items.push_back(Item(ControlKind::kRadioButton, kConvertButtonIds[i], kTexts[i], x, 12 + row * 11, w, 10,
                               i == 0 ? WS_GROUP : 0));
    }
    AddOkCancel(t, 133, 7);
    ui::RegisterDialogTemplate(t);
}

void RegisterImportFormat() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kImportFormatDialogId, "Import Format", 262, 160);
    // Ordered by format value, because OnOK stores the index in Packed. Reordering this table
    // without kImportFormatIds would make a button select a different format from the one it
    // shows.
    static const char* const kTexts[8] = {
        "16 Bit  Little Endian ( PC )",      "16 Bit  Big Endian ( Amiga, Mac, Atari )",
        "8 Bit  ( 0...255 )",                "8 Bit  ( -128...127 )",
        "32 Bit  IEEE Floating Point Format", "24 Bit  Little Endian ( PC )",
        "24 Bit  Big Endian ( Amiga, Mac, Atari )", "32 Bit  Little Endian ( PC )"};
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "", 7, 4, 190, 96));
    for (int i = 0; i < 8; ++i)
        t.items.push_back(Item(ControlKind::kRadioButton, kImportFormatIds[i], kTexts[i], 13, 12 + i * 11, 178, 10,
                               i == 0 ? WS_GROUP : 0));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "", 7, 102, 58, 32));
    t.items.push_back(Item(ControlKind::kRadioButton, kImMonoId, "Mono", 13, 109, 48, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kImStereoId, "Stereo", 13, 121, 48, 10, 0));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "", 70, 102, 58, 32));
    t.items.push_back(Item(ControlKind::kRadioButton, kImHdId, "HD", 76, 109, 48, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kImRamId, "RAM", 76, 121, 48, 10, 0));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Samplerate:", 134, 106, 50, 9));
    t.items.push_back(Item(ControlKind::kComboDropDown, kImRateId, "", 186, 104, 66, 12));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Start position of audio data:", 7, 142, 110, 9));
    t.items.push_back(Item(ControlKind::kEdit, kImHeaderId, "", 120, 140, 60, 12));
    AddOkCancel(t, 205, 7);
    ui::RegisterDialogTemplate(t);
}

// Writes the current rate as text instead of selecting a list entry, so a rate outside the list,
// such as 37800, still appears. A second call on the same combo box would append the rates again.
void FillRates(HWND dlg, int32_t id, int32_t rate) {
    HWND combo = ui::GetDlgItem(dlg, id);
    for (const char* r : kRates) ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r));
    ui::SetWindowText(combo, std::to_string(rate).c_str());
}

// The whole text as a decimal number; false for anything else.
bool ReadInt(HWND dlg, int32_t id, int32_t* out) {
    char buf[64] = {};
    ui::GetDlgItemText(dlg, id, buf, int(sizeof buf));
    char* end = nullptr;
    // strtol signals overflow through errno and doesn't clear it on success, so an older ERANGE
    // would reject a good number.
    errno = 0;
    long v = std::strtol(buf, &end, 10);
    while (end && *end == ' ') ++end;
    // An empty field leaves end at buf, and a character left after trailing spaces refuses text
    // like "44100 Hz". The INT32 limits matter where long has 64 bits: 3000000000 fits there but
    // not in the result. On failure *out stays untouched, so callers choose their own fallback.
    if (end == buf || (end && *end) || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

bool Checked(HWND dlg, int32_t id) { return ui::IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

class WaveFormatDialog : public ui::Dialog {
public:
    WaveFormatDialog(const char* fileName, WaveFormatChoice* choice)
        : ui::Dialog(kWaveFormatDialogId), fileName_(fileName ? fileName : ""), choice_(choice) {}

    bool OnInitDialog() override {
        SetDlgItemText(kWfFileNameId, fileName_.c_str());
        FillRates(Handle(), kWfRateId, choice_->wfc_Rate);
        // A depth between the offered ones checks the next larger button: 12 checks 16 Bit, 20
        // checks 24 Bit, and anything above 24 checks the float one. OK then stores that button's
        // depth, so 12 becomes 16 even if the user changes nothing.
        int32_t bitsId = choice_->wfc_Bits <= 8 ? kWf8BitId
                         : choice_->wfc_Bits <= 16 ? kWf16BitId
                         : choice_->wfc_Bits <= 24 ? kWf24BitId
                                                   : kWfFloatId;
        CheckDlgButton(bitsId, BST_CHECKED);
        CheckDlgButton(choice_->wfc_Channels == 1 ? kWfMonoId : kWfStereoId, BST_CHECKED);
        return true;
    }
    void OnOK() override {
        int32_t rate = 0;
        if (ReadInt(Handle(), kWfRateId, &rate) && rate > 0) choice_->wfc_Rate = rate;
        if (Checked(Handle(), kWf8BitId)) choice_->wfc_Bits = 8;
        else if (Checked(Handle(), kWf16BitId)) choice_->wfc_Bits = 16;
        else if (Checked(Handle(), kWf24BitId)) choice_->wfc_Bits = 24;
        else if (Checked(Handle(), kWfFloatId)) choice_->wfc_Bits = 32;
        choice_->wfc_Channels = Checked(Handle(), kWfMonoId) ? 1 : 2;
        EndDialog(IDOK);
    }

private:
    std::string fileName_;
    WaveFormatChoice* choice_;
};

// Works with an index into kConvertButtonIds, not a bit count. RunConvertDialog reads index_ after
// DoModal and uses it only after IDOK.
class ConvertDialog : public ui::Dialog {
public:
    explicit ConvertDialog(int32_t index) : ui::Dialog(kConvertDialogId), index_(index) {}
    int32_t index_;

    bool OnInitDialog() override {
        if (index_ >= 0 && index_ < 17) CheckDlgButton(kConvertButtonIds[index_], BST_CHECKED);
        return true;
    }
    void OnOK() override {
        // Cleared first so that the opening index can't pass for a choice. With no button checked,
        // OK leaves the dialog open.
        index_ = -1;
        for (int32_t i = 0; i < 17; ++i)
            if (Checked(Handle(), kConvertButtonIds[i])) index_ = i;
        if (index_ >= 0) EndDialog(IDOK);
    }
};

class ImportFormatDialog : public ui::Dialog {
public:
    explicit ImportFormatDialog(RawImportAnswer* answer) : ui::Dialog(kImportFormatDialogId), answer_(answer) {}

    bool OnInitDialog() override {
        // Packed combines the format value with the stereo and RAM flags. A format of 8 or more
        // has no button and falls back to entry 0, since using it as an index would read past the
        // table.
        int32_t format = answer_->Packed & kRawFormatMask;
        CheckDlgButton(kImportFormatIds[format < 8 ? format : 0], BST_CHECKED);
        CheckDlgButton((answer_->Packed & kRawStereo) ? kImStereoId : kImMonoId, BST_CHECKED);
        CheckDlgButton((answer_->Packed & kRawRam) ? kImRamId : kImHdId, BST_CHECKED);
        FillRates(Handle(), kImRateId, answer_->Rate);
        SetDlgItemInt(kImHeaderId, answer_->HeaderLength);
        return true;
    }
    void OnOK() override {
        // Packed is rebuilt from zero, so bits other than format, stereo and RAM don't survive OK.
        // Button 5 with Stereo and HD gives 5 | kRawStereo, as Mono and HD are the cleared flags.
        int32_t packed = 0;
        for (int32_t i = 0; i < 8; ++i)
            if (Checked(Handle(), kImportFormatIds[i])) packed = i;
        if (Checked(Handle(), kImStereoId)) packed |= kRawStereo;
        if (Checked(Handle(), kImRamId)) packed |= kRawRam;
        int32_t rate = 0, header = 0;
        // A field that can't be read becomes 0 here, unlike in WaveFormatDialog, where the opening
        // rate stays.
        if (!ReadInt(Handle(), kImRateId, &rate)) rate = 0;
        if (!ReadInt(Handle(), kImHeaderId, &header)) header = 0;
        answer_->Packed = packed;
        answer_->Rate = rate;
        answer_->HeaderLength = header;
        EndDialog(IDOK);
    }

private:
    RawImportAnswer* answer_;
};

}  // namespace

void EnsureFormatDialogResources() {
    RegisterWaveFormat();
    RegisterConvert();
    RegisterImportFormat();
}

int32_t RunWaveFormatDialog(const char* fileName, WaveFormatChoice* choice) {
    if (!choice) return 0;
    EnsureFormatDialogResources();
    WaveFormatChoice work = *choice;
    WaveFormatDialog dlg(fileName, &work);
    if (dlg.DoModal() != IDOK) return 0;
    *choice = work;
    return 1;
}

int32_t RunConvertDialog(int32_t currentBits) {
    EnsureFormatDialogResources();
    ConvertDialog dlg(ConvertDialogIndexForBits(currentBits));
    // Cancel needs a negative result because 0 is a valid index, the 1 bit button.
    if (dlg.DoModal() != IDOK) return -1;
    return dlg.index_;
}

int32_t RunImportFormatDialog(RawImportAnswer* answer) {
    if (!answer) return 0;
    EnsureFormatDialogResources();
    RawImportAnswer work = *answer;
    ImportFormatDialog dlg(&work);
    if (dlg.DoModal() != IDOK) return 0;
    *answer = work;
    return 1;
}

// The first track's depth alone decides which button is checked at the start. A null project, one
// without tracks and Cancel all return null before ChangeBitResolution is reached.
ProjektInfo* ChangeBitResolutionWithDialog(ProjektInfo* pi) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first) return nullptr;
    int32_t choice = RunConvertDialog(first->si_Bits);
    if (choice < 0) return nullptr;
    return ChangeBitResolution(pi, choice);
}

}  // namespace controls
