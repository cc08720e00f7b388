// The window tier's services (controls/services/*Service.h) with their providers.
#include "app/Wiring.h"

void WireWindowServices(CKor4App* app) { (void)app; }
