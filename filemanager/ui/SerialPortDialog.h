#pragma once
// The serial-port dialog of the serial link: the ports the manager holds open, and for the
// chosen one the line settings the system can set (baud rate, data bits, parity, stop bits).
// OK takes the chosen port and applies every port's settings (flow control none); OK and
// Cancel both close every port but the selected one. thread: ui.
#include <cstdint>
#include <functional>

#include "filemanager/SerialLink.h"
#include "platform/ui/Types.h"

namespace fmui {

constexpr int32_t kSerialPortDialogId = 75;
constexpr int32_t kSerialPortId = 71, kSerialBaudId = 72, kSerialDataBitsId = 73, kSerialParityId = 74,
                  kSerialStopBitsId = 78, kSerialSettingsId = 79, kSerialPasswordsId = 76;

// `selected`: the serial link's port number in (-1 none) and, on OK, the chosen one out.
// `passwords` runs for the Passwords... button (the link access dialog). IDOK or IDCANCEL.
int RunSerialPortDialog(HWND owner, fm::xSerialManager* manager, int32_t* selected, std::function<void(HWND)> passwords);

} // namespace fmui
