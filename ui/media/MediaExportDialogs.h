#pragma once
// "Windows Media Export Settings" and "Real Media Export Settings": the two streaming
// exporters' dialogs. Window tier, ui thread only.
#include <cstdint>

struct WindowsMediaDialogData;
struct RealMediaDialogData;

constexpr int32_t kWindowsMediaDialogId = 825;
constexpr int32_t kWmProfileListId = 112, kWmTitleId = 806, kWmAuthorId = 469, kWmDescriptionId = 101,
                  kWmCopyrightId = 313, kWmWebPlaylistId = 830, kWmLocalPlaylistId = 829, kWmMarkersId = 822,
                  kWmSlideshowId = 839, kWmConfigureId = 804, kWmPlaylistConfigId = 828, kWmPageConfigId = 862;

// "WVX Config..." and "HTML Config...": the playlist's texts and the web pages' options.
constexpr int32_t kWvxConfigDialogId = 828;
constexpr int32_t kWvxAuthorId = 1001, kWvxCopyrightId = 1002, kWvxLogoId = 1003, kWvxMediaUrlId = 1004,
                  kWvxBannerUrlId = 1005, kWvxBannerLinkId = 1006, kWvxBannerAbstractId = 1007;
constexpr int32_t kHtmlConfigDialogId = 862;
constexpr int32_t kHtmlTitleId = 1001, kHtmlFileId = 1002, kHtmlControlsId = 1010, kHtmlPositionId = 1011,
                  kHtmlAudioControlsId = 1012, kHtmlTrackerId = 1013, kHtmlDisplayId = 1014, kHtmlStatusBarId = 1015,
                  kHtmlDisplayChangeId = 1016, kHtmlContextMenuId = 1017, kHtmlClickToPlayId = 1018,
                  kHtmlAutoStartId = 1019, kHtmlAutoRewindId = 1020, kHtmlAnimationId = 1021, kHtmlTransparentId = 1022;

constexpr int32_t kRealMediaDialogId = 399;
constexpr int32_t kRmAudioContentId = 391, kRmVideoFormatId = 392, kRmTitleId = 470, kRmCopyrightId = 254,
                  kRmAuthorId = 469, kRmDescriptionId = 864, kRmGeneratorId = 865, kRmKeywordsId = 863,
                  kRmIndexableId = 874, kRmJanusId = 875, kRmMarkersId = 876, kRmTwoPassId = 877,
                  kRmMultirateId = 881, kRmAudienceSetupId = 878, kRmRegisterId = 882;
// The nine audience checks by audience bit.
constexpr int32_t kRmAudienceIds[9] = {393, 394, 395, 396, 397, 398, 866, 867, 868};

// 1 for OK (the settings file updated), 0 for Cancel.
int32_t RunWindowsMediaDialog(WindowsMediaDialogData* data);
int32_t RunRealMediaDialog(RealMediaDialogData* data);
