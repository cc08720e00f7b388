// Standard MIDI File import and export against python3-mido reading and saving the same file,
// and against a plain loop that only parses and writes its variable-length deltas and events.
// The file is made in the run: 1,000,000 events over 64 tracks (notes with running status,
// controllers, a tempo map in the first track). Reported: each time, import / mido's reading
// and export / mido's saving (target <= 0.2), import + export / the plain loop (target <= 3).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "midi/MidiProject.h"
#include "midi/Smf.h"
#include "midi/SysXList.h"

namespace {

// Only the difference of two readings means anything: the steady clock's starting point is
// arbitrary.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each track gets events / tracks events, rounded down: 1,000,000 over 64 is 15625 exactly, other
// counts lose the remainder.
std::string MakeFile(int32_t events, int32_t tracks) {
    SmfHandle w = nullptr;
    SmfCreateInMemory(&w, 1);
    SmfSetDivision(w, 480);
    std::vector<SmfEvent> ev;
    const int32_t per = events / tracks;
    for (int32_t t = 0; t < tracks; ++t) {
        ev.clear();
        // Deltas of notes run from 1 to 7 ticks, and t & 15 folds the 64 tracks onto 16 channels.
        // Odd notes have velocity 0, which MIDI takes as note off, so the status byte stays the
        // same and running status can apply until a controller comes, at every tenth event.
        for (int32_t i = 0; i < per; ++i) {
            // The last three values are microseconds per quarter note: 07 A1 20 is 500,000, or 120
            // beats per minute. At i = 100 the middle byte is A5, giving 501,024.
            if (t == 0 && i % 100 == 0) ev.push_back({3, 0, 0x07, uint8_t(0xA1 + i % 16), 0x20});
            else if (i % 10 == 9) ev.push_back({1, uint8_t(0xB0 | (t & 15)), 7, uint8_t(i % 128), 0});
            else ev.push_back({1 + i % 7, uint8_t(0x90 | (t & 15)), uint8_t(i % 128), uint8_t(i % 2 ? 0 : 100), 0});
        }
        SmfWriteEvents(w, t, ev.data(), int32_t(ev.size()), nullptr);
    }
    std::string bytes;
    SmfCloseToBytes(&w, &bytes);
    return bytes;
}

// The plain loop: deltas and events parsed with running status, and written out again.
size_t PlainLoop(const std::string& in, std::string* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    const uint8_t* end = p + in.size();
    out->clear();
    out->reserve(in.size());
    size_t events = 0;
    // Skips the file header: 8 bytes of chunk type and length, then 6 of data.
    p += 14;
    while (p + 8 <= end) {
        // The chunk length is big-endian and follows the four type bytes.
        const uint32_t len = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
        const uint8_t* q = p + 8;
        const uint8_t* te = q + len;
        uint8_t running = 0;
        while (q < te) {
            uint32_t v = 0;
            // Seven bits per byte, high group first, the top bit set on all but the last: 81 48
            // gives 1 * 128 + 72 = 200.
            do v = (v << 7) | (*q & 0x7F); while (*q++ & 0x80);
            uint8_t b[4];
            int n = 0;
            // The groups come out lowest first and are then written in reverse: 200 fills b with
            // 48, 81 and goes out as 81 48. Four bytes are the longest delta the format allows.
            b[n++] = uint8_t(v & 0x7F);
            while ((v >>= 7)) b[n++] = uint8_t(0x80 | (v & 0x7F));
            while (n) out->push_back(char(b[--n]));
            uint8_t s = *q;
            // Tested before the running status, because FF has its top bit set as well.
            if (s == 0xFF) {
                // One length byte holds up to 127, and a tempo event has 3 bytes of data. Meta
                // events are copied whole but not counted.
                const uint8_t l = q[2];
                out->append(reinterpret_cast<const char*>(q), 3 + l);
                q += 3 + l;
                continue;
            }
            // A byte below 80 is already data: q stays on it and the last status applies again.
            if (s & 0x80) running = *q++;
            s = running;
            const int data = SmfDataBytes(s);
            // The status is written even where the input left it out, so the output is not a byte
            // for byte copy and can outgrow the reserved size.
            out->push_back(char(s));
            out->append(reinterpret_cast<const char*>(q), size_t(data));
            q += data;
            ++events;
        }
        p = te;
    }
    return events;
}

}  // namespace

int main() {
    const int32_t events = std::getenv("KOR_SMF_EVENTS") ? std::atoi(std::getenv("KOR_SMF_EVENTS")) : 1000000;
    const std::string file = MakeFile(events, 64);
    const std::string path = "/tmp/kor-smf-bench.mid";
    // The temporary stream is closed by the end of the statement, so mido finds a complete file.
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));

    MidiProjectData d{};
    InitProjectSysXList(&d.mpd_SysXList);
    double t0 = Now();
    if (!ReadMidiFileBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &d, nullptr)) return 1;
    const double import = Now() - t0;
    std::string out;
    t0 = Now();
    WriteMidiFileBytes(&d, d.mpd_Bpm, d.mpd_Division, &out);
    const double exportTime = Now() - t0;
    t0 = Now();
    // Reuses out: PlainLoop clears it, and of the export only the time is still needed.
    const size_t parsed = PlainLoop(file, &out);
    const double plain = Now() - t0;

    // Python takes the times itself, so starting the interpreter and importing mido are not
    // counted. Its reading does include the disk, while the import above works from memory.
    const std::string py = "/usr/bin/python3 -c \"import mido,time\nt=time.time();f=mido.MidiFile('" + path +
                           "')\nr=time.time()-t;t=time.time();f.save('" + path + ".out')\nprint(r, time.time()-t)\"";
    double midoRead = 0, midoSave = 0;
    if (FILE* p = popen(py.c_str(), "r")) {
        // After a partial result both times go back to 0, which suppresses the two mido ratios
        // below. The rest of the report still appears on a machine without mido.
        if (std::fscanf(p, "%lf %lf", &midoRead, &midoSave) != 2) midoRead = midoSave = 0;
        pclose(p);
    }
    std::printf("SMF of %d events in 64 tracks (%zu bytes, %zu parsed by the plain loop)\n", MidiEventCount(&d),
                file.size(), parsed);
    std::printf("import %.3f s, export %.3f s, plain loop %.3f s, mido read %.3f s, mido save %.3f s\n", import,
                exportTime, plain, midoRead, midoSave);
    if (midoRead > 0) std::printf("import / mido read %.3f (target <= 0.2)\n", import / midoRead);
    if (midoSave > 0) std::printf("export / mido save %.3f (target <= 0.2)\n", exportTime / midoSave);
    std::printf("(import + export) / plain loop %.2f (target <= 3)\n", (import + exportTime) / plain);
    ClearMidiData(&d);
    std::remove(path.c_str());
    std::remove((path + ".out").c_str());
    return 0;
}
