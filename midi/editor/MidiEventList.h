#pragma once
// The MIDI editor's event list: one row per event of the edited buffer (time, type, channel,
// two data columns) from a first row on, as many as fit. A click selects a row's event and a
// note's partner; filters hide or grey events by channel, track, controllers and SysEx. It
// draws into its owner's back buffer and is told of the owner's mouse inside its rectangle.
// thread: ui.
#include <cstdint>
#include <vector>

#include "midi/MidiBuffer.h"
#include "midi/MidiEditorContext.h"
#include "midi/MidiEventNames.h"
#include "platform/ui/Gdi.h"

class CMidiEventList : public CMidiBufListener {
public:
    class Host {
    public:
        virtual ~Host() = default;
        virtual void EventListChanged() = 0;  // rows rebuilt
        virtual void InvalidateList(const RECT& r) = 0;
        virtual void ListCursor(bool dragging) = 0;
        // The time base rows are formatted in.
        virtual MidiRowTimeBase ListTimeBase() = 0;
    };

    explicit CMidiEventList(CMidiBuffer* buffer);
    ~CMidiEventList() override;
    CMidiEventList(const CMidiEventList&) = delete;
    CMidiEventList& operator=(const CMidiEventList&) = delete;

    // False when no row fits.
    bool Create(Host* host, const RECT& rect, int32_t rowHeight);
    void SetContext(const MidiEditorContext* context);
    void SetColorTable(const MidiEditorColors* colors) { m_Colors = colors; }

    void SetChannelFilter(uint8_t c);
    void SetTrackFilter(uint8_t t);
    void SetHideControllers(bool on);
    void SetHideSysEx(bool on);
    void SetHideFiltered(bool on);
    void SetFirstRow(int32_t index);
    void SelectRow(int32_t row);
    void Rebuild();

    bool OnButtonDown(int32_t x, int32_t y);
    bool OnMove(int32_t x, int32_t y);
    bool OnButtonUp();
    void Paint(ui::DC* dc, HFONT font) const;

    void EventsChanged(int32_t first, int32_t last) override;
    void SelectionChanged(int32_t first, int32_t last) override;

    const RECT& Rect() const { return m_Rect; }
    int32_t Capacity() const { return m_Capacity; }
    int32_t Shown() const { return m_Shown; }
    int32_t RowHeight() const { return m_RowHeight; }
    int32_t FirstRow() const { return m_FirstRow; }
    int32_t CurrentRow() const { return m_CurrentRow; }
    const MidiEventRow& Row(int32_t r) const { return m_Rows[size_t(r)]; }
    bool HidesControllers() const { return m_HideControllers; }
    bool HidesSysEx() const { return m_HideSysEx; }
    // Left edges of the time, type, channel, data-1 and data-2 columns.
    const int32_t* Columns() const { return m_Columns; }

private:
    void BeginUpdate();
    void EndUpdate();
    void Changed();
    void Redraw();
    bool Filtered(int32_t i) const;
    int32_t RowAt(int32_t y) const;

    CMidiBuffer* m_Buffer;
    Host* m_Host = nullptr;
    std::vector<MidiEventRow> m_Rows;
    const MidiEditorContext* m_Context = nullptr;
    uint8_t m_TrackFilter = 255, m_ChannelFilter = 255;
    bool m_HideControllers = false, m_HideSysEx = false, m_HideFiltered = false;
    int32_t m_FirstRow = 0;
    bool m_Dragging = false;
    int32_t m_CurrentRow = -1;
    int32_t m_Capacity = 0, m_Shown = 0, m_RowHeight = 1;
    int32_t m_Columns[5] = {};
    RECT m_Rect{};
    const MidiEditorColors* m_Colors = nullptr;
    bool m_Pending = false;
    int32_t m_Updates = 0;
};
