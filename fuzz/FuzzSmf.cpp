// Fuzz entry point of the Standard MIDI File reader, import and export: each input is a file's
// bytes. Whatever is read is exported in memory and read back: the export of an import always
// writes, and the reader always takes what it wrote.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "midi/MidiProject.h"
#include "midi/Smf.h"
#include "midi/SysXList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader alone, the meta search interleaved with reading; over the input's own bytes,
    // as the import reads a file (SmfOpenBytes is that open after a copy).
    SmfHandle h = nullptr;
    int32_t format = 0;
    const int32_t tracks = SmfOpenView(&h, data, size, &format);
    if (tracks >= 0) {
        SysXList list{};
        InitProjectSysXList(&list);
        // The search treats every type alike but for the one compare: the first search of a type
        // scans the rest of the track, so the types are the usual ones and one the input picks
        // (all 128 made an input cost 128 scans of each track).
        const int32_t types[] = {0x01, 0x03, 0x06, 0x51, 0x58, 0x59, 0x7F, size ? data[size - 1] & 0x7F : 0};
        for (int32_t t = 0; t < tracks; ++t) {
            SmfEvent ev[8];
            const uint8_t* meta = nullptr;
            int32_t length = 0;
            for (int32_t round = 0; round < 100000; ++round) {
                SmfFindMeta(h, t, types[round % 8], &meta, &length);
                if (SmfReadEvents(h, t, ev, 8, &list) == 0) break;
            }
        }
        SmfClose(&h);
        ClearProjectSysXList(&list);
    }

    MidiProjectData d{};
    InitProjectSysXList(&d.mpd_SysXList);
    MidiImportReport report{};
    if (ReadMidiFileBytes(data, size, &d, &report)) {
        std::string bytes;
        if (!WriteMidiFileBytes(&d, d.mpd_Bpm, d.mpd_Division, &bytes)) std::abort();
        MidiProjectData again{};
        InitProjectSysXList(&again.mpd_SysXList);
        if (!ReadMidiFileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &again, nullptr))
            std::abort();
        ClearMidiData(&again);
    }
    ClearMidiData(&d);
    return 0;
}
