#include "media/ReaderFactory.h"

AudioReader2* CreateOggReader() { return nullptr; }
