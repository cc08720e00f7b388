// Fuzz entry point of the MIDI file summary the import dialog shows: each input is a file's
// bytes. A summary that is given holds counts the file can hold.
#include <cstdint>
#include <cstdlib>

#include "midi/MidiSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiFileSummary s{};
    if (!ReadMidiSummaryFromBytes(data, size, &s)) return 0;
    if (s.ms_Tracks < 1 || size_t(s.ms_Tracks) * 8 > size || s.ms_Notes < 0 || size_t(s.ms_Notes) * 2 > size ||
        s.ms_LengthMs < 0 || !(s.ms_Tempo > 0))
        std::abort();
    return 0;
}
