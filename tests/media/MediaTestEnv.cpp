/*
 * Runs the outside tools, moves whole files in and out, and drives one reader or one exporter from
 * end to end for the media tests. ExportSamples sends samples to a path, OpenReader and ReadAll
 * bring decoded bytes back, and ReadWithSndfile gives an independent view of a reference file to
 * compare them with. Positions handed to readers and exporters count frames, while buffers are
 * sized in bytes or samples. One temporary folder serves the whole process, so file names must
 * differ between tests.
 */
#include "MediaTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/Exporter.h"
#include "platform/base/File.h"
#include "media/ReaderFactory.h"
#include "core/TestEnv.h"

namespace mediatest {

std::string Run(const std::string& command) {
    std::string out;
    // A failed popen gives an empty string, the same as a command that prints nothing.
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r')) out.pop_back();
    return out;
}

bool Ok(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Folder() {
    // Being static, the folder is made at the first call and later calls return the same one.
    static const std::string folder = kortest::MakeTempFolder("kormedia");
    return folder.back() == '/' ? folder : folder + "/";
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool PutBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.starts_with("mem:")) return plat::PutMemoryFile(path.c_str(), bytes.data(), bytes.size());
    WriteBytes(path, bytes);
    return true;
}

bool OpenReader(const std::string& path, Opened* out) {
    // The reader is stored before the checks, so the destructor of Opened frees it when a later
    // step fails.
    out->reader = CreateAudioReader(path.c_str(), &out->kind, 0);
    if (!out->reader) return false;
    if (out->reader->Probe(path.c_str()) != 0) return false;
    if (out->reader->Open(path.c_str(), nullptr, 0, nullptr) != kReaderOk) return false;
    return out->reader->GetInfo(&out->info, 1) == kReaderOk;
}

std::vector<uint8_t> ReadAll(AudioReader2* reader, const AudioReaderInfo& info, int32_t chunk) {
    const int32_t align = info.ri_Format.wf_BlockAlign;
    std::vector<uint8_t> all;
    std::vector<uint8_t> buf(size_t(chunk) * align);
    for (int64_t pos = 0;;) {
        int32_t bytes = int32_t(buf.size());
        // pos counts frames but bytes counts bytes: with 4 bytes a frame, 16000 bytes read move
        // pos on by 4000.
        if (reader->Read(pos, buf.data(), &bytes, 0) != kReaderOk || bytes <= 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + bytes);
        pos += bytes / align;
        // A short read is taken as the end of the stream, which saves another call.
        if (bytes < int32_t(buf.size())) break;
    }
    return all;
}

Sndfile ReadWithSndfile(const std::string& path) {
    Sndfile s;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
    if (!f) return s;
    s.opened = true;
    const size_t n = size_t(s.info.frames) * size_t(s.info.channels);
    s.floats.resize(n);
    sf_readf_float(f, s.floats.data(), s.info.frames);
    // The float pass left the position at the end, so the second pass must go back to frame 0.
    sf_seek(f, 0, SEEK_SET);
    s.shorts.resize(n);
    sf_readf_short(f, s.shorts.data(), s.info.frames);
    sf_close(f);
    return s;
}

std::vector<int16_t> Tone(int64_t frames, int32_t channels, int32_t rate) {
    // Channel c sounds at 440 + 250 * c Hz, so a third channel would get 940 Hz.
    std::vector<int16_t> s(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            s[size_t(i * channels + c)] = int16_t(9000 * std::sin(2 * M_PI * (440.0 + 250 * c) * double(i) / rate));
    return s;
}

int32_t ExportSamples(int32_t kind, const std::string& path, const ReaderWaveFormat& f, const std::vector<int16_t>& s,
                      int32_t block) {
    VideoExport2* e = CreateExporter(kind);
    if (!e) return kReaderFailed;
    e->SetStreamInfo(&f, 0);
    int32_t rc = OpenExporter(e, path.c_str(), &f);
    const int64_t frames = int64_t(s.size()) / f.wf_Channels;
    // The last block may be shorter: 10000 frames in blocks of 4096 go out as 4096, 4096 and 1808.
    for (int64_t at = 0; rc == kReaderOk && at < frames; at += block) {
        // Starts at -1 so that an exporter which succeeds without reporting its byte count fails
        // the check below.
        int32_t taken = -1;
        const int32_t n = int32_t(std::min<int64_t>(block, frames - at));
        rc = e->Write(ExportBlock{kExportAudioFrames, at, s.data() + at * f.wf_Channels, n, &taken});
        if (rc == kReaderOk) {
            EXPECT_EQ(taken, n * f.wf_BlockAlign);
        }
    }
    // Close runs after a failed open or write too; its result counts only when nothing failed
    // before it.
    const int32_t closed = e->Close(nullptr);
    delete e;
    return rc != kReaderOk ? rc : closed;
}

void FixPageCrc(std::vector<uint8_t>& b, size_t page) {
    // A page is 27 header bytes, the segment table and the body, whose size is the sum of the
    // table: segments of 255 and 10 bytes give 27 + 2 + 265 = 294.
    const size_t segments = b[page + 26];
    size_t len = 27 + segments;
    for (size_t i = 0; i < segments; ++i) len += b[page + 27 + i];
    std::memset(&b[page + 22], 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc ^= uint32_t(b[page + i]) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // The field is stored low byte first: 0x11223344 becomes 44 33 22 11.
    for (int k = 0; k < 4; ++k) b[page + 22 + size_t(k)] = uint8_t(crc >> (8 * k));
}

}  // namespace mediatest
