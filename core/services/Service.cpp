/*
 * Keeps an intrusive linked list of service records, newest first: registration pushes onto it,
 * and the reset walks it to empty each table.
 */
#include "core/services/Service.h"

namespace svc {

namespace {
// A function-local static exists from its first use, so registrars may run during static
// initialisation in whatever order the .cpp files are initialised.
ServiceRecord*& Head() {
    static ServiceRecord* head = nullptr;
    return head;
}
}  // namespace

void RegisterService(ServiceRecord* record) {
    // Linking a record twice would overwrite its next pointer and could close the list into a
    // loop.
    for (ServiceRecord* r = Head(); r; r = r->next)
        if (r == record) return;
    record->next = Head();
    Head() = record;
}

ServiceRecord* FirstService() { return Head(); }

void ResetAllServices() {
    for (ServiceRecord* r = Head(); r; r = r->next) r->reset();
}

}  // namespace svc
