#pragma once
// Facts about the machine the diagnostics print.
#include <cstdint>
#include <string>

namespace plat {

// Free RAM plus free swap in bytes; -1 when unknown.
int64_t FreeVirtualMemoryBytes();
// Installed RAM in bytes; -1 when unknown.
int64_t PhysicalMemoryBytes();
// "Linux <release> (<machine>)" for reports.
std::string SystemDescription();

} // namespace plat
