#pragma once
// The CD drives of CD import: the drive map (drive records kept in "CDImport.cfg" of the
// configuration folder, optical drives and CUE/BIN images alike), the table of drive kinds, and
// the drive object that reads a disc's table, texts, ISRC and catalogue number.
// thread: ui (the drive object also on the extraction worker while a copy runs, then only
// there). Not real-time safe. Failures: 0, empty texts, or Lasterror() non-zero.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat { struct CdDisc; }

constexpr int32_t kCdFrameBytes = 2352, kCdFrameSamples = 588, kCdSectorsPerSecond = 75;
constexpr int32_t kCdMaxTracks = 99, kCdMaxDrives = 26, kCdAliasTypes = 22;
constexpr int32_t kCdImageAliasType = 1;  // "Disc image (CUE/BIN)"

// Copy modes.
enum : int32_t { kCopyNormal = 0, kCopySectorSync = 1, kCopyBurst = 2 };

// Error codes of the drive object and the copy engine.
enum : int32_t {
    kDacUnknownDrive = 1, kDacNotReady = 2, kDacReadError = 11, kDacNoCd = 14,
    kDacDriveNotFound = 256, kDacNoMemory = 257, kDacNoAudio = 258, kDacAborted = 260,
    kDacWriteError = 512,
};

struct TDriveInfo {
    int32_t di_ScsiId = 0;
    int32_t di_Lun = 0;
    int32_t di_HostAdapter = 0;
    int32_t di_AliasType = 0;        // 0..21 (CMapInfo::GetTypName)
    int32_t di_SectorsPerRead = 27;  // 3..999; 0 means 27
    int32_t di_SyncSectors = 1;      // 1..9
    int32_t di_CopyMode = kCopyNormal;
    int32_t di_Enhanced = 0;         // only with kCopySectorSync
    int32_t di_Extended = 0;         // only with kCopySectorSync
    int32_t di_ReadSpeed = 0;        // bytes per second, 0 the drive's default
    int32_t di_TextFlag = 1;         // 0: no disc texts shown
    char di_Vendor[9] = "";
    char di_Name[17] = "";
    char di_Address[1024] = "";      // a device path or an image's cue sheet
};

struct TTrackList {
    int32_t tl_Track = 0;   // in
    int32_t tl_Start = 0;   // sectors
    int32_t tl_Length = 0;  // sectors
    int32_t tl_PreEmphasis = 0;
    int32_t tl_Data = 0;
    int32_t tl_Copy = 0;    // copy protected
    char tl_Title[256] = "";
    char tl_Artist[256] = "";
};

class CMapInfo {
public:
    // The display name of a drive kind 0..21; "" for others.
    static const char* GetTypName(int32_t type);
};

class CMapDrive {
public:
    // scan: look for the optical drives at once.
    explicit CMapDrive(int32_t scan);
    int32_t GetMaxDrives() const { return int32_t(drives_.size()); }
    int32_t GetMaxHostAdapters() const { return 1; }
    // Null when there is none at the index.
    TDriveInfo* GetInfo(int32_t index);
    int32_t SetInfo(int32_t index, const TDriveInfo& info);
    // 0 when the map is full.
    int32_t AppendInfo(const TDriveInfo& info);
    int32_t DeleteInfo(int32_t index);
    // The optical drives scanned again; image entries stay.
    void Reset();
    // The map file: non-zero on success. A file of another form, or with a bad line, loads
    // nothing (the map stays as it was).
    int32_t Read(const char* path);
    int32_t Store(const char* path) const;

private:
    std::vector<TDriveInfo> drives_;
};

// The drive map file's path: "CDImport.cfg" in the configuration folder.
std::string CdDriveMapPath();
// A drive record of an image (its cue sheet).
TDriveInfo MakeImageDriveInfo(const char* cuePath);

struct CdDriveState { int32_t ds_DiscPresent = 0; };
struct CdCapabilities { int32_t cc_Isrc = 0; int32_t cc_Catalog = 0; };
struct CdPlayState { int32_t ps_Paused = 0; int32_t ps_Playing = 0; };

// The drive object: opens its disc when first asked, again after ReadDisc.
class CBaseCD {
public:
    explicit CBaseCD(const TDriveInfo& info);
    virtual ~CBaseCD();
    CBaseCD(const CBaseCD&) = delete;
    CBaseCD& operator=(const CBaseCD&) = delete;

    // The last failure's code, cleared by reading it.
    int32_t Lasterror();
    int32_t ReadMaxTracks();
    int32_t ReadTrackInfo(TTrackList* track);
    std::string GetCDName();
    std::string GetCDArtist();
    std::string GetCategory();
    CdDriveState GetDriveState();
    CdCapabilities GetCapabilities();
    // Non-zero when the disc changed since the last call (an image: its cue sheet changed).
    int32_t MediaChanged();
    int32_t ReadCatalogNumber(char* buffer32);
    int32_t ReadIsrc(int32_t track, char* buffer16);
    void SetDriveFlag(int32_t) {}
    void ReadDisc();
    void ApplyDriveInfo(const TDriveInfo& info) { info_ = info; }
    const TDriveInfo& Info() const { return info_; }
    void InitSpeeds();
    void ReadSpeeds();
    uint8_t GetSpeedCount() const { return uint8_t(speeds_.size()); }
    int32_t GetSpeed(int32_t index) const;
    void SetSpeed(int32_t bytesPerSecond);
    // The open disc, null when none opens (Lasterror set).
    plat::CdDisc* Disc();
    // Plays sectors through the play device's file unit, read digitally (drives and images
    // alike); 0 with Lasterror set when it cannot start.
    int32_t PlayAudio(int32_t start, int32_t sectors);
    void StopAudio();
    // Pause stops the unit and keeps the place; Resume plays on from it.
    void PauseAudio();
    void ResumeAudio();
    CdPlayState GetPlayState();

private:
    std::string Signature() const;
    TDriveInfo info_;
    plat::CdDisc* disc_ = nullptr;
    int32_t error_ = 0;
    std::string signature_;
    std::vector<int32_t> speeds_;

public:
    struct Play;

private:
    std::shared_ptr<Play> play_;
};

class CSCSICD : public CBaseCD {
public:
    using CBaseCD::CBaseCD;
};
