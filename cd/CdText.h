#pragma once
// CD-TEXT of a project: the disc record (pi_CdData, 1544 bytes: the track layout below, then
// the disc id and the supplementary genre) and each CD track marker's record (ple_CdText, 1288
// bytes), and the ".cdt" text files that carry them. The disc title is the disc record's
// title field; a marker's name is its track title.
// thread: ui. Not real-time safe.
#include <cstdint>
#include <string>

struct ProjektInfo;
struct PlayListEntry;

// Field offsets and sizes of the records.
enum : int32_t {
    kCdtTrackNumber = 0,
    kCdtTitle = 4,
    kCdtPerformer = 132,
    kCdtSongWriter = 260,
    kCdtComposer = 388,
    kCdtArranger = 516,
    kCdtMessage = 644,
    kCdtClosed = 1156,
    kCdtCode = 1220,
    kCdtGenre = 1284,
    kCdtDiscId = 1288,
    kCdtSuppGenre = 1416,
    kCdtTrackRecordBytes = 1288,
    kCdtDiscRecordBytes = 1544,
};
constexpr int32_t kCdtTextField = 128, kCdtMessageField = 512, kCdtShortField = 64;

// pi_Flags: the project has CD-TEXT (also the "Burn with CD Text" choice).
constexpr uint32_t kPfCdText = 0x400000;

// Record access; the Ensure forms allocate a zeroed record when there is none (null out of memory).
uint8_t* EnsureDiscCdText(ProjektInfo* pi);
uint8_t* EnsureTrackCdText(PlayListEntry* marker);
// A text field of a record ("" for a null record), and storing one cut to its field.
std::string CdTextField(const uint8_t* record, int32_t offset);
void SetCdTextField(uint8_t* record, int32_t offset, const char* text);
int32_t CdTextFieldSize(int32_t offset);
// The disc title: the disc record's title ("" without a record).
std::string CdDiscTitle(const ProjektInfo* pi);
// The rest of the disc options ("CD Disc Options...") lives in the same record, so the project
// files carry it in their disc chunk: the UPC/EAN code (the catalogue number of the TOC) is the
// record's code field, the first CD track number its first word (0, or anything outside 1..99,
// reads as 1; 1 is stored as 0, so a record of an older file is written back as it was read).
std::string CdCatalog(const ProjektInfo* pi);
int32_t FirstCdTrackNumber(const ProjektInfo* pi);
// Title (127 characters), code (13) and first track number (outside 1..99: 1) into the disc
// record, made when missing. 0 out of memory.
int32_t SetCdDiscOptions(ProjektInfo* pi, const char* title, const char* catalog, int32_t firstTrack);
// The genre code of the table (0..28), else 0.
int32_t ValidCdTextGenre(int32_t code);

// The CD track marker with track number t, or the n-th (from 1) in list order.
PlayListEntry* FindCdTrackByNumber(ProjektInfo* pi, int32_t t);
PlayListEntry* NthCdTrackMarker(ProjektInfo* pi, int32_t n);

// Reads a ".cdt" file over the project's items: missing keys leave fields empty, the disc title
// and marker names are taken only where empty. 0 when the file does not exist or is not
// readable (nothing changed), 1 else.
int32_t LoadCdtFile(ProjektInfo* pi, const char* path);
// Writes the file whole (sections "Track0".."Track<n>"), replacing an existing one; every CD
// track marker gets a record. 0 when it could not be written.
int32_t SaveCdtFile(ProjektInfo* pi, const char* path);
// Copies performer, song writer, composer, arranger, message and closed information of the
// record of page (0 disc, t track) into every track record (made where missing). The count.
int32_t CopyCdTextToAllTracks(ProjektInfo* pi, int32_t page);
// 1 when some track record belongs to another track than page (the copy would overwrite it).
int32_t OtherTrackHasCdText(ProjektInfo* pi, int32_t page);

struct CdTextPackBuffer;
// The lead-in CD-TEXT of the project's CD tracks (the n-th track marker is track n): the disc
// title (one blank when empty) and the disc record's items, each track's marker name and title
// addition and its record's items. When the text is too long the user is asked whether to go
// on without it: 0 Cancel; 1 else (out->pb_Count 0 when going on without). No project: 1, no packs.
int32_t BuildCdTextPacks(ProjektInfo* pi, CdTextPackBuffer* out);
