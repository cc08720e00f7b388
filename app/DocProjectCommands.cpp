#include "app/DocProjectCommands.h"

bool DocProjectCommand(CKor4Doc* /*doc*/, UINT /*id*/, int /*code*/, void* /*extra*/) { return false; }
