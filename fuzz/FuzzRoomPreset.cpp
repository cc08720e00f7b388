// Fuzz entry point of the room simulator's presets and its freehand envelope: the first byte
// picks the ".rms"/".rsp" reader (the next two give the length of the text, the rest is the
// "x" companion) or the envelope's inflater (the next two give the impulse's length). A read
// preset leaves every parameter of the room inside its declared range; an inflated envelope is
// never longer than its impulse.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DSP/room/RoomSimulation.h"
#include "fuzz/FuzzSupport.h"
#include "ui/edit/RoomSimDialog.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    plat::ClearMemoryFiles();
    if (size < 3) return 0;
    const uint8_t pick = data[0];
    const size_t rest = size - 3;
    const size_t head = std::min(rest, size_t(data[1]) | (size_t(data[2]) << 8));
    if (pick % 2 == 0) {
        const std::string path = fuzz::PutInput((pick & 0x10) ? "p.rms" : "p.rsp", data + 3, head);
        fuzz::PutInput((pick & 0x10) ? "p.rmsx" : "p.rspx", data + 3 + head, rest - head);
        static CConvolutionRT* room = new CConvolutionRT();
        Check(LoadRoomPreset(room, path, (pick & 0x10) != 0));
        for (int32_t i = 0; i < room->GetParameterCount(); ++i) {
            float lo = 0, hi = 0, def = 0;
            const float v = room->GetParameterValueAt(i);
            Check(std::isfinite(v));
            if (room->GetParameterRangeAt(i, &lo, &hi, &def)) Check(v >= lo && v <= hi);
        }
        const auto* impulse = static_cast<const char*>(room->GetParameterBufferData(17, 260));
        Check(impulse != nullptr);
        return 0;
    }
    const int32_t n = int32_t(head) + 1;
    std::vector<int16_t> values;
    if (InflateFreehandEnvelope(data + 3, int32_t(rest), n, &values)) Check(!values.empty() && values.size() <= size_t(n));
    return 0;
}
