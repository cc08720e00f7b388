#pragma once
// The files of the import command: the import options of the settings word "Flags5", the
// order the chosen files load in, and the play lists (".m3u") that stand for their files.
// thread: ui; not real-time safe. Play lists are only read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bits of [Factors] "Flags5".
enum : uint32_t {
    kImportAlphabetical = 0x08,   // the chosen files in alphabetical order
    kImportOwnTracks = 0x10,      // each chosen file to its own track
    kImportNoPreview = 0x20,      // no preview in the import dialog
    kImportSyncPositions = 0x40,  // objects at the wave files' time stamps
    kImportGroup = 0x80,          // the loaded objects grouped
    kImportKeepPreviewAsio = 0x20000000,  // the preview stays on while the ASIO driver is used
};
// The bits the options dialog sets; the others stay as they are.
constexpr uint32_t kImportOptionMask = kImportAlphabetical | kImportOwnTracks | kImportNoPreview |
                                       kImportSyncPositions | kImportGroup | kImportKeepPreviewAsio;

// The chosen paths in loading order: alphabetical (ignoring case; equal names keep the
// dialog's order) or as they came.
std::vector<std::string> OrderImportPaths(const std::vector<std::string>& chosen, bool alphabetical);

// One line of a play list that names something.
struct PlaylistEntry {
    enum Kind : int32_t { kFile, kUrl, kPlaylist, kTooLong };
    Kind pe_Kind;
    std::string pe_Path;  // kFile: absolute; otherwise the line as it stands
};
// Lines end in LF, CR LF or CR; the last may have no end. Lines starting with "#EXT" (any
// case) and empty lines name nothing. A relative path is taken from the play list's folder.
// Addresses ("scheme://..."), play lists inside play lists and lines longer than a path may
// be are listed with their kinds, so the caller can say why they are not loaded.
std::vector<PlaylistEntry> ParsePlaylist(const char* data, size_t size, const std::string& listPath);
// The file read and parsed; false when it cannot be read (or is larger than 16 MB).
bool ReadPlaylistFile(const std::string& listPath, std::vector<PlaylistEntry>* entries);
