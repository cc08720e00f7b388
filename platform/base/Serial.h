#pragma once
// Serial devices over termios: opened exclusively, raw, non-blocking; reads take what has
// arrived, writes wait at most a given time. Only settings Linux has are offered (no 14400,
// 56000, 128000 or 256000 baud, no 16 data bits, no 1.5 stop bits; queue sizes are the
// driver's own). thread: any, one reader and one writer at a time; not real-time safe;
// failures return false.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct SerialSettings {
    uint32_t baud = 9600;
    uint8_t dataBits = 8;
    uint8_t parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 0; // 0 one, 2 two
    uint8_t flow = 1;     // 1 none, 2 Xon/Xoff, 4 hardware (RTS/CTS)
};

// The terminal devices that may be serial ports (/dev/ttyS*, ttyUSB*, ttyACM*) in natural
// order, then `extra` (paths a setting names), each once.
std::vector<std::string> SerialDevicePaths(const std::vector<std::string>& extra);

// True when termios can set this rate.
bool SerialBaudSupported(uint32_t baud);

class SerialDevice {
public:
    SerialDevice() = default;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;
    ~SerialDevice() { Close(); }

    // An existing terminal, for us alone; switched to raw mode with DTR and RTS on, both
    // directions flushed. `found` receives the line settings the device had.
    bool Open(const std::string& path, SerialSettings* found);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Polls readable when bytes wait; -1 while closed. Reads still go through Read.
    int Fd() const { return fd_; }
    bool Apply(const SerialSettings& settings);
    // 8 data bits, no parity, one stop bit at any rate the driver takes (31,250 for MIDI).
    bool ApplyRawRate(uint32_t baud);
    // Bytes received and not yet read; -1 on failure.
    int Waiting() const;
    // The device hung up (unplugged, or the far end of a pseudo-terminal closed): nothing
    // will come or go again until it is opened anew.
    bool HungUp() const;
    // Reads up to `capacity` bytes without waiting; false on failure.
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read);
    // Writes all bytes within `timeoutMs`; on a time-out the rest is dropped from the
    // transmit queue. True when every byte was written.
    bool Write(const uint8_t* bytes, uint32_t count, uint64_t timeoutMs, uint32_t* written);
    void PurgeAll();
    void PurgeTx();

private:
    int fd_ = -1;
};

} // namespace plat
