/*
 * Edits a time as text split into number fields, whose separator and limits follow from the
 * current unit. PreTranslateMessage hands keys to OnKey and OnChar, while WindowProc deals with
 * focus, mouse and wheel; both routes use the same field helpers. value_ holds the time while it
 * is known; an edit of the digits sets it to kSeNoValue, which means the text is ahead and has to
 * be parsed. baseValue_ keeps the start value for undo and relative entry. On losing focus the
 * text is turned back into a value, shown in standard form and, if modified, added to a history
 * shared by all instances.
 */
#include "controls/TimeCodeEdit.h"

#include "controls/Fader.h"  // WM_WHEEL_FORWARD
#include "controls/OwnerDraw.h"
#include "core/ProjektInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace controls {

namespace {

constexpr int kHistorySize = 10;
// Newest first, and only the first g_HistoryCount entries are valid. ClearHistory resets just the
// count.
int64_t g_History[kHistorySize];
int32_t g_HistoryCount = 0;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Icon of each unit in the unit-icon strip; drawn here as a short label.
const char* UnitLabel(int32_t unit) {
    switch (unit) {
    case kTuSamples: return "sm";
    case kTuMilliseconds: return "ms";
    case kTuBarsBeats: return "bb";
    case kTuCdMsf: return "cd";
    case kTuSmpteMs: return "tm";
    case kTuFeet16mm: return "16";
    case kTuFeet35mm: return "35";
    case kTuSmpte24: return "24";
    case kTuSmpte25: return "25";
    case kTuSmpte2997Drop: return "dr";
    case kTuSmpte2997: return "29";
    case kTuSmpte30: return "30";
    case kTuHms: return "s";
    case kTuHm: return "m";
    case kTuDistance: return "d";
    default: return "";
    }
}

// A window whose control kind can't be told is taken to accept the focus; only static texts, group
// boxes and progress bars are ruled out by kind.
bool TakesFocus(HWND h) {
    if (!ui::IsWindowVisible(h) || !ui::IsWindowEnabled(h)) return false;
    ui::ControlKind k;
    if (!ui::GetControlKind(h, &k)) return true;
    return k != ui::ControlKind::kStatic && k != ui::ControlKind::kGroupBox && k != ui::ControlKind::kProgress;
}

}  // namespace

CSmpteEdit::CSmpteEdit() = default;

CSmpteEdit::~CSmpteEdit() {
    // Only a known value is saved here; text still waiting to be parsed (value_ is kSeNoValue) is
    // not added.
    if (modified_ && value_ != kSeNoValue) AddToHistory(value_);
    // Destroyed here rather than in the base destructor, so that messages sent during destruction
    // still find the overrides of this class.
    Destroy();
}

int32_t CSmpteEdit::HistoryCount() { return g_HistoryCount; }
int64_t CSmpteEdit::HistoryValue(int32_t index) {
    return index >= 0 && index < g_HistoryCount ? g_History[index] : 0;
}
void CSmpteEdit::ClearHistory() { g_HistoryCount = 0; }

// A value already in the list keeps its old position. Otherwise the entries move down by one and v
// goes to the front; with 10 entries the loop starts at index 9, so the oldest is overwritten.
void CSmpteEdit::AddToHistory(int64_t v) {
    for (int i = 0; i < g_HistoryCount; ++i)
        if (g_History[i] == v) return;
    for (int i = std::min(g_HistoryCount, kHistorySize - 1); i > 0; --i) g_History[i] = g_History[i - 1];
    g_History[0] = v;
    g_HistoryCount = std::min(g_HistoryCount + 1, kHistorySize);
}

std::string CSmpteEdit::Format(int64_t v) const {
    if (v == kSeNoValue) return {};
    char t[kTimeTextSize];
    FormatTimeInUnit(t, unit_, project_, v, TextFlags(), 0, rate, sizeof t);
    return t;
}

int64_t CSmpteEdit::Parse(const std::string& s) const {
    return ParseTimeInUnit(unit_, project_, s.c_str(), TextFlags(), rate);
}

char CSmpteEdit::Separator() const {
    const TimeUnitInfo* info = FindTimeUnitInfo(unit_);
    return info ? info->tui_Separator : ':';
}

// In these units a digit typed over the whole selection replaces the text, and digits in the first
// field go in at the caret. The other units shift digits through places that are already there.
bool CSmpteEdit::FreeUnit() const {
    return unit_ == kTuSamples || unit_ == kTuMilliseconds || unit_ == kTuFeet16mm || unit_ == kTuFeet35mm ||
           unit_ == kTuDistance;
}

// Splits the text at the separator into fields with start, exclusive end, number and digit count.
// With ':' as separator, "-12:30" gives 12 at 1 to 3 and 30 at 4 to 6; the sign belongs to no
// field. The extra pass at i == n closes the last field, so even an empty text yields one field of
// width 0.
std::vector<CSmpteEdit::Field> CSmpteEdit::Fields(const std::string& s) const {
    std::vector<Field> out;
    const char sep = Separator();
    int64_t number = 0;
    int width = 0;
    const int n = int(s.size());
    for (int i = 0; i <= n; ++i) {
        if (i < n && IsDigit(s[size_t(i)])) {
            // Digits past this bound are counted in the width but no longer added, which keeps the
            // number from overflowing.
            if (number < INT64_MAX / 10) number = number * 10 + (s[size_t(i)] - '0');
            ++width;
            continue;
        }
        if (i == n || s[size_t(i)] == sep) {
            // A separator as the first or last character divides nothing.
            if (i < n && (i == 0 || i == n - 1)) continue;
            out.push_back({i - width, i, number, width});
            number = 0;
            width = 0;
        }
    }
    return out;
}

// The end counts as inside, so a caret right behind a field's last digit still belongs to it.
// Position 0 before a sign is moved to the first digit, and a position in no field falls to the
// last one.
int CSmpteEdit::FieldAt(const std::vector<Field>& f, int pos) const {
    const std::string& t = Text();
    if (pos == 0 && !t.empty() && (t[0] == '-' || t[0] == '+')) pos = 1;
    for (size_t i = 0; i < f.size(); ++i)
        if (pos >= f[i].start && pos <= f[i].end) return int(i);
    return f.empty() ? -1 : int(f.size()) - 1;
}

// Widens a caret position to the field around it; positions outside the text are clamped first.
void CSmpteEdit::SelectField(int pos) {
    std::vector<Field> f = Fields(Text());
    int i = FieldAt(f, std::clamp(pos, 0, int(Text().size())));
    if (i >= 0) SetSel(f[size_t(i)].start, f[size_t(i)].end);
}

// Gives the range StepField may use within one field, counted from the right (0 is the rightmost).
// A hi of -1 means no upper limit, as for the leftmost group of a sample count, while the groups
// behind it stop at 999.
void CSmpteEdit::Limits(int fromRight, int count, int64_t* lo, int64_t* hi) const {
    *lo = 0;
    *hi = -1;
    const bool timeOfDay = (flags_ & kSeTimeOfDay) != 0;
    const bool leftmost = fromRight == count - 1;
    switch (unit_) {
    case kTuSamples:
        *hi = leftmost ? -1 : 999;
        break;
    case kTuMilliseconds:
    case kTuDistance:
        if (flags_ & kSeTwoDecimals) *hi = fromRight == 0 ? 99 : -1;
        else *hi = leftmost ? -1 : 999;
        break;
    case kTuBarsBeats: {
        // Positions count bars and beats from 1, lengths from 0: with 4 beats to the bar a
        // position allows 1 to 4 and a length 0 to 3. Ticks start at 0 in both, so the default of
        // 384 gives 0 to 383.
        const bool length = (TextFlags() & kTtfLength) != 0;
        const int32_t ticks = project_ && project_->pi_TicksPerBeat > 0 ? project_->pi_TicksPerBeat : 384;
        const int32_t num = project_ && project_->pi_TimeSigNum > 0 ? project_->pi_TimeSigNum : 4;
        if (fromRight == 0) *hi = ticks - 1;
        else if (fromRight == 1) {
            *lo = length ? 0 : 1;
            *hi = length ? num - 1 : num;
        } else if (fromRight == 2) {
            *lo = length ? 0 : 1;
        }
        break;
    }
    case kTuCdMsf:
        *hi = fromRight == 0 ? 74 : fromRight == 1 ? 59 : -1;
        break;
    case kTuSmpteMs:
        *hi = fromRight == 0 ? 999 : 59;
        break;
    case kTuFeet16mm:
        *hi = fromRight == 0 ? 39 : -1;
        break;
    case kTuFeet35mm:
        *hi = fromRight == 0 ? 15 : -1;
        break;
    case kTuSmpte24: *hi = fromRight == 0 ? 23 : 59; break;
    case kTuSmpte25: *hi = fromRight == 0 ? 24 : 59; break;
    case kTuSmpte2997Drop:
    case kTuSmpte2997:
    case kTuSmpte30: *hi = fromRight == 0 ? 29 : 59; break;
    case kTuHms: *hi = fromRight == 2 && timeOfDay ? 23 : 59; break;
    case kTuHm: *hi = fromRight == 1 && timeOfDay ? 23 : 59; break;
    default: break;
    }
}

void CSmpteEdit::SetTextKeepSel(const std::string& s, int selStart, int selEnd) {
    SetTextQuiet(s);
    SetSel(selStart, selEnd);
}

void CSmpteEdit::Notify() { NotifyParent(EN_CHANGE); }

// Tries the siblings behind this control first, then wraps to the parent's first child and stops
// on reaching itself. If none qualifies, the focus stays. The move brings WM_KILLFOCUS, which is
// where the typed text is turned into a value.
void CSmpteEdit::FocusNext() {
    HWND self = Handle();
    HWND parent = ui::GetParent(self);
    if (!parent) return;
    for (HWND c = ui::GetNextSibling(self); c; c = ui::GetNextSibling(c))
        if (TakesFocus(c)) {
            ui::SetFocus(c);
            return;
        }
    for (HWND c = ui::GetFirstChild(parent); c && c != self; c = ui::GetNextSibling(c))
        if (TakesFocus(c)) {
            ui::SetFocus(c);
            return;
        }
}

void CSmpteEdit::Init(ProjektInfo* pi, int64_t value, uint32_t flags, HFONT font) {
    // Without a project the earlier project and unit are kept, and a project whose unit is not in
    // the table changes only the project.
    if (pi) {
        project_ = pi;
        if (FindTimeUnitInfo(pi->pi_TimeUnit)) unit_ = TimeUnit(pi->pi_TimeUnit);
    }
    flags_ = flags;
    if (Handle()) ui::SendMessage(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
    unitsButtonWidth_ = (flags & kSeNoUnitsButton) ? 0 : 19;
    SetRightReserve(unitsButtonWidth_);
    lastClick_ = POINT{-1, -1};
    relativeMode_ = 0;
    negativePending_ = false;
    digitsTyped_ = 0;
    SetValue(value);
    // SetValue keeps an equal value as it is; Init always starts from it.
    if (value < 0 && value != kSeNoValue && !(flags_ & kSeNegative)) value = 0;
    value_ = baseValue_ = value;
    ShowValue(value);
    modified_ = false;
}

// Returns the known value, or parses the text when value_ is kSeNoValue. In relative mode the
// result is added to the start value: from 1000, a text that parses to 200 behind a '+' gives
// 1200. A text without a sign ends relative mode first. kSeNoValue never reaches the caller; it
// comes back as 0.
int64_t CSmpteEdit::GetValue() {
    const std::string& t = Text();
    if (t.empty() && (flags_ & kSeEmptyAllowed)) return 0;
    if (t.empty() || (t[0] != '-' && t[0] != '+')) relativeMode_ = 0;
    int64_t v = value_ != kSeNoValue ? value_ : (t.empty() ? kSeNoValue : Parse(t));
    if (v != kSeNoValue && relativeMode_ && baseValue_ >= 0) v += baseValue_;
    return v == kSeNoValue ? 0 : v;
}

void CSmpteEdit::SetValue(int64_t value) {
    // kSeNoValue is exempt from the clamp to zero, so it can be passed to show an empty text.
    if (value < 0 && value != kSeNoValue && !(flags_ & kSeNegative)) value = 0;
    if (value == value_) return;
    // During a drag the text under the mouse is left alone; only the stored values change.
    if (!dragging_) {
        relativeMode_ = 0;
        ShowValue(value);
    }
    value_ = baseValue_ = value;
    modified_ = false;
}

// Sets value_ but not baseValue_, so undo can still return to the start value. The caret goes to
// the end unless the whole text was selected.
void CSmpteEdit::ShowValue(int64_t value) {
    if (Handle()) {
        SetTextQuiet(Format(value));
        if (wholeSelected_) SetSel(0, -1);
        else SetSel(int(Text().size()), int(Text().size()));
    }
    value_ = value;
}

void CSmpteEdit::SelectAllText() {
    SetSel(0, -1);
    wholeSelected_ = true;
}

void CSmpteEdit::SetUnit(TimeUnit unit) {
    if (unit == 0 || unit == unit_ || !FindTimeUnitInfo(unit)) return;
    // Must happen before unit_ changes, because Parse reads the text in the current unit.
    if (value_ == kSeNoValue) value_ = Parse(Text());
    unit_ = unit;
    ShowValue(value_);
    HWND h = Handle();
    Notify();
    // The parent may destroy the window while handling EN_CHANGE, so the handle taken before is
    // tested first.
    if (ui::IsWindow(h))
        ui::SendMessage(ui::GetParent(h), WM_SMPTE_UNIT_CHANGED, WPARAM(unit), reinterpret_cast<LPARAM>(this));
}

// Changes the field at the selection by delta, or in a drag to the number at its start plus
// dragAmount. When the number leaves the field's range, the step carries into the neighbouring
// fields by way of Parse and Format. The text is then newer than value_, which becomes kSeNoValue.
void CSmpteEdit::StepField(int delta, bool drag, int dragAmount) {
    std::string t = Text();
    std::vector<Field> f = Fields(t);
    int a, b;
    GetSel(&a, &b);
    int idx = FieldAt(f, a);
    if (idx < 0) return;
    const bool negative = !t.empty() && t[0] == '-';
    const bool magnitudeUnit = unit_ == kTuSamples || unit_ == kTuMilliseconds || unit_ == kTuDistance;
    const Field field = f[size_t(idx)];
    int64_t n;
    if (drag) n = int64_t(dragStartValue_) + (negative ? -dragAmount : dragAmount);
    else n = field.number + ((magnitudeUnit && negative) ? -delta : delta);

    const int fromRight = int(f.size()) - 1 - idx;
    int64_t lo, hi;
    Limits(fromRight, int(f.size()), &lo, &hi);
    int report = 0;
    if (n < lo) {
        n = lo;
        report = -1;
    } else if (hi >= 0 && n > hi) {
        n = hi;
        report = 1;
    }
    auto withField = [&](int64_t number) {
        char digits[32];
        // Zero padding keeps the field's width, so 7 in a field of two digits becomes "07". A
        // larger number may still widen it.
        std::snprintf(digits, sizeof digits, "%0*lld", std::clamp(field.width, 1, 4), static_cast<long long>(number));
        return t.substr(0, size_t(field.start)) + digits + t.substr(size_t(field.end));
    };
    std::string nt = withField(n);
    if (report) {
        // Extends the line through the limit and its neighbour by one more unit. At 25 frames,
        // stepping up from 00:00:01:24 clamps to 24; va is that time and vb the one with frame 23,
        // so 2 * va - vb is one frame later, 00:00:02:00. A larger delta also ends just one unit
        // past the limit.
        const int64_t va = Parse(nt);
        const int64_t vb = Parse(withField(n - report));
        int64_t v = 2 * va - vb;
        if (v < 0 && !(flags_ & kSeNegative)) v = 0;
        nt = Format(v);
        // After a carry the start number no longer fits the text; -1 makes the next mouse move
        // take a new start number and position.
        if (drag) dragReference_ = -1;
    }
    // Mouse moves too small to change the number send no notification.
    if (drag && nt == t) return;
    // The same field counted from the right, so growth on the left moves the selection.
    std::vector<Field> nf = Fields(nt);
    int ni = int(nf.size()) - 1 - fromRight;
    SetTextQuiet(nt);
    if (ni >= 0 && ni < int(nf.size())) SetSel(nf[size_t(ni)].start, nf[size_t(ni)].end);
    value_ = kSeNoValue;
    modified_ = true;
    Notify();
}

// Handles a sign, a separator or a digit; other characters only beep. Digits go one of three ways:
// replace a fully selected free unit, shift through the whole text, or fill the field at the
// caret. The last two differ in how far a digit can travel to the left.
bool CSmpteEdit::OnChar(uint32_t ch) {
    std::string t = Text();
    int a, b;
    GetSel(&a, &b);
    const char sep = Separator();
    const bool plusIsSep = unit_ == kTuFeet16mm || unit_ == kTuFeet35mm;
    if (ch == '-' || (ch == '+' && !plusIsSep)) {
        if (ch == '-' && !(flags_ & (kSeNegative | kSeMinusSubtracts))) {
            negativePending_ = false;
            ui::MessageBeep();
            return true;
        }
        // Adding or removing a sign moves the text by one character, and shift takes the selection
        // along.
        int shift = 0;
        const char lead = t.empty() ? 0 : t[0];
        if (ch == '-') {
            if (lead == '-') {
                t.erase(0, 1);
                shift = -1;
                relativeMode_ = 0;
            } else if (lead == '+') {
                t[0] = '-';
            } else {
                t.insert(0, 1, '-');
                shift = 1;
                if (flags_ & kSeMinusSubtracts) relativeMode_ = 1;
            }
            negativePending_ = true;
            // A sign change is exact, so a known value is negated instead of being marked unknown.
            if (value_ != kSeNoValue) value_ = -value_;
        } else {
            if (lead == '-') {
                t.erase(0, 1);
                shift = -1;
                relativeMode_ = 0;
                if (value_ != kSeNoValue) value_ = -value_;
            } else if (lead == '+') {
                t.erase(0, 1);
                shift = -1;
                relativeMode_ = 0;
            } else {
                t.insert(0, 1, '+');
                shift = 1;
                // GetValue tests relativeMode_ only for being nonzero.
                relativeMode_ = 0x401;
            }
        }
        modified_ = true;
        SetTextKeepSel(t, std::max(0, a + shift), std::max(0, b + shift));
        if (wholeSelected_) SetSel(0, -1);
        Notify();
        return true;
    }
    const bool isSep = ch == '.' || ch == ',' || ch == ':' || (ch == '+' && plusIsSep);
    if (!IsDigit(char(ch)) && !isSep) {
        negativePending_ = false;
        ui::MessageBeep();
        return true;
    }
    const char c = isSep ? sep : char(ch);
    modified_ = true;
    // Moves the digits between from and to one place left, leaving signs and separators where they
    // are, and puts the new digit in the last place. Typing 5 into "00:00:01:24" gives
    // "00:00:12:45". With keepDropped a leading digit other than 0 is put back at insertAt, so 7
    // typed into "12:34:56" gives "123:45:67".
    auto shiftIn = [](std::string& s, int from, int to, char digit, bool keepDropped, int insertAt) {
        std::vector<int> pos;
        for (int i = from; i < to; ++i)
            if (IsDigit(s[size_t(i)])) pos.push_back(i);
        if (pos.empty()) return;
        const char dropped = s[size_t(pos[0])];
        for (size_t i = 0; i + 1 < pos.size(); ++i) s[size_t(pos[i])] = s[size_t(pos[i + 1])];
        s[size_t(pos.back())] = digit;
        if (keepDropped && dropped != '0') s.insert(size_t(insertAt), 1, dropped);
    };

    if (wholeSelected_ && FreeUnit()) {
        if (value_ != kSeNoValue && negativePending_) t = std::string("-") + c;
        else t = std::string(1, c);
        wholeSelected_ = false;
        SetTextKeepSel(t, int(t.size()), int(t.size()));
    } else if (wholeSelected_) {
        if (isSep) {
            // A separator starts the fields one by one from the first.
            wholeSelected_ = false;
            digitsTyped_ = 0;
            SelectField(0);
            value_ = kSeNoValue;
            Notify();
            return true;
        }
        // A known value means this is the first digit since it was shown, so entry starts from a
        // zero pattern. The following digits find kSeNoValue and shift into what has been typed so
        // far. The sign is put back, as the pattern has none.
        if (value_ != kSeNoValue || t.empty()) {
            char z[kTimeTextSize];
            // The length form is used because it lets bars and beats be 0, matching the lower
            // bounds in Limits.
            FormatTimeInUnit(z, unit_, project_, 0, (TextFlags() | kTtfLength) & ~kTtfPlusSign, 0, rate, sizeof z);
            t = z;
            if (negativePending_) t.insert(0, 1, '-');
            else if (relativeMode_) t.insert(0, 1, '+');
        }
        const int signLen = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
        shiftIn(t, 0, int(t.size()), c, unit_ == kTuCdMsf || unit_ == kTuBarsBeats, signLen);
        SetTextQuiet(t);
        SelectAllText();
    } else {
        std::vector<Field> f = Fields(t);
        int idx = FieldAt(f, a);
        if (idx < 0) return true;
        // Each accepted separator character moves on to the next field, whichever one the unit
        // itself shows; in the last field the selection stays.
        if (isSep) {
            digitsTyped_ = 0;
            if (idx + 1 < int(f.size())) SetSel(f[size_t(idx + 1)].start, f[size_t(idx + 1)].end);
            value_ = kSeNoValue;
            Notify();
            return true;
        }
        Field field = f[size_t(idx)];
        if (FreeUnit() && idx == 0) {
            // Typed at the caret: selecting the field first would let each digit replace
            // the one before it.
            t = t.substr(0, size_t(a)) + c + t.substr(size_t(b));
            SetTextKeepSel(t, a + 1, a + 1);
        } else {
            // The first digit clears the field and later ones shift in from the right: over "24",
            // typing 1 gives "01" and then 5 gives "15". Once the field's width is filled, the
            // next field is selected.
            if (digitsTyped_ == 0)
                for (int i = field.start; i < field.end; ++i) t[size_t(i)] = '0';
            shiftIn(t, field.start, field.end, c, false, 0);
            ++digitsTyped_;
            SetTextQuiet(t);
            if (digitsTyped_ >= field.width && idx + 1 < int(f.size())) {
                digitsTyped_ = 0;
                SetSel(f[size_t(idx + 1)].start, f[size_t(idx + 1)].end);
            } else {
                SetSel(field.start, field.end);
            }
        }
    }
    value_ = kSeNoValue;
    Notify();
    return true;
}

bool CSmpteEdit::OnKey(UINT vk) {
    const std::string& t = Text();
    int a, b;
    GetSel(&a, &b);
    std::vector<Field> f = Fields(t);
    const int idx = FieldAt(f, a);
    const int len = int(t.size());
    switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END: {
        // At the outer fields the key is swallowed, so the field stays selected.
        if (vk == VK_LEFT && idx <= 0 && !wholeSelected_) return true;
        if (vk == VK_RIGHT && idx == int(f.size()) - 1 && !wholeSelected_) return true;
        int pos;
        // One place left of a field's start is the end of the field before, which FieldAt counts
        // as inside it: from start 6 in "00:00:01:24", position 5 selects the second field. With
        // the whole text selected, left goes to the last field and right to the first.
        if (vk == VK_LEFT) pos = wholeSelected_ ? len : std::max(0, a - 1);
        else if (vk == VK_RIGHT) pos = wholeSelected_ ? 0 : std::min(len, b + 1);
        else pos = vk == VK_HOME ? 0 : len;
        wholeSelected_ = false;
        digitsTyped_ = 0;
        SelectField(pos);
        value_ = kSeNoValue;
        return true;
    }
    case VK_UP: StepField(1, false, 0); return true;
    case VK_DOWN: StepField(-1, false, 0); return true;
    case VK_PRIOR: StepField(10, false, 0); return true;
    case VK_NEXT: StepField(-10, false, 0); return true;
    // Both keys work on the selected digits only and keep their places. Delete turns "24" into
    // "00"; backspace shifts right and fills with zero, giving "02".
    case VK_BACK:
    case VK_DELETE: {
        std::string s = t;
        std::vector<int> pos;
        for (int i = a; i < b; ++i)
            if (IsDigit(s[size_t(i)])) pos.push_back(i);
        if (vk == VK_DELETE) {
            for (int p : pos) s[size_t(p)] = '0';
        } else if (!pos.empty()) {
            for (size_t i = pos.size() - 1; i > 0; --i) s[size_t(pos[i])] = s[size_t(pos[i - 1])];
            s[size_t(pos[0])] = '0';
        }
        const bool whole = wholeSelected_;
        SetTextKeepSel(s, a, b);
        // Put back after the text is set, so that digits typed next still shift through the whole
        // text if it was selected before.
        wholeSelected_ = whole;
        value_ = kSeNoValue;
        return true;
    }
    case VK_RETURN:
    case VK_ESCAPE:
        // The flag records which key ended the entry. With kSeParentKeys the key is passed on by
        // returning false, unless kSeKeysNotify asks for an EN_CHANGE in its place; the edit then
        // neither restores the value nor moves the focus.
        flags_ |= vk == VK_RETURN ? kSeEnterPressed : kSeEscapePressed;
        if (flags_ & kSeParentKeys) {
            if (!(flags_ & kSeKeysNotify)) return false;
            Notify();
            return true;
        }
        if (vk == VK_ESCAPE) {
            relativeMode_ = 0;
            ShowValue(baseValue_);
        }
        FocusNext();
        return true;
    default:
        return false;
    }
}

bool CSmpteEdit::OnCommand(UINT id) {
    if (id == kSeCmdUndo) {
        relativeMode_ = 0;
        ShowValue(baseValue_);
        FocusNext();
        return true;
    }
    if (id == kSeCmdSelectAll) {
        SelectAllText();
        return true;
    }
    // The offset from kSeCmdHistory is the index in g_History, and ids past the current count are
    // not taken as history.
    if (id >= kSeCmdHistory && id < kSeCmdHistory + UINT(g_HistoryCount)) {
        relativeMode_ = 0;
        ShowValue(g_History[id - kSeCmdHistory]);
        modified_ = true;
        return true;
    }
    if (int32_t u = TimeUnitOfMenuCommand(int32_t(id))) {
        SetUnit(TimeUnit(u));
        return true;
    }
    return false;
}

void CSmpteEdit::OnSetFocus() {
    SelectAllText();
    hasFocus_ = true;
    firstClick_ = true;
}

bool CSmpteEdit::PreTranslateMessage(MSG& msg) {
    if (msg.hwnd != Handle()) return false;
    switch (msg.message) {
    case WM_COMMAND: return OnCommand(UINT(LOWORD(msg.wParam)));
    case WM_SYSKEYDOWN: return msg.wParam == VK_RETURN && OnKey(VK_RETURN);
    case WM_KEYDOWN: return OnKey(UINT(msg.wParam));
    // Return is dealt with as a key press, so its character is left out here; OnChar would beep at
    // it, as it would at a tab.
    case WM_CHAR: return msg.wParam != '\r' && msg.wParam != '\t' && OnChar(uint32_t(msg.wParam));
    default: return false;
    }
}

bool CSmpteEdit::InTextArea(int x) const {
    RECT rc = GetClientRect();
    return x < rc.right - unitsButtonWidth_;
}

// Selects the field at the caret and makes its number and the mouse height the reference for the
// moves that follow. Capture keeps those moves coming when the mouse leaves the control.
void CSmpteEdit::BeginFieldDrag(int y) {
    int a, b;
    GetSel(&a, &b);
    std::vector<Field> f = Fields(Text());
    int idx = FieldAt(f, a);
    if (idx < 0) return;
    SetSel(f[size_t(idx)].start, f[size_t(idx)].end);
    dragStartValue_ = int32_t(std::min<int64_t>(f[size_t(idx)].number, INT32_MAX));
    dragReference_ = y;
    dragging_ = true;
    ui::SetCursor(LoadProgramCursor(207));
    ui::SetCapture(Handle());
}

void CSmpteEdit::UnitsMenu(int x, int y) {
    if (flags_ & kSeTimeOfDay) return;
    std::vector<ui::MenuItem> items;
    for (const TimeUnitInfo& u : TimeUnitTable)
        if (u.tui_MenuCommand && u.tui_MenuText)
            items.push_back({u.tui_MenuText, UINT(u.tui_MenuCommand), u.tui_Unit == unit_ ? ui::MF_CHECKED : 0u, {}});
    ui::RegisterMenu("POPUP_UNITS", items);
    POINT p{x, y};
    ui::ClientToScreen(Handle(), &p);
    HWND h = Handle();
    int cmd = ui::TrackPopupMenu("POPUP_UNITS", ui::TPM_RETURNCMD, p.x, p.y, h);
    // The menu runs its own message loop, during which the window may be destroyed. A result of 0
    // means nothing was chosen.
    if (cmd && ui::IsWindow(h)) OnCommand(UINT(cmd));
}

void CSmpteEdit::ContextMenu(int x, int y) {
    std::vector<ui::MenuItem> items = {{"Undo", kSeCmdUndo, 0, {}}, {"Select All", kSeCmdSelectAll, 0, {}}};
    const int64_t current = value_ != kSeNoValue ? value_ : Parse(Text());
    bool separator = false;
    for (int i = 0; i < g_HistoryCount; ++i) {
        const int64_t v = g_History[i];
        // Skipped entries leave no gap in the menu, but the id still uses the index in the
        // history, so OnCommand finds the right value.
        if (v == current) continue;
        // A time of day must stay below 24 hours; at the fallback rate of 44100 that is 3810240000
        // samples.
        if ((flags_ & kSeTimeOfDay) && v >= 86400LL * (rate ? rate : 44100)) continue;
        if (!separator) {
            items.push_back({"", 0, ui::MF_SEPARATOR, {}});
            separator = true;
        }
        char t[kTimeTextSize];
        FormatTimeInUnit(t, unit_, project_, v, TextFlags(), 1, rate, sizeof t);
        items.push_back({t, kSeCmdHistory + UINT(i), 0, {}});
    }
    ui::RegisterMenu("POPUP_SMPTEEDIT", items);
    POINT p{x, y};
    ui::ClientToScreen(Handle(), &p);
    HWND h = Handle();
    int cmd = ui::TrackPopupMenu("POPUP_SMPTEEDIT", ui::TPM_RETURNCMD, p.x, p.y, h);
    if (cmd && ui::IsWindow(h)) OnCommand(UINT(cmd));
}

void CSmpteEdit::PaintExtra(ui::DC* dc) {
    if (!unitsButtonWidth_) return;
    RECT rc = GetClientRect();
    // Starts at the same x where InTextArea ends, so the painted button and the clickable one
    // agree.
    RECT button{rc.right - unitsButtonWidth_, rc.top + 1, rc.right - 1, rc.bottom - 1};
    FillSolid(dc, button, RGB(0xF0, 0xF0, 0xF0));
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, RGB(0, 0, 128));
    HFONT old = ui::SelectObject(dc, Font());
    ui::DrawText(dc, UnitLabel(unit_), -1, &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ui::SelectObject(dc, old);
}

LRESULT CSmpteEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = Handle();
    switch (message) {
    case WM_SETFOCUS:
        EditDefault(message, wParam, lParam);
        // Runs after the default handling, so that selecting the whole text has the last word.
        OnSetFocus();
        return 0;
    case WM_KILLFOCUS: {
        hasFocus_ = false;
        dragging_ = false;
        if (!(Text().empty() && (flags_ & kSeEmptyAllowed))) {
            const bool wasModified = modified_;
            // Has to come before relativeMode_ is cleared, since GetValue adds the start value
            // only in that mode. wholeSelected_ is cleared before ShowValue so that the caret goes
            // to the end instead of selecting everything.
            const int64_t v = GetValue();
            relativeMode_ = 0;
            wholeSelected_ = false;
            ShowValue(v);
            if (wasModified) AddToHistory(v);
        }
        wholeSelected_ = false;
        return EditDefault(message, wParam, lParam);
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_CONTEXTMENU:
        // The right button press opens the menu itself, so this message must not bring up a second
        // one.
        return 0;
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        lastClick_ = POINT{x, y};
        // Cleared before the default handling; if the focus arrives during it, OnSetFocus sets the
        // flag again. The click that brings the focus thus selects everything, and a later one
        // picks a field and starts a drag.
        firstClick_ = false;
        EditDefault(message, wParam, lParam);
        if (!ui::IsWindow(h)) return 0;
        selecting_ = false;
        if (ui::GetCapture() == h) ui::ReleaseCapture();
        digitsTyped_ = 0;
        if (InTextArea(x)) {
            if (firstClick_) SelectAllText();
            else {
                wholeSelected_ = false;
                BeginFieldDrag(y);
            }
        } else {
            UnitsMenu(x, y);
        }
        // The units menu may have closed the window, hence the second test.
        if (wholeSelected_ && ui::IsWindow(h)) SelectAllText();
        return 0;
    }
    case WM_MOUSEMOVE: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (dragging_) {
            // StepField leaves -1 after a carry; the number now in the field and the current
            // height become the new reference.
            if (dragReference_ == -1) {
                int a, b;
                GetSel(&a, &b);
                std::vector<Field> f = Fields(Text());
                int idx = FieldAt(f, a);
                if (idx >= 0) dragStartValue_ = int32_t(std::min<int64_t>(f[size_t(idx)].number, INT32_MAX));
                dragReference_ = y;
            }
            // Eight pixels make one step and up counts as positive: from 100 to 84 gives 2, or 20
            // with Ctrl.
            int amount = (dragReference_ - y) / 8;
            if (ui::GetKeyState(VK_CONTROL) < 0) amount *= 10;
            StepField(0, true, amount);
            return 0;
        }
        // Moving on with the button held after a click that selected everything turns it into a
        // field drag from under the mouse. The position is compared because Windows can send this
        // message without any movement.
        if (wholeSelected_ && (wParam & MK_LBUTTON) && (x != lastClick_.x || y != lastClick_.y) && InTextArea(x)) {
            int pos = CharFromPos(x);
            wholeSelected_ = false;
            SetSel(pos, pos);
            BeginFieldDrag(y);
            return 0;
        }
        return EditDefault(message, wParam, lParam);
    }
    case WM_LBUTTONUP:
        if (dragging_) {
            dragging_ = false;
            if (ui::GetCapture() == h) ui::ReleaseCapture();
        }
        return EditDefault(message, wParam, lParam);
    case WM_CAPTURECHANGED:
        // Taking the capture again for the same window does not end the drag; losing it to another
        // one, or to none, does.
        if (reinterpret_cast<HWND>(lParam) != h) dragging_ = false;
        return EditDefault(message, wParam, lParam);
    case WM_SETCURSOR: {
        int a, b;
        GetSel(&a, &b);
        POINT p{};
        ui::GetCursorPos(&p);
        ui::ScreenToClient(h, &p);
        const bool overField = hasFocus_ && !wholeSelected_ && a != b && p.x >= PosFromChar(a) && p.x <= PosFromChar(b);
        ui::SetCursor(dragging_ || overField ? LoadProgramCursor(207) : ui::LoadCursor(nullptr, ui::IDC_ARROW));
        return 1;
    }
    case WM_RBUTTONDOWN: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (!InTextArea(x)) {
            UnitsMenu(x, y);
            return 0;
        }
        // Focus comes first, as it selects the whole text, and the window is tested again because
        // handling the focus change may destroy it.
        if (ui::GetFocus() != h) ui::SetFocus(h);
        if (ui::IsWindow(h)) ContextMenu(x, y);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        EditDefault(message, wParam, lParam);
        SelectAllText();
        return 0;
    case WM_MOUSEWHEEL:
    case WM_WHEEL_FORWARD: {
        // The two messages carry the delta in different halves of wParam: the forwarded one has it
        // in the low word, read as signed so that turning back stays negative.
        const int delta = message == WM_MOUSEWHEEL ? GET_WHEEL_DELTA_WPARAM(wParam) : int16_t(LOWORD(wParam));
        const bool ctrl = ui::GetKeyState(VK_CONTROL) < 0;
        if (delta > 0) OnKey(ctrl ? VK_PRIOR : VK_UP);
        else if (delta < 0) OnKey(ctrl ? VK_NEXT : VK_DOWN);
        return 1;
    }
    default:
        return EditBase::WindowProc(message, wParam, lParam);
    }
}

}  // namespace controls
