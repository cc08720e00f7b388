/*
 * Finds, opens and drives serial ports through termios. Open claims the terminal, reports the line
 * settings it had and switches it to raw mode; Apply or ApplyRawRate then sets the line, and Read
 * and Write move the bytes. The descriptor is non-blocking, so Write does its own waiting with
 * poll. Methods called on a closed device fail or do nothing.
 */
#include "platform/base/Serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {
namespace {

struct Rate {
    uint32_t baud;
    speed_t code;
};
// The table serves both directions: Open turns a termios code into a baud number, Apply a number
// into a code. A rate missing here is refused by Apply.
constexpr Rate kRates[] = {{110, B110},     {300, B300},     {600, B600},     {1200, B1200},
                           {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
                           {38400, B38400}, {57600, B57600}, {115200, B115200}};

uint32_t BaudOf(speed_t code) {
    for (const Rate& r : kRates)
        if (r.code == code) return r.baud;
    return 0;
}

// "ttyS10" after "ttyS9": the prefix, then the number.
bool NaturalLess(const std::string& a, const std::string& b) {
    // A name made of digits alone gives npos + 1, which wraps to 0: an empty prefix.
    const size_t da = a.find_last_not_of("0123456789") + 1, db = b.find_last_not_of("0123456789") + 1;
    if (a.compare(0, da, b, 0, db) != 0) return a < b;
    // With equal prefixes the shorter number is the smaller: "ttyS9" has one digit and "ttyS10"
    // two. At equal length the plain comparison below already orders by value.
    if (a.size() - da != b.size() - db) return a.size() - da < b.size() - db;
    return a < b;
}

} // namespace

bool SerialBaudSupported(uint32_t baud) {
    return std::any_of(std::begin(kRates), std::end(kRates), [&](const Rate& r) { return r.baud == baud; });
}

std::vector<std::string> SerialDevicePaths(const std::vector<std::string>& extra) {
    std::vector<std::string> found;
    if (DIR* dir = opendir("/dev")) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // At least one digit and nothing but digits must follow the prefix: "ttyS0" passes,
            // "ttyS" and "ttyS0x" do not.
            for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"})
                if (name.size() > std::strlen(prefix) && name.compare(0, std::strlen(prefix), prefix) == 0 &&
                    name.find_first_not_of("0123456789", std::strlen(prefix)) == std::string::npos)
                    found.push_back("/dev/" + name);
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end(), NaturalLess);
    // Extra paths keep their given order and are not checked for existence. Searching the growing
    // list also drops repeats among them.
    for (const std::string& path : extra)
        if (!path.empty() && std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
    return found;
}

bool SerialDevice::Open(const std::string& path, SerialSettings* found) {
    Close();
    // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a carrier.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios t{};
    // Not a terminal, or one another program holds: not ours.
    if (!isatty(fd_) || ioctl(fd_, TIOCEXCL) != 0 || tcgetattr(fd_, &t) != 0) {
        Close();
        return false;
    }
    SerialSettings s;
    s.baud = BaudOf(cfgetospeed(&t));
    // A rate outside the table is reported as 9600.
    if (s.baud == 0) s.baud = 9600;
    switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    // CMSPAR turns odd into mark (3) and even into space (4); Apply encodes the same four values
    // back.
    if (t.c_cflag & PARENB)
        s.parity = (t.c_cflag & CMSPAR) ? ((t.c_cflag & PARODD) ? 3 : 4) : ((t.c_cflag & PARODD) ? 1 : 2);
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    // A terminal's default Xon/Xoff would swallow 0x11 and 0x13 of binary frames: only a
    // chosen setting turns it on.
    s.flow = (t.c_cflag & CRTSCTS) ? 4 : 1;
    if (found) *found = s;
    cfmakeraw(&t);
    // CLOCAL ignores the carrier line, so a cable without it still works; CREAD turns the receiver
    // on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~CRTSCTS;
    // With both at 0 a read never waits for a first byte or a timer.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        Close();
        return false;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, TIOCMBIS, &lines); // a pseudo-terminal has no modem lines
    // Drops what arrived under the former settings, so the first Read starts with fresh bytes.
    PurgeAll();
    return true;
}

void SerialDevice::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SetSerialRawRate(int fd, uint32_t baud); // SerialRate.cpp

// Apply sets 8 data bits, no parity and one stop bit, then the second call replaces only the rate.
// In the other order Apply would put the rate back to 9600.
bool SerialDevice::ApplyRawRate(uint32_t baud) {
    SerialSettings s;
    s.baud = 9600;
    return Apply(s) && SetSerialRawRate(fd_, baud);
}

bool SerialDevice::Apply(const SerialSettings& s) {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return false;
    const auto rate = std::find_if(std::begin(kRates), std::end(kRates), [&](const Rate& r) { return r.baud == s.baud; });
    // Everything is checked before the device is touched, so refused settings leave the line as it
    // was.
    if (rate == std::end(kRates) || s.dataBits < 5 || s.dataBits > 8 || s.parity > 4 || (s.stopBits != 0 && s.stopBits != 2))
        return false;
    cfsetispeed(&t, rate->code);
    cfsetospeed(&t, rate->code);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= s.dataBits == 5 ? CS5 : s.dataBits == 6 ? CS6 : s.dataBits == 7 ? CS7 : CS8;
    // Parity 1 sets PARENB and PARODD, 2 PARENB alone, 3 all three flags, 4 PARENB and CMSPAR.
    if (s.parity) t.c_cflag |= PARENB | (s.parity == 1 || s.parity == 3 ? PARODD : 0) | (s.parity >= 3 ? CMSPAR : 0);
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF);
    // Xon/Xoff wins when both bits are set: a flow of 6 acts as 2.
    if (s.flow & 2) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    } else if (s.flow & 4) {
        t.c_cflag |= CRTSCTS;
    }
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

int SerialDevice::Waiting() const {
    int n = 0;
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &n) != 0) return -1;
    return n;
}

bool SerialDevice::HungUp() const {
    if (fd_ < 0) return false;
    // No events are asked for, as poll reports hang-up and errors regardless; the time-out of 0
    // makes it a mere look.
    pollfd p{fd_, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool SerialDevice::Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) {
    *read = 0;
    if (fd_ < 0) return false;
    const ssize_t n = ::read(fd_, buffer, capacity);
    // An empty queue counts as success with *read at 0, whether the driver answers with 0 bytes or
    // EAGAIN.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    *read = uint32_t(n);
    return true;
}

bool SerialDevice::Write(const uint8_t* bytes, uint32_t count, uint64_t timeoutMs, uint32_t* written) {
    *written = 0;
    if (fd_ < 0) return false;
    // One deadline covers all the bytes. It is looked at only when the driver takes nothing, so
    // even a time-out of 0 writes what fits at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (*written < count) {
        const ssize_t n = ::write(fd_, bytes + *written, count - *written);
        if (n > 0) {
            *written += uint32_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // *written counts bytes the driver accepted; some of them may be discarded here before
            // reaching the line.
            PurgeTx();
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        // Waits in slices of at most a second, which also keeps the value within an int. The
        // result is not needed, since the next write shows whether there is room.
        poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
    }
    return true;
}

void SerialDevice::PurgeAll() {
    if (fd_ >= 0) tcflush(fd_, TCIOFLUSH);
}

void SerialDevice::PurgeTx() {
    if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

} // namespace plat
