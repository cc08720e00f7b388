#pragma once
// "FTP Download...": a modeless window that logs in to an FTP server, shows its folders and
// files as a tree and downloads the chosen file into the program's FTP folder, which the
// program then opens. Connecting and downloading run on a worker; the window takes the
// worker's progress and end from posted messages. thread: ui.
#include <cstdint>
#include <string>

#include "platform/ui/Types.h"

constexpr int32_t kFtpDialogId = 102;
constexpr int32_t kFtpAddressId = 1000, kFtpTreeId = 1001, kFtpConnectId = 1002, kFtpDisconnectId = 1003;
constexpr int32_t kFtpUserId = 1007, kFtpPasswordId = 1008, kFtpDownloadId = 679, kFtpStopId = 682;

// Command 33743: opens the window, or brings the open one to the front.
void OpenFtpDownloadWindow();
// The open window, null when none.
HWND FtpDownloadWindowHandle();
// Waits until the window's running connect or download has ended (the worker joined); its end
// is taken at the next message pump. For tests and for closing.
void FtpDownloadWaitForWork();
// The local file name for a remote name: the name itself when it is a plain file name; blanks
// for '/', '\\' and control characters; "_" in front of a leading '.'; empty when nothing is left.
std::string FtpLocalFileName(const std::string& remoteName);
