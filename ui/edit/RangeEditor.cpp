// "Range Editor": start, length and end of the marked range in samples, milliseconds, time code
// and bars; each edit that is left with a changed text moves the range at once.
#include <algorithm>

#include "controls/units/TimeUnits.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ValueDialogs.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"

using namespace editui;
using ui::ControlKind;

namespace {

// Row and Unit values index kIds as [row][unit], and the group and label arrays in
// RegisterRangeEditor follow the same order, so reordering one means reordering the others.
enum Row { kStart, kLength, kEnd };
enum Unit { kSamples, kMs, kSmpte, kBar };

constexpr int32_t kIds[3][4] = {
    {kReStartSamplesId, kReStartMsId, kReStartSmpteId, kReStartBarId},
    {kReLengthSamplesId, kReLengthMsId, kReLengthSmpteId, kReLengthBarId},
    {kReEndSamplesId, kReEndMsId, kReEndSmpteId, kReEndBarId},
};

// Searches the table backwards from control id to cell: kReLengthMsId sits at [1][1] and gives
// kLength and kMs. On false, row and unit stay unwritten, so callers must test the result first.
bool FindEdit(int32_t id, Row* row, Unit* unit) {
    for (int r = 0; r < 3; ++r)
        for (int u = 0; u < 4; ++u)
            if (kIds[r][u] == id) return *row = Row(r), *unit = Unit(u), true;
    return false;
}

void RegisterRangeEditor() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kRangeEditorDialogId, "Range Editor", 262, 118);
    const char* const groups[3] = {"Range Start", "Range Length", "Range End"};
    const char* const labels[4] = {"Samples:", "Millisec.:", "SMPTE:", "Bar:"};
    for (int r = 0; r < 3; ++r) {
        // Columns start at x = 5, 90 and 175; the last box ends at 257, inside the dialog width of
        // 262.
        const int x = 5 + r * 85;
        t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, groups[r], x, 5, 82, 88, WS_GROUP));
        for (int u = 0; u < 4; ++u) {
            t.items.push_back(Item(ControlKind::kStatic, kStaticId, labels[u], x + 5, 15 + u * 19, 70, 8));
            t.items.push_back(Item(ControlKind::kEdit, kIds[r][u], "", x + 5, 23 + u * 19, 72, 11, WS_GROUP));
        }
    }
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 5, 99, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 65, 99, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Typing only marks a field as changed; Commit then parses it, updates start_ and end_, moves the
// project's range and refreshes all the fields from those two values.
class CEDBER : public ui::Dialog {
public:
    explicit CEDBER(ProjektInfo* pi) : ui::Dialog(kRangeEditorDialogId), pi_(pi), saved_(pi->pi_RangeInfo) {}

    bool OnInitDialog() override {
        // The continue flag: a range move may start work that Escape stops.
        ContinueProcessing = 1;
        // The stored range may run right to left; ordering it here keeps the displayed length from
        // being negative.
        start_ = std::min(pi_->pi_RangeInfo.ri_Left, pi_->pi_RangeInfo.ri_Right);
        end_ = std::max(pi_->pi_RangeInfo.ri_Left, pi_->pi_RangeInfo.ri_Right);
        ShowRows();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        Row row;
        Unit unit;
        if (FindEdit(int32_t(id), &row, &unit)) {
            if (code == int(EN_CHANGE) && !updating_) changed_ = true, lastEdited_ = int32_t(id);
            else if (code == int(EN_KILLFOCUS)) Commit(int32_t(id));
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // Commit clears changed_, so a focus loss arriving afterwards does not apply the same text
    // twice.
    void OnOK() override {
        // Enter in an edit keeps what was typed there.
        if (changed_) Commit(lastEdited_);
        EndDialog(IDOK);
    }

    // Edits have already moved the project's range by now, so cancelling has to put back the copy
    // taken at construction.
    void OnCancel() override {
        MarkedRange saved = saved_;
        ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &saved, 1);
        EndDialog(IDCANCEL);
    }

private:
    ProjektInfo* pi_;
    const MarkedRange saved_;
    int32_t start_ = 0, end_ = 0;
    // updating_ is set while ShowRow writes the fields, so that change notifications from the
    // program's own text are not taken for typing.
    bool changed_ = false, updating_ = false;
    int32_t lastEdited_ = 0;

    // The result stays 64-bit so that Commit can clamp it before narrowing to int32_t. Time code
    // and bars need to know whether the text is a length or a position.
    int64_t Parse(Row row, Unit unit, const std::string& text) const {
        const bool length = row == kLength;
        switch (unit) {
            case kSamples: return ParseSampleCount(text.c_str());
            case kMs: return ParseMsToSamples(pi_, text.c_str());
            case kSmpte: return ParseSmpte(pi_, text.c_str(), length ? uint32_t(kTtfLength) : 0u, 0, 0);
            case kBar: return ParseBarsBeats(pi_, text.c_str(), length ? 1 : 0, 0);
        }
        return 0;
    }

    void ShowRow(Row row, int32_t value) {
        const bool length = row == kLength;
        char text[kTimeTextSize];
        updating_ = true;
        SetDlgItemText(kIds[row][kSamples], FormatSampleCount(text, value));
        SetDlgItemText(kIds[row][kMs], FormatSamplesAsMs(text, pi_, value, 0));
        SetDlgItemText(kIds[row][kSmpte], FormatSmpteSamples(text, pi_, value, length ? uint32_t(kTtfLength) : 0u, 0));
        SetDlgItemText(kIds[row][kBar], FormatBarsBeats(text, pi_, value, length ? 1 : 0, 0));
        updating_ = false;
    }
    void ShowRows() {
        ShowRow(kStart, start_);
        ShowRow(kLength, end_ - start_);
        ShowRow(kEnd, end_);
    }

    // Leaving a field without typing does nothing, so a rounded display value never alters the
    // range. With a project of 1000 samples and a range of 200 to 500, a start of 700 gives 700 to
    // 700, an end of 100 gives 200 to 200, and a length of 900 stops at 1000.
    void Commit(int32_t id) {
        Row row;
        Unit unit;
        if (!changed_ || id != lastEdited_ || !FindEdit(id, &row, &unit)) return;
        changed_ = false;
        const int64_t length = pi_->pi_Length;
        const int64_t v = Parse(row, unit, GetDlgItemText(id));
        // Starts from the current range so that its members other than the two borders are carried
        // over.
        MarkedRange next = pi_->pi_RangeInfo;
        next.ri_Left = start_, next.ri_Right = end_;
        switch (row) {
            case kStart:
                // A start typed beyond the end pulls the end along, leaving an empty range rather
                // than a reversed one.
                start_ = int32_t(std::clamp<int64_t>(v, 0, length));
                end_ = std::max(end_, start_);
                break;
            case kEnd: end_ = int32_t(std::clamp<int64_t>(v, start_, length)); break;
            // A negative length counts as zero, and the start stays fixed while the end moves.
            case kLength: end_ = int32_t(std::clamp<int64_t>(int64_t(start_) + std::max<int64_t>(v, 0), start_, length)); break;
        }
        next.ri_Left = start_, next.ri_Right = end_;
        ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &next, 1);
        // Refreshes every row, since one edit can change the other two and clamping may have
        // altered the typed value.
        ShowRows();
    }
};

}  // namespace

// A null or empty project opens no dialog. The template is registered before DoModal, which needs
// it to build the window.
void RunRangeEditor(ProjektInfo* pi) {
    if (!pi || pi->pi_Length <= 0) return;
    RegisterRangeEditor();
    CEDBER dlg(pi);
    dlg.DoModal();
}
