#pragma once
// The program's string table: every numbered user text, as plain data (engine tier).
#include <cstddef>
#include <cstdint>

// thread: any. Null for a number without a text.
const char* FindResourceString(uint32_t id);
// For walking the table (registration into the window layer's table).
size_t ResourceStringCount();
uint32_t ResourceStringIdAt(size_t index);
