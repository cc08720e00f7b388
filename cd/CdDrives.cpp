/*
 * Keeps the list of known CD drives and disc images, and reads disc data and plays audio from one
 * of them. CMapDrive holds the records, filled by a device scan or from a text map that Store
 * writes and Read takes back whole or not at all. A CBaseCD works on a copy of one record and
 * opens its disc on first need through Disc. Many failures leave a code in error_, which Lasterror
 * hands out once. Playing uses a separate disc handle inside a source object, which shares its
 * position with CBaseCD through a Play.
 */
#include "cd/CdDrives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProgramState.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/cd/CdDisc.h"

namespace {

// Indexed by di_AliasType, the number the map file stores, so reordering the entries would rename
// the types of saved drives.
const char* const kTypeNames[kCdAliasTypes] = {
    "CD-ROM drive (MMC)",      "Disc image (CUE/BIN)",   "CD-ROM drive (SCSI-2)",  "CD-ROM drive (ATAPI)",
    "CD-R recorder (MMC)",     "CD-RW recorder (MMC)",   "DVD-ROM drive",          "DVD recorder",
    "USB drive",               "FireWire drive",         "Changer (slot 1)",       "Changer (slot 2)",
    "Changer (slot 3)",        "Changer (slot 4)",       "Changer (slot 5)",       "Changer (slot 6)",
    "Slow drive (small reads)", "Fast drive (large reads)", "Drive without audio speed control",
    "Drive with jitter",       "Drive without ISRC",     "Generic drive",
};

// Read compares the first line with this exactly; changing the text makes existing maps
// unreadable.
constexpr const char* kMapHeader = "CDImport drive map 1";
constexpr size_t kMaxLine = 2048;

// Cuts the text to the field and ends it with a zero. The text goes through "%s", so a percent
// sign in a name is harmless.
void Copy(char* to, size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// "key=n,n,...|vendor|name|address": the numbers bounded, the texts cut to their fields.
bool ParseDrive(const std::string& value, TDriveInfo* d) {
    // A carriage return or a zero byte inside a line could not be stored again as it was read.
    if (value.find('\r') != std::string::npos || value.find('\0') != std::string::npos) return false;
    std::vector<std::string> parts;
    size_t at = 0;
    // Only the first three bars separate; the rest is the address and may hold bars itself.
    // "1,27,1,0,0,0,0,0|Image|Live|/a|b.cue" gives the address "/a|b.cue".
    for (int i = 0; i < 3; ++i) {
        const size_t bar = value.find('|', at);
        if (bar == std::string::npos) return false;
        parts.push_back(value.substr(at, bar - at));
        at = bar + 1;
    }
    parts.push_back(value.substr(at));
    int32_t n[8];
    if (std::sscanf(parts[0].c_str(), "%d,%d,%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6],
                    &n[7]) != 8)
        return false;
    // Numbers out of range refuse the drive instead of being clamped. The fifth, sixth and eighth
    // are flags and are not checked: any nonzero value becomes 1 below.
    if (n[0] < 0 || n[0] >= kCdAliasTypes || n[1] < 0 || n[1] > 999 || n[2] < 1 || n[2] > 9 || n[3] < 0 ||
        n[3] > 2 || n[6] < 0)
        return false;
    d->di_AliasType = n[0];
    d->di_SectorsPerRead = n[1];
    d->di_SyncSectors = n[2];
    d->di_CopyMode = n[3];
    d->di_Enhanced = n[4] ? 1 : 0;
    d->di_Extended = n[5] ? 1 : 0;
    d->di_ReadSpeed = n[6];
    d->di_TextFlag = n[7] ? 1 : 0;
    Copy(d->di_Vendor, sizeof d->di_Vendor, parts[1]);
    Copy(d->di_Name, sizeof d->di_Name, parts[2]);
    // Vendor and name may be cut, but a shortened address would point to another device or file,
    // so it is refused. The record is partly filled by then, and the caller must discard it.
    if (parts[3].empty() || parts[3].size() >= sizeof d->di_Address) return false;
    Copy(d->di_Address, sizeof d->di_Address, parts[3]);
    return true;
}

TDriveInfo DeviceDriveInfo(const std::string& device) {
    TDriveInfo d;
    Copy(d.di_Vendor, sizeof d.di_Vendor, "Drive");
    // The last part of the device path serves as the name: "/dev/sr0" gives "sr0".
    Copy(d.di_Name, sizeof d.di_Name, std::filesystem::path(device).filename().string());
    Copy(d.di_Address, sizeof d.di_Address, device);
    return d;
}

}  // namespace

// An unknown type gives an empty string, never null, so the result can be printed directly.
const char* CMapInfo::GetTypName(int32_t type) { return type >= 0 && type < kCdAliasTypes ? kTypeNames[type] : ""; }

CMapDrive::CMapDrive(int32_t scan) {
    if (scan) Reset();
}

// The pointer goes into the vector, so appending, deleting, Reset or Read can leave it dangling.
TDriveInfo* CMapDrive::GetInfo(int32_t index) {
    return index >= 0 && index < GetMaxDrives() ? &drives_[size_t(index)] : nullptr;
}

int32_t CMapDrive::SetInfo(int32_t index, const TDriveInfo& info) {
    TDriveInfo* d = GetInfo(index);
    if (!d) return 0;
    *d = info;
    return 1;
}

int32_t CMapDrive::AppendInfo(const TDriveInfo& info) {
    if (GetMaxDrives() >= kCdMaxDrives) return 0;
    drives_.push_back(info);
    return 1;
}

int32_t CMapDrive::DeleteInfo(int32_t index) {
    if (!GetInfo(index)) return 0;
    drives_.erase(drives_.begin() + index);
    return 1;
}

// Rebuilds the list from the devices present. Images are set aside first because they are kept by
// path and come from no device scan. They return after the devices, so when the list is full it is
// images that drop out. Settings changed on a device's record are replaced by the defaults.
void CMapDrive::Reset() {
    std::vector<TDriveInfo> kept;
    for (const TDriveInfo& d : drives_)
        if (d.di_AliasType == kCdImageAliasType) kept.push_back(d);
    drives_.clear();
    for (const std::string& dev : plat::CdListDrives())
        if (int32_t(drives_.size()) < kCdMaxDrives) drives_.push_back(DeviceDriveInfo(dev));
    for (const TDriveInfo& d : kept)
        if (int32_t(drives_.size()) < kCdMaxDrives) drives_.push_back(d);
}

// Drives are gathered in a separate vector and replace the list only after the last line has
// passed. On any failure the current list stays as it was.
int32_t CMapDrive::Read(const char* path) {
    // Read whole through the file layer (a memory file too), then taken line by line as
    // getline would give them.
    std::string text;
    {
        plat::RawFile f;
        if (!path || !f.Open(path, plat::RawFile::kRead)) return 0;
        char chunk[4096];
        for (int64_t n; (n = f.Read(chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    }
    size_t at = 0;
    // Hands out the text up to the next newline or the end. A newline at the very end yields no
    // further empty line.
    auto nextLine = [&](std::string_view* line) {
        if (at >= text.size()) return false;
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        *line = std::string_view(text).substr(at, nl - at);
        at = nl + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(&line) || line.size() > kMaxLine) return 0;
    // Maps with CR LF line ends are accepted too; the length was checked with the CR still
    // counted.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line != kMapHeader) return 0;
    std::vector<TDriveInfo> read;
    while (nextLine(&line)) {
        if (line.size() > kMaxLine) return 0;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (!line.starts_with("Drive=")) return 0;
        // One drive too many refuses the whole file; the list is not cut to the limit.
        if (int32_t(read.size()) >= kCdMaxDrives) return 0;
        TDriveInfo d;
        if (!ParseDrive(std::string(line.substr(6)), &d)) return 0;
        read.push_back(d);
    }
    drives_ = std::move(read);
    return 1;
}

// The separator cannot be part of a name: only the address, which comes last, may hold it.
static std::string FieldText(const char* s) {
    // A vendor "A|B" is stored as "A_B"; left alone, its bar would shift the fields that follow
    // when the line is read back.
    std::string t = s;
    for (char& c : t)
        if (c == '|' || c == '\n' || c == '\r') c = '_';
    return t;
}

// The text is built in memory and written in one call, and a short write gives 0. Drives with a
// line break in the address are left out, as the line could not be read back.
int32_t CMapDrive::Store(const char* path) const {
    plat::RawFile f;
    if (!path || !f.Open(path, plat::RawFile::kWrite, true, true)) return 0;
    std::ostringstream out;
    out << kMapHeader << "\n";
    for (const TDriveInfo& d : drives_)
        if (!std::strpbrk(d.di_Address, "\r\n"))
            out << "Drive=" << d.di_AliasType << ',' << d.di_SectorsPerRead << ',' << d.di_SyncSectors << ','
            << d.di_CopyMode << ',' << d.di_Enhanced << ',' << d.di_Extended << ',' << d.di_ReadSpeed << ','
            << d.di_TextFlag << '|' << FieldText(d.di_Vendor) << '|' << FieldText(d.di_Name) << '|' << d.di_Address << "\n";
    const std::string text = out.str();
    return f.Write(text.data(), int64_t(text.size())) == int64_t(text.size()) ? 1 : 0;
}

std::string CdDriveMapPath() { return plat::ConfigFolder() + "CDImport.cfg"; }

TDriveInfo MakeImageDriveInfo(const char* cuePath) {
    TDriveInfo d;
    d.di_AliasType = kCdImageAliasType;
    Copy(d.di_Vendor, sizeof d.di_Vendor, "Image");
    // The file name without folder and extension becomes the drive name: "/music/Live.cue" gives
    // "Live". A null path gives empty texts.
    Copy(d.di_Name, sizeof d.di_Name, std::filesystem::path(cuePath ? cuePath : "").stem().string());
    Copy(d.di_Address, sizeof d.di_Address, cuePath ? cuePath : "");
    return d;
}

// ---- the drive object ----

CBaseCD::CBaseCD(const TDriveInfo& info) : info_(info) {
    if (info_.di_SectorsPerRead <= 0) info_.di_SectorsPerRead = 27;
    // The starting point for MediaChanged, which reports an image as changed when its signature
    // differs from this one.
    signature_ = Signature();
}

CBaseCD::~CBaseCD() {
    StopAudio();
    plat::CdClose(disc_);
}

// Reading the code clears it, so a second call gives 0 until something fails again.
int32_t CBaseCD::Lasterror() {
    const int32_t e = error_;
    error_ = 0;
    return e;
}

// While no disc is open, each call tries again, so a disc inserted later is found without a reset.
// The failure code depends on whether the record is an image or a device.
plat::CdDisc* CBaseCD::Disc() {
    if (!disc_) disc_ = plat::CdOpen(info_.di_Address);
    if (!disc_) error_ = info_.di_AliasType == kCdImageAliasType ? kDacNoCd : kDacNotReady;
    return disc_;
}

// An image's disc is its cue sheet's text and the size of the files beside it: a swapped image
// is a new disc.
std::string CBaseCD::Signature() const {
    // Devices have no signature; MediaChanged asks the drive itself instead.
    if (info_.di_AliasType != kCdImageAliasType) return {};
    std::ifstream in(info_.di_Address, std::ios::binary);
    if (!in) return {};
    // At most the first 64 KiB of the sheet are taken, which bounds the work if the address names
    // a huge file.
    std::string text(64 * 1024, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(info_.di_Address).parent_path(), ec))
        if (e.is_regular_file(ec)) {
            text += '|';
            text += e.path().filename().string();
            text += ':';
            text += std::to_string(e.file_size(ec));
        }
    return text;
}

int32_t CBaseCD::ReadMaxTracks() {
    plat::CdDisc* d = Disc();
    return d ? plat::CdTrackCount(d) : 0;
}

// The caller sets tl_Track first; the other fields are filled from the disc. A missing disc is
// reported as a read error too, replacing the code Disc set.
int32_t CBaseCD::ReadTrackInfo(TTrackList* t) {
    plat::CdDisc* d = Disc();
    plat::CdTrackInfo ti;
    if (!d || !t || !plat::CdTrack(d, t->tl_Track, &ti)) {
        error_ = kDacReadError;
        return 0;
    }
    t->tl_Start = ti.ti_Start;
    t->tl_Length = ti.ti_Length;
    t->tl_PreEmphasis = ti.ti_PreEmphasis;
    t->tl_Data = ti.ti_Data;
    // The sense is reversed: tl_Copy is set when copying is not permitted.
    t->tl_Copy = !ti.ti_CopyPermitted;
    Copy(t->tl_Title, sizeof t->tl_Title, plat::CdText(d, t->tl_Track, plat::CdTextItem::kTitle));
    Copy(t->tl_Artist, sizeof t->tl_Artist, plat::CdText(d, t->tl_Track, plat::CdTextItem::kPerformer));
    return 1;
}

std::string CBaseCD::GetCDName() {
    plat::CdDisc* d = Disc();
    // Track 0 stands for the disc as a whole, here and in the two methods below.
    return d ? plat::CdText(d, 0, plat::CdTextItem::kTitle) : std::string();
}
std::string CBaseCD::GetCDArtist() {
    plat::CdDisc* d = Disc();
    return d ? plat::CdText(d, 0, plat::CdTextItem::kPerformer) : std::string();
}
std::string CBaseCD::GetCategory() {
    plat::CdDisc* d = Disc();
    return d ? plat::CdText(d, 0, plat::CdTextItem::kGenre) : std::string();
}

CdDriveState CBaseCD::GetDriveState() {
    CdDriveState s;
    if (info_.di_AliasType == kCdImageAliasType && !std::filesystem::exists(info_.di_Address)) {
        // The image file is gone, so the handle is dropped; if the file comes back, Disc opens it
        // anew.
        plat::CdClose(disc_);
        disc_ = nullptr;
        return s;
    }
    plat::CdDisc* d = Disc();
    // A device that cannot be opened returns the default state and keeps its error code. An image
    // that fails to open goes on and is reported as having no disc.
    if (!d && info_.di_AliasType != kCdImageAliasType) return s;
    // An absent disc is an answer here, not a failure, so the code is cleared, along with any
    // older one not yet fetched.
    error_ = 0;
    s.ds_DiscPresent = d && plat::CdTrackCount(d) > 0;
    return s;
}

CdCapabilities CBaseCD::GetCapabilities() { return CdCapabilities{1, 1}; }

int32_t CBaseCD::MediaChanged() {
    if (info_.di_AliasType == kCdImageAliasType) {
        std::string now = Signature();
        if (now == signature_) return 0;
        // The new signature is stored at once, so one change is reported once.
        signature_ = std::move(now);
        return 1;
    }
    return disc_ && plat::CdMediaChanged(disc_) ? 1 : 0;
}

int32_t CBaseCD::ReadCatalogNumber(char* buffer32) {
    plat::CdDisc* d = Disc();
    if (!buffer32) return 0;
    // The buffer must have room for 32 bytes. Without a disc it gets an empty string, so the
    // caller can show it whatever the result.
    Copy(buffer32, 32, d ? plat::CdCatalog(d) : std::string());
    return d ? 1 : 0;
}

int32_t CBaseCD::ReadIsrc(int32_t track, char* buffer16) {
    plat::CdDisc* d = Disc();
    if (!buffer16) return 0;
    Copy(buffer16, 16, d ? plat::CdIsrc(d, track) : std::string());
    return d ? 1 : 0;
}

void CBaseCD::ReadDisc() {
    plat::CdClose(disc_);
    disc_ = nullptr;
    // Taken anew with the disc, so MediaChanged does not report the same swap again.
    signature_ = Signature();
    Disc();
}

// ---- digital play ----

// Where a play stands: the next sector and the end; shared with the unit's source, which
// the unit deletes when it closes.
struct CBaseCD::Play {
    // Sectors; end is the first one not played.
    int32_t next = 0, end = 0;
    bool playing = false, paused = false;
};

namespace {

class CdPlaySource : public FileUnitSource {
public:
    // Opens a disc handle of its own, so CBaseCD may close or reopen its disc during a play. The
    // caller must check Ok before the source is used.
    CdPlaySource(const char* address, std::shared_ptr<CBaseCD::Play> play)
        : disc_(plat::CdOpen(address)), play_(std::move(play)) {}
    ~CdPlaySource() override {
        plat::CdClose(disc_);
        if (!play_->paused) play_->playing = false;
    }
    bool Ok() const { return disc_ != nullptr; }
    // Serves requests of any size from a buffer of up to 27 sectors. A result below the requested
    // bytes means the end was reached or a read failed.
    int32_t ReadPcm16(int16_t* dst, int32_t bytes) override {
        auto* out = reinterpret_cast<uint8_t*>(dst);
        int32_t given = 0;
        while (given < bytes) {
            if (at_ == have_) {
                // A play of 60 sectors is read as 27, 27 and 6; then n is 0 and the loop ends.
                const int32_t n = std::min(27, play_->end - play_->next);
                if (n <= 0 || !plat::CdReadAudio(disc_, play_->next, n, buffer_)) break;
                // The position counts sectors fetched, not heard, so a resumed play starts at the
                // first sector not yet fetched.
                play_->next += n;
                have_ = n * kCdFrameBytes;
                at_ = 0;
            }
            const int32_t k = std::min(bytes - given, have_ - at_);
            std::memcpy(out + given, buffer_ + at_, size_t(k));
            given += k;
            at_ += k;
        }
        return given;
    }

private:
    plat::CdDisc* disc_;
    std::shared_ptr<CBaseCD::Play> play_;
    uint8_t buffer_[27 * kCdFrameBytes];
    int32_t have_ = 0, at_ = 0;
};

}  // namespace

int32_t CBaseCD::PlayAudio(int32_t start, int32_t sectors) {
    StopAudio();
    // Each play gets a new Play. A source of the previous play that is still closing keeps the old
    // one and cannot alter this one.
    play_ = std::make_shared<Play>();
    play_->next = start;
    // A negative count is taken as 0, which leaves an empty range.
    play_->end = start + std::max(0, sectors);
    ResumeAudio();
    return play_->playing ? 1 : 0;
}

// A play that has run out is left to the housekeeping that closes finished units (its last
// buffers may still be on their way back).
void CBaseCD::StopAudio() {
    if (!play_) return;
    play_->paused = false;
    // Playback is stopped only while this play is marked as playing, so a finished or paused one
    // does not call StopSoundFile.
    if (play_->playing && PlaybackRunning) StopSoundFile();
    play_->playing = false;
}

void CBaseCD::PauseAudio() {
    if (!play_ || !play_->playing || !PlaybackRunning) return;
    // play_ is kept with its next sector, from which ResumeAudio goes on.
    play_->paused = true;
    StopSoundFile();
    play_->playing = false;
}

// Also the start of a new play, as PlayAudio only sets the range. Each start makes a new source
// that continues at play_->next.
void CBaseCD::ResumeAudio() {
    if (!play_ || play_->playing) return;
    auto* source = new CdPlaySource(info_.di_Address, play_);
    if (!source->Ok()) {
        // The source is deleted here only if its disc did not open; once passed to PlaySourceFile
        // it is no longer this method's to delete.
        delete source;
        error_ = kDacNotReady;
        return;
    }
    play_->paused = false;
    play_->playing = true;
    if (!PlaySourceFile(source, 2, 44100, info_.di_Address)) {
        play_->playing = false;
        error_ = kDacNotReady;
    }
}

CdPlayState CBaseCD::GetPlayState() {
    CdPlayState s;
    // When playback has ended by itself the flag may still be set, so it is corrected whenever the
    // state is asked for.
    if (play_ && play_->playing && !PlaybackRunning) play_->playing = false;
    if (play_) {
        s.ps_Paused = play_->paused;
        s.ps_Playing = play_->playing;
    }
    return s;
}

void CBaseCD::InitSpeeds() { speeds_.clear(); }

// An image reads at any speed: it offers none. A drive is offered the usual steps; the drive
// takes the nearest it can.
void CBaseCD::ReadSpeeds() {
    speeds_.clear();
    if (info_.di_AliasType == kCdImageAliasType) return;
    // Single speed is 44100 frames of 4 bytes, 176400 bytes per second; 8x is listed as 1411200.
    for (int32_t x : {1, 2, 4, 8, 12, 16, 24, 32, 40, 48}) speeds_.push_back(x * 176400);
}

int32_t CBaseCD::GetSpeed(int32_t index) const {
    return index >= 0 && index < int32_t(speeds_.size()) ? speeds_[size_t(index)] : 0;
}

void CBaseCD::SetSpeed(int32_t bytesPerSecond) {
    info_.di_ReadSpeed = bytesPerSecond;
    // Whole multiples are passed on: 705600 gives 4, and a value below 176400 gives 0. The record
    // keeps the requested value even when no disc opens.
    if (plat::CdDisc* d = Disc()) plat::CdSetSpeed(d, bytesPerSecond / 176400);
}
