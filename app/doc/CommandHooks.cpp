/*
 * Keeps one hook per command id in a function-local map; setting an id again replaces its hook,
 * and looking one up adds nothing.
 */
#include "app/doc/CommandHooks.h"

#include <map>

int32_t LastInputKind = 0;

namespace {

std::map<UINT, CommandHook>& Hooks() {
    static std::map<UINT, CommandHook> hooks;
    return hooks;
}

}  // namespace

void SetCommandHook(UINT id, CommandHook hook) { Hooks()[id] = hook; }

const CommandHook* FindCommandHook(UINT id) {
    auto it = Hooks().find(id);
    return it == Hooks().end() ? nullptr : &it->second;
}
