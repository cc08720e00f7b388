/*
 * Runs the modal dialog that picks how a wave file is written: plain PCM or one of the codec
 * layer's encoders. The dialog works on its own copy of the caller's choice, which goes back only
 * after OK. Picking a codec refills the format list, and each row has a matching element in a side
 * vector that OnOK turns into the target's format bytes. For PCM the rate box edits the target
 * directly and the rows are rewritten to match. Combo entry 0 means no compression, so encoder n
 * of the vector sits at entry n + 1.
 */
#include "ui/media/WaveCodecDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ResourceStrings.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"
#include "media/WaveCodec.h"
#include "ui/media/DitherDialog.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace {

using ui::ControlKind;
using ui::DialogItem;

constexpr int32_t kStaticId = -1;
constexpr int32_t kNoCodec = -1;
// Item data of the PCM list: the bits, 0x10000 for stereo, 0x20000 for float.
constexpr int32_t kPcmStereo = 0x10000, kPcmFloat = 0x20000;
// The rate combo offers all of these, but CodecEntries leaves out the last two by position. A rate
// added at the end therefore also changes which ones the encoders are asked about.
constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};

DialogItem WaveCodecDialogItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = WS_GROUP) {
    // WS_TABSTOP is added to whatever style the caller passes, and the default style starts a new
    // group for each control. Positions and sizes are narrowed to 16 bits, so they must fit
    // int16_t.
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

void RegisterCodecDialog() {
    // The template is registered once per id; later openings find it and skip the build.
    if (ui::FindDialogTemplate(kWaveCodecDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kWaveCodecDialogId, "Choose Wave Codec", 262, 206);
    t.items.push_back(WaveCodecDialogItem(ControlKind::kStatic, kStaticId, "Codec:", 7, 6, 60, 9));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kComboDropList, kWcCodecComboId, "", 7, 16, 190, 12));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kStatic, kStaticId, "Format:", 7, 34, 60, 9));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kListBox, kWcFormatListId, "", 7, 44, 190, 84, WS_GROUP | WS_VSCROLL));
    // The description shares its place with the rate label and combo added next (y 132 to 134).
    // FillCodec and FillPcm must keep one hidden while the other is shown, or they overlap.
    t.items.push_back(WaveCodecDialogItem(ControlKind::kStatic, kWcDescriptionId, "", 7, 132, 190, 18));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kStatic, kWcRateLabelId, "Samplerate:", 7, 134, 48, 9));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kComboDropDown, kWcRateComboId, "", 56, 132, 70, 12));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kStatic, kWcDriverTextId, "", 7, 154, 248, 46));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kDefButton, IDOK, "OK", 205, 7, 50, 14));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kButton, IDCANCEL, "Cancel", 205, 25, 50, 14));
    t.items.push_back(WaveCodecDialogItem(ControlKind::kButton, kWcDitherButtonId, "&Dithering", 205, 48, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Joins `bytes` bytes with the lowest first, walking from the last byte down so each shift makes
// room for the next. The bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100. At most four bytes
// fit the result.
uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads the 18-byte wave format header field by field at fixed offsets, so the source needs no
// alignment. The caller must supply at least 18 bytes; extra codec bytes after them are counted in
// wf_ExtraSize but not read.
ReaderWaveFormat FormatOf(const uint8_t* bytes) {
    ReaderWaveFormat f{};
    f.wf_Tag = uint16_t(Le(bytes, 2));
    f.wf_Channels = uint16_t(Le(bytes + 2, 2));
    f.wf_Rate = Le(bytes + 4, 4);
    f.wf_AvgBytes = Le(bytes + 8, 4);
    f.wf_BlockAlign = uint16_t(Le(bytes + 12, 2));
    f.wf_Bits = uint16_t(Le(bytes + 14, 2));
    f.wf_ExtraSize = uint16_t(Le(bytes + 16, 2));
    return f;
}

// One encoder row of the codec combo. The encoder name is the identity: it removes duplicates,
// finds the saved choice again and is what OnOK hands back.
struct CodecEntry {
    std::string name;     // the list text
    std::string encoder;  // the layer's short name
    // Sorts the list, and is the second way CurrentEntry finds an entry when the encoder name
    // matches none.
    uint16_t tag;
};

// Every encoder the layer writes into WAVE at any of the usual forms (or the source's).
std::vector<CodecEntry> CodecEntries(int32_t sourceRate) {
    std::vector<CodecEntry> list;
    // 88200 and 96000 are dropped here. A source at one of those rates, or at an unlisted one such
    // as 37800, is added back below so its encoders are still found.
    std::vector<int32_t> rates(std::begin(kRates), std::end(kRates) - 2);
    if (sourceRate > 0 && std::find(rates.begin(), rates.end(), sourceRate) == rates.end()) rates.push_back(sourceRate);
    // An encoder usually turns up for several rates and channel counts, so it is added just the
    // first time its short name is seen.
    for (int32_t rate : rates)
        for (int32_t channels = 1; channels <= 2; ++channels)
            for (const codec::EncoderInfo& e : codec::WaveEncoders(channels, rate))
                if (std::none_of(list.begin(), list.end(), [&e](const CodecEntry& c) { return c.encoder == e.encoder; }))
                    list.push_back({e.name, e.encoder, e.tag});
    // The order depends on tag and then encoder name, not on which rate found an encoder first.
    // Encoder names are unique in the list, so no two entries compare equal.
    std::sort(list.begin(), list.end(), [](const CodecEntry& a, const CodecEntry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.encoder < b.encoder;
    });
    return list;
}

// The dialog itself. The visible rows hold text only; what a row means is found by its index in
// formats_ or pcm_, so the list box and the vector in use must be refilled together and in the
// same order.
class CACMCodec : public ui::Dialog {
public:
    explicit CACMCodec(WaveCodecChoice* choice) : ui::Dialog(kWaveCodecDialogId), c_(*choice) {
        codecs_ = CodecEntries(int32_t(c_.wc_Source.wf_Rate));
    }

    // Working copy of the caller's choice. Filling the list and changing the rate already write
    // into its target, which is why it must not reach the caller on Cancel.
    WaveCodecChoice c_;

    bool OnInitDialog() override {
        HWND combo = GetDlgItem(kWcCodecComboId);
        AddString(combo, CB_ADDSTRING, LoadResString(1076, "No compression"));
        for (const CodecEntry& e : codecs_) AddString(combo, CB_ADDSTRING, e.name.c_str());
        HWND rates = GetDlgItem(kWcRateComboId);
        for (int32_t r : kRates) {
            char text[32];
            std::snprintf(text, sizeof text, "%d Hz", r);
            AddString(rates, CB_ADDSTRING, text);
        }
        // One more than the encoders, for the "No compression" entry. With 5 encoders the valid
        // indexes are 0 to 5; a saved -1 or 6 makes CurrentEntry look the codec up by name and tag
        // instead.
        const int32_t count = int32_t(codecs_.size()) + 1;
        int32_t codec = c_.wc_CodecIndex;
        if (codec < 0 || codec >= count) codec = CurrentEntry();
        ui::SendMessage(combo, CB_SETCURSEL, WPARAM(codec), 0);
        // The list has to be filled before its rows are counted and a saved row is restored.
        // Passing false lets a PCM target from the last time survive.
        Fill(false);
        const LRESULT n = ui::SendDlgItemMessage(Handle(), kWcFormatListId, LB_GETCOUNT, 0, 0);
        // The saved row is used only if the saved codec index was valid too, because a row number
        // has no meaning under a different codec. Otherwise the selection made by Fill stays.
        if (c_.wc_CodecIndex >= 0 && c_.wc_CodecIndex < count && c_.wc_FormatIndex >= 0 && c_.wc_FormatIndex < n)
            ui::SendDlgItemMessage(Handle(), kWcFormatListId, LB_SETCURSEL, WPARAM(c_.wc_FormatIndex), 0);
        return true;
    }

    // Routes the control notifications; true means handled, and everything else, OK and Cancel
    // included, goes to the base class. The rate combo reports list picks and typing separately
    // because RateChanged must read its text from different places.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kWcCodecComboId) && code == int(CBN_SELCHANGE)) {
            Fill(true);
            return true;
        }
        if (id == UINT(kWcRateComboId) && (code == int(CBN_SELCHANGE) || code == int(CBN_EDITCHANGE))) {
            RateChanged(code == int(CBN_SELCHANGE));
            return true;
        }
        if (id == UINT(kWcDitherButtonId) && code == int(BN_CLICKED)) {
            OpenDitherDialog();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // Turns the selected row into the target bytes and ends the dialog. For PCM without a matching
    // row, as when PCM is not offered, the target stays as FillPcm or RateChanged left it. An
    // encoder without a selected row keeps the dialog open.
    void OnOK() override {
        const int32_t codec = CodecIndex();
        const LRESULT f = ui::SendDlgItemMessage(Handle(), kWcFormatListId, LB_GETCURSEL, 0, 0);
        c_.wc_CodecIndex = codec;
        c_.wc_FormatIndex = int32_t(f);
        if (codec <= 0) {
            if ((c_.wc_Flags & kCfOfferPcm) && f >= 0 && size_t(f) < pcm_.size()) {
                const int32_t data = pcm_[size_t(f)];
                // Unpacks the row's item data: 0x30020 gives 32 bits, stereo and tag 3 (float),
                // and 0x10010 gives 16 bits, stereo and tag 1. The rate comes from the target,
                // where RateChanged keeps it.
                SetPcmTarget(data & 0xFFFF, (data & kPcmStereo) ? 2 : 1, (data & kPcmFloat) ? 3 : 1, Target().wf_Rate);
            }
            // An empty encoder name marks the choice as PCM, and CurrentEntry skips its name
            // search when it sees one.
            c_.wc_Encoder[0] = 0;
        } else if (f >= 0 && size_t(f) < formats_.size()) {
            const std::vector<uint8_t>& format = formats_[size_t(f)];
            // Cleared first so that a short format leaves no bytes of a longer earlier one behind
            // it.
            std::memset(c_.wc_Target, 0, sizeof c_.wc_Target);
            std::memcpy(c_.wc_Target, format.data(), std::min(format.size(), sizeof c_.wc_Target));
            std::snprintf(c_.wc_Encoder, sizeof c_.wc_Encoder, "%s", codecs_[size_t(codec - 1)].encoder.c_str());
        } else {
            return;  // a codec without a format chosen: nothing to write yet
        }
        EndDialog(IDOK);
    }

private:
    static void AddString(HWND control, UINT message, const char* text) {
        ui::SendMessage(control, message, 0, reinterpret_cast<LPARAM>(text));
    }

    ReaderWaveFormat Target() const { return FormatOf(c_.wc_Target); }

    // Builds a complete PCM header from the basic values, rounding bits up to whole bytes. Stereo
    // 24 bit at 44100 Hz gives a block of 2 * 3 = 6 bytes and 264600 bytes per second. The 18
    // bytes copied include an extra size of zero.
    void SetPcmTarget(int32_t bits, int32_t channels, int32_t tag, uint32_t rate) {
        ReaderWaveFormat t{};
        t.wf_Tag = uint16_t(tag);
        t.wf_Channels = uint16_t(channels);
        t.wf_Rate = rate;
        t.wf_Bits = uint16_t(bits);
        t.wf_BlockAlign = uint16_t(channels * ((bits + 7) / 8));
        t.wf_AvgBytes = t.wf_BlockAlign * rate;
        std::memset(c_.wc_Target, 0, sizeof c_.wc_Target);
        std::memcpy(c_.wc_Target, &t, 18);
    }

    // The entry the choice names: its encoder, else the first of its format tag, else none.
    int32_t CurrentEntry() const {
        for (size_t i = 0; i < codecs_.size(); ++i)
            if (c_.wc_Encoder[0] && codecs_[i].encoder == c_.wc_Encoder) return int32_t(i) + 1;
        // No entry carries the saved encoder name, so the first one with the target's format tag
        // is taken. Results are combo indexes, hence the + 1, and 0 stands for no compression.
        const uint16_t tag = Target().wf_Tag;
        for (size_t i = 0; i < codecs_.size(); ++i)
            if (codecs_[i].tag == tag) return int32_t(i) + 1;
        return 0;
    }

    // Maps a missing or out-of-range selection to 0, so callers can index codecs_ with the result
    // minus one whenever it is above 0.
    int32_t CodecIndex() const {
        const LRESULT i = ui::SendDlgItemMessage(Handle(), kWcCodecComboId, CB_GETCURSEL, 0, 0);
        return i >= 0 && i <= LRESULT(codecs_.size()) ? int32_t(i) : 0;
    }

    void Show(int32_t id, bool on) { ui::ShowWindow(GetDlgItem(id), on ? SW_SHOW : SW_HIDE); }

    // The format list for the chosen entry; `chosen` when the user just picked the entry.
    void Fill(bool chosen) {
        const int32_t codec = CodecIndex();
        HWND list = GetDlgItem(kWcFormatListId);
        ui::SendMessage(list, LB_RESETCONTENT, 0, 0);
        // Both vectors are emptied whichever branch follows, so rows of the previous codec cannot
        // be matched to the new list.
        formats_.clear();
        pcm_.clear();
        if (codec > 0) FillCodec(list, codecs_[size_t(codec - 1)]);
        else FillPcm(list, chosen);
    }

    // Lists the encoder's formats for the source rate and swaps the rate controls for the driver
    // and description texts. Formats without a bit depth get a text without one. The bit rate is
    // bytes per second times 8 / 1000, so 16000 shows as 128 kBit/s.
    void FillCodec(HWND list, const CodecEntry& e) {
        for (int32_t id : {kWcRateLabelId, kWcRateComboId}) Show(id, false);
        for (int32_t id : {kWcDriverTextId, kWcDescriptionId}) Show(id, true);
        const ReaderWaveFormat& s = c_.wc_Source;
        int32_t select = -1;
        for (const std::vector<uint8_t>& format : codec::WaveEncoderFormats(e.encoder, int32_t(s.wf_Rate))) {
            const ReaderWaveFormat f = FormatOf(format.data());
            char text[96];
            const double kbit = double(f.wf_AvgBytes) * 8.0 / 1000.0;
            if (f.wf_Bits)
                std::snprintf(text, sizeof text, "%u Hz, %d Bit, %s, %.0f kBit/s", f.wf_Rate, f.wf_Bits,
                              f.wf_Channels == 1 ? "Mono" : "Stereo", kbit);
            else
                std::snprintf(text, sizeof text, "%u Hz, %s, %.0f kBit/s", f.wf_Rate, f.wf_Channels == 1 ? "Mono" : "Stereo", kbit);
            AddString(list, LB_ADDSTRING, text);
            // The first format the source goes into without a conversion.
            if (select < 0 && f.wf_Rate == s.wf_Rate && f.wf_Channels == s.wf_Channels) select = int32_t(formats_.size());
            formats_.push_back(format);
        }
        // Without a format that matches the source, select is still -1 and the first row is
        // chosen.
        ui::SendMessage(list, LB_SETCURSEL, WPARAM(std::max(0, select)), 0);
        int32_t major = 0, minor = 0, micro = 0;
        codec::LayerVersion(&major, &minor, &micro);
        char driver[512];
        // Minor and micro are padded, so version 61, 3, 100 reads "61.03.100".
        std::snprintf(driver, sizeof driver, "%s\nVersion %d.%02d.%03d\n\n%s", e.name.c_str(), major, minor, micro,
                      codec::LayerLicence().c_str());
        SetDlgItemText(kWcDriverTextId, driver);
        char description[160];
        std::snprintf(description, sizeof description, "Encoder \"%s\", WAVE format tag 0x%04X", e.encoder.c_str(), e.tag);
        SetDlgItemText(kWcDescriptionId, description);
    }

    // Fills the list for "No compression". Unless kCfOfferPcm is set there is a single row showing
    // the target and pcm_ stays empty, so OnOK leaves the target alone. With it the rate controls
    // appear and ten forms are listed.
    void FillPcm(HWND list, bool chosen) {
        const ReaderWaveFormat& s = c_.wc_Source;
        ReaderWaveFormat t = Target();
        // The target starts again from the source when the user has just picked this entry, or
        // when it holds neither tag 1 nor tag 3, as after an encoder. Otherwise an earlier PCM
        // choice is kept.
        if (chosen || (t.wf_Tag != 1 && t.wf_Tag != 3)) {
            std::memset(c_.wc_Target, 0, sizeof c_.wc_Target);
            std::memcpy(c_.wc_Target, &s, 18);
            t = Target();
            // Only the 18 header bytes were taken over, so the extra size must say that nothing
            // follows them.
            t.wf_ExtraSize = 0;
            std::memcpy(c_.wc_Target, &t, 18);
        }
        Show(kWcDriverTextId, false);
        const bool offer = (c_.wc_Flags & kCfOfferPcm) != 0;
        for (int32_t id : {kWcRateLabelId, kWcRateComboId}) Show(id, offer);
        Show(kWcDescriptionId, !offer);
        SetDlgItemText(kWcDescriptionId, "");
        char text[96];
        if (!offer) {
            std::snprintf(text, sizeof text, "%u Hz; %d Bit; %s", t.wf_Rate, t.wf_Bits, t.wf_Channels == 1 ? "Mono" : "Stereo");
            AddString(list, LB_ADDSTRING, text);
            ui::SendMessage(list, LB_SETCURSEL, 0, 0);
            return;
        }
        std::snprintf(text, sizeof text, "%u Hz", t.wf_Rate);
        SetDlgItemText(kWcRateComboId, text);
        // The rate can still be changed here, but there are no rows: pcm_ stays empty and OnOK
        // keeps the target's form.
        if (c_.wc_Flags & kCfNoPcmTargets) return;
        int32_t select = -1;
        // Adds one row and its item data together, noting the row that equals the target. The
        // index is taken before the push, so it is the new row's own: 16 bit stereo is row 3. Each
        // form takes the rate first and then the bits.
        auto add = [&](const char* form, int32_t data) {
            std::snprintf(text, sizeof text, form, t.wf_Rate, data & 0xFFFF);
            AddString(list, LB_ADDSTRING, text);
            const int32_t channels = (data & kPcmStereo) ? 2 : 1;
            const int32_t tag = (data & kPcmFloat) ? 3 : 1;
            if (t.wf_Tag == tag && t.wf_Channels == channels && t.wf_Bits == (data & 0xFFFF)) select = int32_t(pcm_.size());
            pcm_.push_back(data);
        };
        for (int32_t bits : {8, 16, 24, 32}) {
            add("%u Hz;  %2d Bit;  Mono", bits);
            add("%u Hz;  %2d Bit;  Stereo", bits + kPcmStereo);
        }
        add("%u Hz;  %d Bit Float;  Mono", 0x20020);
        add("%u Hz;  %d Bit Float;  Stereo", 0x30020);
        if (select >= 0) ui::SendMessage(list, LB_SETCURSEL, WPARAM(select), 0);
    }

    // Takes a new rate from the combo into the PCM target and rewrites the rows. Text is read up
    // to the first non-digit, so "44100 Hz" gives 44100. Rates outside 101 to 999999, as while
    // typing the first digits, leave target and rows unchanged.
    void RateChanged(bool fromList) {
        char text[64] = "";
        if (fromList) {
            // On a list pick the edit field may still hold the old text when the notification
            // arrives, so the text is fetched from the picked list entry.
            const LRESULT i = ui::SendDlgItemMessage(Handle(), kWcRateComboId, CB_GETCURSEL, 0, 0);
            if (i < 0 || ui::SendDlgItemMessage(Handle(), kWcRateComboId, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text)) < 0)
                return;
        } else {
            ui::GetWindowText(GetDlgItem(kWcRateComboId), text, sizeof text);
        }
        const long rate = std::strtol(text, nullptr, 10);
        if (rate < 101 || rate > 999999 || CodecIndex() > 0) return;
        ReaderWaveFormat t = Target();
        t.wf_Rate = uint32_t(rate);
        t.wf_AvgBytes = uint32_t(t.wf_BlockAlign) * t.wf_Rate;
        std::memcpy(c_.wc_Target, &t, 18);
        // Refilled in place: the typed text stays as it is.
        HWND list = GetDlgItem(kWcFormatListId);
        // The rows come back in the same order from the same item data, so the old row number
        // still names the same form and pcm_ needs no change.
        const LRESULT keep = ui::SendMessage(list, LB_GETCURSEL, 0, 0);
        const std::vector<int32_t> pcm = pcm_;
        ui::SendMessage(list, LB_RESETCONTENT, 0, 0);
        for (int32_t data : pcm) {
            char item[96];
            if (data & kPcmFloat)
                std::snprintf(item, sizeof item, "%u Hz;  %d Bit Float;  %s", t.wf_Rate, data & 0xFFFF, (data & kPcmStereo) ? "Stereo" : "Mono");
            else
                std::snprintf(item, sizeof item, "%u Hz;  %2d Bit;  %s", t.wf_Rate, data & 0xFFFF, (data & kPcmStereo) ? "Stereo" : "Mono");
            AddString(list, LB_ADDSTRING, item);
        }
        if (keep >= 0) ui::SendMessage(list, LB_SETCURSEL, WPARAM(keep), 0);
    }

    // Fixed after construction; combo entry n stands for element n - 1.
    std::vector<CodecEntry> codecs_;
    // The full format bytes of each row while an encoder is selected, otherwise empty.
    std::vector<std::vector<uint8_t>> formats_;
    // The item data of each row while PCM is offered, otherwise empty.
    std::vector<int32_t> pcm_;
};

}  // namespace

// Returns 0 for a null choice or any end other than OK, and the caller's struct is then untouched.
int32_t RunWaveCodecDialog(WaveCodecChoice* choice) {
    if (!choice) return 0;
    RegisterCodecDialog();
    CACMCodec dlg(choice);
    if (dlg.DoModal() != IDOK) return 0;
    *choice = dlg.c_;
    return 1;
}
