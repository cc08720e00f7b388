#pragma once
// The companion files of a Windows Media export: the ".wvx" playlist (ASX 3.0) in its local form
// (the file on disk) and its web form (a web address), and the three HTML pages that embed the web
// player beside an empty slide frame. All texts go through the markup writer's escaping.
// Thread: any. Not real-time safe. Failures are returned, never shown.
#include <cstdint>
#include <string>

// Texts of the playlist; an empty text is not set.
struct WindowsMediaBannerInfo {
    std::string bannerAbstract, bannerLink, bannerUrl, playlistAbstract, authorShown, copyrightShown, logo,
        mediaBaseUrl, moreInfoLink, playlistTitle;
};

struct WindowsMediaOptions {
    int32_t scripting = 1;
    int32_t localPlaylist = 0;
    int32_t webPlaylist = 1;
    int32_t slideshowPages = 0;
    int32_t activeProfile = 0;
};

struct WindowsMediaWebPageOptions {
    std::string pageTitle, pageFileName;
    int32_t showControls = 1, showPositionControls = 1, showAudioControls = 1, showTracker = 1, showDisplay = 1,
            showStatusBar = 1, showGotoBar = 1, showCaptioning = 1, allowDisplaySizeChange = 0, contextMenu = 0,
            clickToPlay = 0, autoStart = 1, autoRewind = 1, animationAtStart = 1, transparentAtStart = 0;
};

// "<name>_local.wvx" beside the output, or "<name>.wvx" for the web form; empty without a path.
std::string WindowsMediaPlaylistPath(const std::string& outputPath, bool webForm);

// Writes the playlist. The web form only when the web playlist option is on (else 0, nothing
// written). E_FAIL only without an output path; a file that cannot be created is left unwritten
// and still answers 0.
int32_t WriteWindowsMediaPlaylist(const std::string& outputPath, const WindowsMediaBannerInfo& banner,
                                  const WindowsMediaOptions& options, bool webForm);

// Where the frameset page goes: the page file name with the extension ".htm", in the output's
// folder when the name has none; empty without a page file name.
std::string WindowsMediaFramesetPath(const std::string& outputPath, const std::string& pageFileName);
// The frameset page, "slide.htm" and "mp.htm" beside it, when the slideshow pages are on and a
// page file name is set; a page that cannot be created is missing.
void WriteWindowsMediaPages(const std::string& outputPath, const WindowsMediaOptions& options,
                            const WindowsMediaWebPageOptions& page);
