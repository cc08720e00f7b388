/*
 * Runs the frame's menu commands that change the program's colours and its display font.
 * ColourCommand looks an id up in kColours and either enables the item or opens the colour dialog.
 * A changed value goes into Settings.Colors, from there through ApplyProgramColours into the
 * ViewColours the windows draw with, and then a repaint follows, as wide as the table row asks.
 * ViewColours and the two curve colours are thus copies that must be refreshed before the redraw.
 * Reset and recolour also walk the objects of the open VIP projects, because an object carries its
 * own pair of colours.
 */
#include "app/frame/ColourCommands.h"

#include <cstring>

#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/Settings.h"
#include "app/frame/TimeDisplay.h"
#include "controls/ColorScheme.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/render/MasterSections.h"
#include "platform/base/Ini.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "project/Envelopes.h"
#include "view/DrawModes.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"

namespace {

// How far a change reaches: all project windows, the VIPs, the VIPs drawn transparently, the VIPs
// and then the wave projects, or the VIPs after the curve colours were copied.
enum RepaintKind { kAll, kVips, kTransparentVips, kVipsThenWaves, kCurves };

struct ColourEntry {
    UINT id;
    int32_t ProgramColors::*field;
    const char* key;
    RepaintKind repaint;
};
const ColourEntry kColours[] = {
    {32930, &ProgramColors::ForeGround, "ForeGround", kAll},
    {32931, &ProgramColors::BackGround, "BackGround", kAll},
    {33721, &ProgramColors::BackGround2, "BackGround2", kAll},
    {33723, &ProgramColors::SelectedObjectColor, "SelectedObjectColor", kAll},
    {33722, &ProgramColors::SelectedObjectColor2, "SelectedObjectColor2", kAll},
    {33741, &ProgramColors::DlgBackGround, "DlgBackGround", kAll},
    {33742, &ProgramColors::DlgBackGround2, "DlgBackGround2", kAll},
    {33707, &ProgramColors::Envelopes, "Envelopes", kAll},
    {33002, &ProgramColors::Window, "Window", kAll},
    {33591, &ProgramColors::VipBackground, "VIP Background", kVips},
    {33720, &ProgramColors::VipBackground2, "VIP Background2", kVips},
    {33594, &ProgramColors::VipBackgroundTransparent, "VIP Background Transparent", kTransparentVips},
    {33595, &ProgramColors::VipBackgroundCrossFade, "VIP Background CrossFade", kVips},
    {32965, &ProgramColors::Grid, "Grid", kVipsThenWaves},
    {32992, &ProgramColors::RubberBands, "RubberBands", kCurves},
    {33233, &ProgramColors::PanoramaRubberBands, "PanoramaRubberBands", kCurves},
};

// The colours the view draws with, by their key in section "Colors".
struct ViewEntry {
    int32_t ProgramColors::*field;
    const char* key;
    COLORREF ViewColourScheme::*view;
};
// HighlightCrossFadeBackGround has a row here but none in kColours: no command picks it, yet it
// still reaches the view. The curve colours are missing here because they travel through
// ApplyCurveColours.
const ViewEntry kViewColours[] = {
    {&ProgramColors::ForeGround, "ForeGround", &ViewColourScheme::cs_Waveform},
    {&ProgramColors::BackGround, "BackGround", &ViewColourScheme::cs_WaveBackground},
    {&ProgramColors::BackGround2, "BackGround2", &ViewColourScheme::cs_ObjectGradientBottom},
    {&ProgramColors::SelectedObjectColor, "SelectedObjectColor", &ViewColourScheme::cs_SelectedTop},
    {&ProgramColors::SelectedObjectColor2, "SelectedObjectColor2", &ViewColourScheme::cs_SelectedBottom},
    {&ProgramColors::HighlightCrossFadeBackGround, "HighlightCrossFadeBackGround", &ViewColourScheme::cs_CrossfadeHighlight},
    {&ProgramColors::VipBackground, "VIP Background", &ViewColourScheme::cs_ArrangementTop},
    {&ProgramColors::VipBackground2, "VIP Background2", &ViewColourScheme::cs_ArrangementBottom},
    {&ProgramColors::VipBackgroundTransparent, "VIP Background Transparent", &ViewColourScheme::cs_ArrangementTransparent},
    {&ProgramColors::Grid, "Grid", &ViewColourScheme::cs_Grid},
};

constexpr uint32_t kTransparentDrawMode = 0x100000;
constexpr int32_t kMaxFontPoints = 11;
constexpr UINT kCmdResetColours = 33588, kCmdProgramFont = 32950, kCmdFontOption = 33589;
constexpr int32_t kFlags2FontOption = 0x2000;

HWND ColourCommandsOwner() {
    CMainFrame* f = GetKorMainFrame();
    return f ? f->Handle() : nullptr;
}

template <class F>
void ForEachProject(ListHeader* list, F f) {
    // The next node is read after f returns, so f must not unlink or free the node it gets.
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) f(FromNode<ProjektInfo>(n));
}
void RedrawVips(bool transparentOnly) {
    if (Global) ForEachProject(&Global->sb_PLProjektList, [&](ProjektInfo* pi) {
        if (!transparentOnly || (DrawModeOf(pi)->dm_ObjectFlags & kTransparentDrawMode)) InvalidateProjectWindow(pi, 1 | 2);
    });
}
void RedrawWaves() {
    if (Global) ForEachProject(&Global->sb_ProjektList, [](ProjektInfo* pi) { InvalidateProjectWindow(pi, 1 | 2); });
}

// The drawing globals are copies: a change of RubberBands or PanoramaRubberBands in Settings takes
// effect once this has run.
void ApplyCurveColours() {
    VolumeEnvelopeColour = uint32_t(Settings.Colors.RubberBands);
    PanEnvelopeColour = uint32_t(Settings.Colors.PanoramaRubberBands);
}

void Repaint(RepaintKind how) {
    switch (how) {
        case kAll: RedrawAllProjectWindows(); break;
        case kVips: RedrawVips(false); break;
        case kTransparentVips: RedrawVips(true); break;
        case kVipsThenWaves:
            RedrawVips(false);
            RedrawWaves();
            break;
        case kCurves: ApplyCurveColours(), RedrawVips(false); break;
    }
}

// The dialog works on a copy, so a cancel leaves the record alone, and picking the same colour
// again causes no repaint. ApplyProgramColours has to come before Repaint, or the windows would be
// drawn with the old ViewColours.
void ColourCommandsChooseColour(const ColourEntry& e) {
    int32_t& value = Settings.Colors.*e.field;
    COLORREF c = COLORREF(value);
    if (!ui::ChooseColorDialog(ColourCommandsOwner(), &c)) return;
    const int32_t old = value;
    value = int32_t(c);
    if (value == old) return;
    ApplyProgramColours(false);
    Repaint(e.repaint);
}

bool ObjectsOffDefault() {
    const uint32_t fg = uint32_t(DefaultProgramColors().ForeGround), bg = uint32_t(DefaultProgramColors().BackGround);
    bool off = false;
    if (Global) ForEachProject(&Global->sb_PLProjektList, [&](ProjektInfo* pi) {
        // off ends the track and object loops at the first differing object; later projects are
        // still visited, but their loops stop before the first step.
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && !off; t = ListNext(t))
            for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o && !off; o = ListNext(o))
                off = FromNode<PlayListEntry>(o)->ple_WaveColor != fg || FromNode<PlayListEntry>(o)->ple_BackColor != bg;
    });
    return off;
}

void ResetColours() {
    // Settings come first: ApplyCurveColours and RecolourObjects read their colours from there.
    Settings.Colors = DefaultProgramColors();
    const int32_t gridStyle = ViewColours.cs_GridLineStyle;
    ViewColours = ViewColourScheme{};
    // The grid line style is not a colour, so it is carried over the fresh scheme.
    ViewColours.cs_GridLineStyle = gridStyle;
    controls::SetDefaultColours();
    ApplyCurveColours();
    // -1 for both takes in objects with colours of their own as well.
    RecolourObjects(-1, -1);
    RedrawAllProjectWindows();
    if (CTimeDisplay* d = GetTimeDisplay()) d->ApplyColours();
    if (ProjektInfo* pi = GetPlayProject()) UpdateTimeDisplay(pi, 0);
}

void ChooseProgramFont() {
    CKor4App* app = TheApp();
    if (!app) return;
    LOGFONT lf = app->m_LogFont;
    if (!ui::ChooseFontDialog(ColourCommandsOwner(), &lf)) return;
    // Screen fonts of at most 11 points at the screen's 96 dots per inch.
    const int32_t maxPixels = (kMaxFontPoints * 96 + 71) / 72;
    // 11 points give (11 * 96 + 71) / 72 = 15 pixels, rounded up from 14.67. A positive lfHeight
    // is a cell height and a negative one a character height, so both signs are limited; 0 stays
    // 0.
    if (lf.lfHeight > maxPixels) lf.lfHeight = maxPixels;
    if (lf.lfHeight < -maxPixels) lf.lfHeight = -maxPixels;
    HFONT font = ui::CreateFontIndirect(&lf);
    // Nothing has been changed up to here, so a font that cannot be created leaves the old one in
    // use.
    if (!font) return;
    HFONT old = app->m_DisplayFont;
    app->m_DisplayFont = font;
    app->m_LogFont = lf;
    SetViewFonts(font, app->m_SmallFont);
    if (CMainFrame* f = GetKorMainFrame()) {
        ui::SendMessage(f->Handle(), WM_SETFONT, WPARAM(font), 1);
        f->InvalidateRect(nullptr);
    }
    // Deleted after the hand-over: until SetViewFonts and WM_SETFONT have passed on the new font,
    // the view and the frame may still use the old handle.
    if (old) ui::DeleteObject(old);
    RedrawAllProjectWindows();
}

}  // namespace

void ApplyProgramColours(bool onlyStored) {
    CKor4App* app = TheApp();
    for (const ViewEntry& e : kViewColours) {
        if (onlyStored) {
            char text[32] = "";
            // No text read for a key means the view keeps the colour it has; without an app that
            // holds for the whole table.
            if (!app || plat::IniGetString(app->m_IniPath, "Colors", e.key, "", text, int(sizeof text)) <= 0) continue;
        }
        // Keeps the three colour bytes: 0x0141B5F3 would reach the view as 0x41B5F3.
        ViewColours.*e.view = COLORREF(Settings.Colors.*e.field) & 0xFFFFFF;
    }
    if (!onlyStored) ApplyCurveColours();
}

void RecolourObjects(int32_t oldFg, int32_t oldBg) {
    const int32_t fg = Settings.Colors.ForeGround, bg = Settings.Colors.BackGround;
    if ((oldFg == fg && oldBg == bg) || !Global) return;
    ForEachProject(&Global->sb_PLProjektList, [&](ProjektInfo* pi) {
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
            for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
                auto* ple = FromNode<PlayListEntry>(o);
                // The two colours are judged apart: an object with its own wave colour but the
                // replaced background follows in the background alone.
                if (oldFg == -1 || int32_t(ple->ple_WaveColor) == oldFg) ple->ple_WaveColor = uint32_t(fg);
                if (oldBg == -1 || int32_t(ple->ple_BackColor) == oldBg) ple->ple_BackColor = uint32_t(bg);
            }
    });
}

bool ColourCommand(UINT id, int code, void* extra) {
    static const ProgramColors kDefaults = DefaultProgramColors();
    ui::CmdUI* cmd = code == ui::kCommandUpdate ? static_cast<ui::CmdUI*>(extra) : nullptr;
    // As in WM_COMMAND, code 0 comes from a menu and 1 from an accelerator; other notification
    // codes are left to other handlers.
    if (!cmd && code != 0 && code != 1) return false;
    for (const ColourEntry& e : kColours) {
        if (e.id != id) continue;
        if (cmd) cmd->Enable(true);
        else ColourCommandsChooseColour(e);
        return true;
    }
    switch (id) {
        case kCmdResetColours:
            // Nothing to reset: default colours, every object in them.
            if (cmd) cmd->Enable(std::memcmp(&Settings.Colors, &kDefaults, sizeof kDefaults) != 0 || ObjectsOffDefault());
            else ResetColours();
            return true;
        case kCmdProgramFont:
            if (cmd) cmd->Enable(TheApp() != nullptr);
            else ChooseProgramFont();
            return true;
        // Ticked while bit 0x2000 is clear. The Colors dialog shows the same bit of
        // Settings.Flags2, inverted too, as its box for automatic record colours, so a change here
        // appears there as well.
        case kCmdFontOption:
            if (cmd) cmd->SetCheck(!(Settings.Flags2 & kFlags2FontOption));
            else Settings.Flags2 ^= kFlags2FontOption;
            return true;
        default: return false;
    }
}
