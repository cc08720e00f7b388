/*
 * Writes the text files that accompany an exported media file: ASX playlists for local or web use,
 * and a small set of HTML pages with a player beside a slide frame. All output goes through
 * MarkupWriter, and all names are derived by splitting the media file's path or the chosen page
 * name. The frameset, player and slide pages refer to one another by fixed file and frame names,
 * so these literals must change together.
 */
#include "media/WindowsMediaPages.h"

#include "media/MarkupWriter.h"
#include "platform/base/PercentEncoding.h"

namespace {

// Turns an empty text into null so that the show header can tell it is absent. The pointer belongs
// to the given string, which must stay alive and unchanged while it is used.
const char* TextOrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// A file name as one path segment of a web address: '#', '?', '%', blanks and the like would
// otherwise change which resource the address names.
std::string UrlSegment(const std::string& name) { return plat::PercentEncoded(name, "!$&'()*+,;=:@"); }

// An empty text writes nothing, not even the label, so no empty element appears.
void ElementWithText(MarkupWriter& w, const char* label, const char* element, const std::string& text) {
    if (text.empty()) return;
    if (label) w.Comment(label, 1);
    w.BeginElement(element);
    w.TextLine(text.c_str());
    w.EndElement();
}

}  // namespace

// The media extension is replaced, and the "_local" suffix lets both forms lie beside each other:
// "show.wma" gives "show.wvx" and "show_local.wvx". No separator is inserted, so the folder part
// has to bring its own.
std::string WindowsMediaPlaylistPath(const std::string& outputPath, bool webForm) {
    if (outputPath.empty()) return std::string();
    const MarkupPathParts p = SplitMarkupPath(outputPath);
    return p.folder + p.name + (webForm ? ".wvx" : "_local.wvx");
}

int32_t WriteWindowsMediaPlaylist(const std::string& outputPath, const WindowsMediaBannerInfo& banner,
                                  const WindowsMediaOptions& options, bool webForm) {
    // Only the web form depends on its option here; whether a local playlist is wanted is decided
    // by the caller.
    if (webForm && !options.webPlaylist) return 0;
    const std::string path = WindowsMediaPlaylistPath(outputPath, webForm);
    if (path.empty()) return kMarkupFail;
    AsxShowInfo show;
    show.author = TextOrNull(banner.authorShown);
    show.title = TextOrNull(banner.playlistTitle);
    show.copyright = TextOrNull(banner.copyrightShown);
    show.abstract = TextOrNull(banner.playlistAbstract);
    MarkupWriter w;
    if (w.OpenAsx(path.c_str(), show) < 0) return 0;
    if (!banner.logo.empty()) {
        const MarkupAttribute a[] = {{"HREF", banner.logo.c_str(), 1}, {"STYLE", "MARK", 1}};
        w.EmptyElement("LOGO", a, 2);
    }
    if (!banner.moreInfoLink.empty()) {
        const MarkupAttribute a[] = {{"HREF", banner.moreInfoLink.c_str(), 1}, {"TARGET", "_blank", 1}};
        w.EmptyElement("MOREINFO", a, 2);
    }
    if (!banner.bannerUrl.empty()) {
        const MarkupAttribute href{"HREF", banner.bannerUrl.c_str(), 1};
        // The banner's own MOREINFO and ABSTRACT are nested inside BANNER, which keeps them apart
        // from the MOREINFO and abstract of the whole show.
        w.BeginElement("BANNER", &href, 1);
        if (!banner.bannerLink.empty()) {
            const MarkupAttribute link{"HREF", banner.bannerLink.c_str(), 1};
            w.EmptyElement("MOREINFO", &link, 1);
        }
        ElementWithText(w, nullptr, "ABSTRACT", banner.bannerAbstract);
        w.EndElement();
    }
    std::string ref;
    if (!webForm) {
        // The local form names the media file by the path it was exported to, so it is neither
        // encoded nor joined to the web base.
        ref = outputPath;
    } else {
        const MarkupPathParts p = SplitMarkupPath(outputPath);
        ref = banner.mediaBaseUrl;
        // The slash is added only to a non-empty base: "clips" and "my show.wma" become
        // "clips/my%20show.wma". With an empty base the bare name stays relative to the playlist,
        // while a leading slash would point to the server's root.
        if (!ref.empty() && ref.back() != '/') ref += '/';
        ref += UrlSegment(p.name + p.extension);
    }
    w.BeginElement("ENTRY");
    const MarkupAttribute r{"HREF", ref.c_str(), 1};
    w.EmptyElement("REF", &r, 1);
    w.EndElement();
    w.CloseAll();
    return 0;
}

namespace {

// Builds the outer page with two frames, whose sources are relative names; they resolve only
// because WriteWindowsMediaPages puts all three pages into one folder.
void WriteFramesetPage(const std::string& path, const WindowsMediaWebPageOptions& page) {
    MarkupWriter w;
    if (w.OpenFile(path.c_str()) < 0) return;
    w.BeginElement("HTML");
    w.BeginElement("HEAD");
    w.BeginElement("TITLE");
    if (!page.pageTitle.empty()) w.TextLine(page.pageTitle.c_str());
    w.EndElement();
    w.EndElement();
    // The player frame gets a fixed width of 340 pixels and the slide frame takes the rest.
    const MarkupAttribute cols{"COLS", "340,*", 1};
    w.BeginElement("FRAMESET", &cols, 1);
    const MarkupAttribute player[] = {{"NAME", "MPLAYER", 1}, {"SRC", "mp.htm", 1}};
    // FRAME has no end tag in HTML: a closing line would be a parse error.
    w.EmptyElement("FRAME", player, 2);
    // The frame's name must equal the DefaultFrame parameter in the player page, or the player
    // would address a frame that does not exist.
    const MarkupAttribute slide[] = {{"NAME", "SLIDE", 1}, {"SRC", "slide.htm", 1}};
    w.EmptyElement("FRAME", slide, 2);
    w.CloseAll();
}

// An empty page, so that the slide frame has a document to load before anything is shown in it.
void WriteSlidePage(const std::string& path) {
    MarkupWriter w;
    if (w.OpenFile(path.c_str()) < 0) return;
    w.BeginElement("HTML");
    w.BeginElement("BODY");
    w.CloseAll();
}

// Embeds the Windows Media Player control as an OBJECT with one PARAM per setting, mostly taken
// from the page options. AutoSize and DefaultFrame are fixed.
void WritePlayerPage(const std::string& path, const std::string& outputPath, const WindowsMediaOptions& options,
                     const WindowsMediaWebPageOptions& page) {
    MarkupWriter w;
    if (w.OpenFile(path.c_str()) < 0) return;
    w.BeginElement("HTML");
    w.BeginElement("BODY");
    const MarkupAttribute object[] = {
        {"ID", "MediaPlayer1", 1},
        {"CLASSID", "CLSID:22D6f312-B0F6-11D0-94AB-0080C74C7E95", 1},
        {"CODEBASE", "http://activex.microsoft.com/activex/controls/mplayer/en/nsmp2inf.cab#Version=6,4,5,715", 1},
        {"STANDBY", "Loading Microsoft Windows Media Player components...", 1},
        {"TYPE", "application/x-oleobject", 1}};
    w.BeginElement("OBJECT", object, 5);
    const MarkupPathParts p = SplitMarkupPath(outputPath);
    // With a web playlist the player opens that, otherwise the media file itself: "show.wvx" or
    // "show.wma". The folder is dropped, so the name is resolved relative to the page. The string
    // must outlive params, which keeps only a pointer to its text.
    const std::string fileName = p.name + (options.webPlaylist ? std::string(".wvx") : p.extension);
    // Any non-zero switch becomes "1". The results are string literals, so their pointers stay
    // valid in the table.
    auto sw = [](int32_t on) { return on ? "1" : "0"; };
    const struct {
        const char* name;
        const char* value;
    } params[] = {{"AllowChangeDisplaySize", sw(page.allowDisplaySizeChange)},
                  {"AnimationAtStart", sw(page.animationAtStart)},
                  {"AutoRewind", sw(page.autoRewind)},
                  {"AutoSize", "1"},
                  {"AutoStart", sw(page.autoStart)},
                  {"ClickToPlay", sw(page.clickToPlay)},
                  {"DefaultFrame", "SLIDE"},
                  {"EnableContextMenu", sw(page.contextMenu)},
                  {"FileName", fileName.c_str()},
                  {"ShowAudioControls", sw(page.showAudioControls)},
                  {"ShowCaptioning", sw(page.showCaptioning)},
                  {"ShowControls", sw(page.showControls)},
                  {"ShowDisplay", sw(page.showDisplay)},
                  {"ShowGotoBar", sw(page.showGotoBar)},
                  {"ShowPositionControls", sw(page.showPositionControls)},
                  {"ShowStatusBar", sw(page.showStatusBar)},
                  {"ShowTracker", sw(page.showTracker)},
                  {"TransparentAtStart", sw(page.transparentAtStart)}};
    for (const auto& param : params) {
        const MarkupAttribute a[] = {{"Name", param.name, 1}, {"VALUE", param.value, 1}};
        w.EmptyElement("PARAM", a, 2);
    }
    w.CloseAll();
}

}  // namespace

// The extension of the page name is replaced by ".htm" and its own folder, if given, is respected:
// "tour.html" for a media file in another folder becomes "tour.htm" beside that media file. An
// empty name gives an empty path.
std::string WindowsMediaFramesetPath(const std::string& outputPath, const std::string& pageFileName) {
    if (pageFileName.empty()) return std::string();
    MarkupPathParts p = SplitMarkupPath(pageFileName);
    // A bare name would land wherever the program happens to run.
    if (p.folder.empty()) p.folder = SplitMarkupPath(outputPath).folder;
    return p.folder + p.name + ".htm";
}

void WriteWindowsMediaPages(const std::string& outputPath, const WindowsMediaOptions& options,
                            const WindowsMediaWebPageOptions& page) {
    if (!options.slideshowPages || page.pageFileName.empty()) return;
    const std::string frameset = WindowsMediaFramesetPath(outputPath, page.pageFileName);
    // The folder comes from the finished frameset path rather than the media path, since the page
    // name may carry a folder of its own and the inner pages must lie beside the frameset.
    const std::string folder = SplitMarkupPath(frameset).folder;
    WriteFramesetPage(frameset, page);
    WriteSlidePage(folder + "slide.htm");
    WritePlayerPage(folder + "mp.htm", outputPath, options, page);
}
