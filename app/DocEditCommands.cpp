#include "app/DocEditCommands.h"

bool DocEditCommand(CKor4Doc* /*doc*/, UINT /*id*/, int /*code*/, void* /*extra*/) { return false; }
