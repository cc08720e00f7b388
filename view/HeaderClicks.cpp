#include "view/HeaderClicks.h"

int32_t ClickHeaderControls(ProjektInfo*, int32_t, int32_t, uint32_t) { return 0; }
int32_t DoubleClickHeaderControls(ProjektInfo*, int32_t, int32_t) { return 0; }
