// "Bar Definitions": the musical time base of a project. The dialog only exchanges four
// numbers; the project changes on OK alone.
#include <cstdint>

#include "controls/DataExchange.h"
#include "controls/NumericEdit.h"
#include "controls/Subclass.h"
#include "core/ProjektInfo.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

namespace {

// Stored values a project can live with: a zero tempo divides the beat grid, a zero PPQ
// the MIDI ticks.
constexpr double kMaxBpm = 999.0;
constexpr int32_t kMaxNumerator = 99, kMaxDenominator = 64, kMaxPpq = 100000;

// The casts are written out because brace initialisation refuses to narrow int to int16_t by
// itself. Labels pass -1 as id, since nothing looks them up later.
ui::DialogItem BarDefinitionsItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                    uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Has to run before the dialog is shown, as CTakt names its template only by kBarDialogId.
void RegisterBarTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kBarDialogId, "Bar Definitions", 170, 92);
    t.items = {
        BarDefinitionsItem(ControlKind::kStatic, -1, "Numerator", 8, 10, 60, 9),
        BarDefinitionsItem(ControlKind::kEdit, kBdNumerator, "", 72, 8, 40, 12, WS_TABSTOP | WS_GROUP),
        BarDefinitionsItem(ControlKind::kStatic, -1, "Denominator", 8, 26, 60, 9),
        BarDefinitionsItem(ControlKind::kEdit, kBdDenominator, "", 72, 24, 40, 12, WS_TABSTOP),
        BarDefinitionsItem(ControlKind::kStatic, -1, "BPM", 8, 42, 60, 9),
        BarDefinitionsItem(ControlKind::kEdit, kBdBpm, "", 72, 40, 40, 12, WS_TABSTOP),
        BarDefinitionsItem(ControlKind::kStatic, -1, "PPQ", 8, 58, 60, 9),
        BarDefinitionsItem(ControlKind::kEdit, kBdPpq, "", 72, 56, 40, 12, WS_TABSTOP),
        BarDefinitionsItem(ControlKind::kDefButton, IDOK, "&OK", 118, 8, 46, 14, WS_TABSTOP | WS_GROUP),
        BarDefinitionsItem(ControlKind::kButton, IDCANCEL, "&Cancel", 118, 26, 46, 14, WS_TABSTOP),
        BarDefinitionsItem(ControlKind::kButton, 57670, "&Help", 118, 44, 46, 14, WS_TABSTOP | WS_DISABLED),
    };
    ui::RegisterDialogTemplate(t);
}

class CTakt : public ui::Dialog {
public:
    explicit CTakt(ProjektInfo* pi) : ui::Dialog(kBarDialogId, OwnerOf()), m_Projekt(pi) {}

    // The values must already be in the members when this runs, so RunBarDefinitions sets them
    // before DoModal.
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        ui::SetDlgItemInt(Handle(), kBdNumerator, m_Numerator);
        ui::SetDlgItemInt(Handle(), kBdDenominator, m_Denominator);
        controls::ExchangeDoubleTo(Handle(), kBdBpm, m_Bpm);
        ui::SetDlgItemInt(Handle(), kBdPpq, m_Ppq);
        const int32_t ids[4] = {kBdNumerator, kBdDenominator, kBdBpm, kBdPpq};
        for (int i = 0; i < 4; ++i) {
            // An edit that can't be subclassed stays a plain one. That is enough for OK, because
            // ReadBarDefinitionEdits checks the numbers itself.
            if (!controls::SubclassDlgItem(edits_[i], Handle(), ids[i])) continue;
            // The edit enforces only the lower end, 1; the upper limits are applied when OK reads
            // the fields.
            edits_[i].SetRange(1.0f, controls::kQeNoLimit, 1.0f, 0);
            edits_[i].SetFormat("%.0f");
        }
        return true;
    }

    // Reads into locals first. If a field is refused, the method returns without calling the base
    // class, so the dialog stays open and the members keep their former values.
    void OnOK() override {
        HWND d = Handle();
        double bpm = 0;
        int32_t numerator = 0, denominator = 0, ppq = 0;
        if (!ReadBarDefinitionEdits(d, &bpm, &numerator, &denominator, &ppq)) return;
        m_Numerator = numerator, m_Denominator = denominator, m_Bpm = bpm, m_Ppq = ppq;
        ui::Dialog::OnOK();
    }

    ProjektInfo* m_Projekt;
    double m_Bpm = 120.0;
    int32_t m_Denominator = 4, m_Ppq = 384, m_Numerator = 4;

private:
    // Static because it is called while the base class is being constructed, before the members
    // exist. Without a main frame the dialog has no owner.
    static HWND OwnerOf() {
        ui::FrameWindow* f = ui::GetMainFrame();
        return f ? f->Handle() : nullptr;
    }
    controls::XQEdit edits_[4];
};

}  // namespace

// Reads the fields in their order on screen and stops at the first one refused. The results are
// assigned only after all four passed, so on false the caller's variables are untouched. Accepted
// are 1 to 99, 1 to 64, 1 to 999 BPM and 1 to 100000 PPQ.
bool ReadBarDefinitionEdits(HWND d, double* bpm, int32_t* numerator, int32_t* denominator, int32_t* ppq) {
    double b = 0;
    int32_t n = 0, den = 0, p = 0;
    if (!controls::ExchangeIntFrom(d, kBdNumerator, 1, kMaxNumerator, &n) ||
        !controls::ExchangeIntFrom(d, kBdDenominator, 1, kMaxDenominator, &den) ||
        !controls::ExchangeDoubleFrom(d, kBdBpm, 1.0, kMaxBpm, true, &b) ||
        !controls::ExchangeIntFrom(d, kBdPpq, 1, kMaxPpq, &p))
        return false;
    *bpm = b, *numerator = n, *denominator = den, *ppq = p;
    return true;
}

// Returns 0 for a null project and otherwise the answer of DoModal. The project is written only
// after IDOK, so Cancel leaves every field as it was.
int32_t RunBarDefinitions(ProjektInfo* pi) {
    if (!pi) return 0;
    RegisterBarTemplate();
    CTakt d(pi);
    d.m_Bpm = pi->pi_Tempo;
    d.m_Denominator = pi->pi_TimeSigDen;
    d.m_Ppq = pi->pi_TicksPerBeat;
    d.m_Numerator = pi->pi_TimeSigNum;
    const int32_t answer = d.DoModal();
    if (answer != IDOK) return answer;
    // The tempo has to be stored before the beat length is derived from it: at a rate of 44100 and
    // 120 BPM a beat is 44100 * 60 / 120 = 22050 samples. The lower limit of 1 BPM keeps that
    // division away from zero.
    pi->pi_TicksPerBeat = d.m_Ppq;
    pi->pi_Tempo = d.m_Bpm;
    pi->pi_TimeSigNum = d.m_Numerator;
    pi->pi_TimeSigDen = d.m_Denominator;
    // The beat grid follows the tempo.
    if (pi->pi_Rate > 0) pi->pi_SamplesPerBeat = pi->pi_Rate * 60.0 / pi->pi_Tempo;
    // Counts each OK as an edit, even when the four numbers are the same as before.
    ++pi->pi_EditCount;
    return answer;
}
