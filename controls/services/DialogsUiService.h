#pragma once
// Service: Dialogs UI. Calls from the view into dialogs not built yet: names, project properties,
// the session file dialog and the destructive effects' options.
// Provider: dialogs; the range and marker names: editing
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct DialogsUiService {
    // The project information dialog on its Info page. none: nothing.
    void (*EditProjectProperties)(ProjektInfo* pi) = nullptr;
    // The range name dialog: 1 OK (the name in the buffer), 0 Cancel. none: 0.
    int32_t (*AskRangeName)(ProjektInfo* pi, char* name, int32_t size) = nullptr;
    // The marker name dialog: 1 OK, 0 Cancel; useRecord (null when no recording runs): in, the
    // preset choice of the record position; out, the choice. none: 0.
    int32_t (*AskMarkerName)(ProjektInfo* pi, char* name, int32_t size, int32_t* useRecord) = nullptr;
    // The file dialog of the session load command: 1 with the chosen path, 0 Cancel.
    // none: 0.
    int32_t (*AskSessionPath)(char* path, int32_t size, const char* title, const char* filter, const char* folder) = nullptr;
    // The track properties dialog of a virtual project's track. none: nothing; the header button
    // is disabled.
    void (*EditTrackProperties)(ProjektInfo* pi, int32_t track) = nullptr;
    // The destructive effects' options ("Destructive effect calculation") from an effect
    // dialog's "Extended options...": IDOK or IDCANCEL. none: 0.
    int32_t (*OpenDestructEffectOptions)() = nullptr;
};
KOR_SERVICE(DialogsUiService, dialogsui)

namespace svc::dialogsui {
void EditProjectProperties(ProjektInfo* pi);
int32_t AskRangeName(ProjektInfo* pi, char* name, int32_t size);
int32_t AskMarkerName(ProjektInfo* pi, char* name, int32_t size, int32_t* useRecord);
int32_t AskSessionPath(char* path, int32_t size, const char* title, const char* filter, const char* folder);
void EditTrackProperties(ProjektInfo* pi, int32_t track);
int32_t OpenDestructEffectOptions();
}  // namespace svc::dialogsui
