/*
 * Keeps a list of opened serial ports, lends them out as data channels and turns line settings
 * into dialog texts and back. Scan opens the devices and gives out the numbers; Acquire and
 * Release then find a port by number and flip its in-use mark. A line-setting setter changes one
 * field in a copy of settings_ and hands the copy to Change, which drives the device. Manager
 * methods that touch ports_ take lock_ first, and as it is not recursive they must not call one
 * another while holding it; Find runs with it already held.
 */
#include "filemanager/SerialLink.h"

#include <cstdlib>
#include <cstring>

namespace fm {
namespace {

constexpr const char* kBauds[] = {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
                                  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
constexpr const char* kDataBits[] = {"5", "6", "7", "8"};
// The index is the code kept in settings_.parity, so the order here is fixed.
constexpr const char* kParities[] = {"No", "Odd", "Even", "Mark", "Space"};
// The index is the code kept in settings_.stopBits. "1.5" holds slot 1 so that code 2 still reads
// "2", although ListStopBits and SetStopBits pass it over.
constexpr const char* kStopBits[] = {"1", "1.5", "2"};

bool Is(const xString& text, const char* word) { return std::strcmp(text.Text(), word) == 0; }

// The number a text of digits only spells; false for anything else.
bool DecimalText(const xString& text, uint32_t* value) {
    const char* s = text.Text();
    // Nine digits at most, because 999999999 still fits uint32_t and a ten-digit text might not.
    // The empty text needs its own test: strspn and strlen would both give 0 and agree.
    if (!*s || std::strspn(s, "0123456789") != std::strlen(s) || std::strlen(s) > 9) return false;
    *value = uint32_t(std::strtoul(s, nullptr, 10));
    return true;
}

void Add(TObjectArray<xString>* list, const char* text) { list->AddCopies(xString(text), 1); }

} // namespace

uint64_t xSerialPort::WriteTimeoutMs(uint32_t count, uint32_t baud) {
    // Multiplied in 64 bits, since 30000 times a count above 143165 no longer fits 32. 4096 bytes
    // at 9600 baud give 122880000 / 9600 = 12800 ms; 100 bytes give 312 ms and are raised to 5000.
    // Baud 0 skips the division and ends at 5000 as well.
    const uint64_t ms = baud ? uint64_t(count) * 30000 / baud : 0;
    return ms < 5000 ? 5000 : ms;
}

bool xSerialPort::Open(const xString& name) {
    name_ = name;
    plat::SerialSettings found;
    if (!device_.Open(name.Text(), &found)) return false;
    // Replaced only once the device is open, so a failed Open leaves the earlier settings_ in
    // place, though name_ has changed already.
    settings_ = found;
    return ApplySettings();
}

bool xSerialPort::ApplySettings() { return device_.Apply(settings_); }

bool xSerialPort::Write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    return device_.Write(bytes, count, WriteTimeoutMs(count, settings_.baud), written) && *written == count;
}

bool xSerialPort::Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) {
    *read = 0;
    // Nothing waiting is a success with *read 0; a negative count is a failure. Asking for no more
    // than is waiting avoids a wait for bytes still to come: with 300 waiting and room for 256,
    // 256 are read and 44 stay for the next call.
    const int waiting = device_.Waiting();
    if (waiting < 0) return false;
    if (waiting == 0) return true;
    const uint32_t want = std::min(uint32_t(waiting), capacity);
    return device_.Read(buffer, want, read) && *read == want;
}

void xSerialPort::ListBaudRates(TObjectArray<xString>* list) {
    for (const char* b : kBauds)
        if (plat::SerialBaudSupported(uint32_t(std::atoi(b)))) Add(list, b);
}
void xSerialPort::ListDataBits(TObjectArray<xString>* list) {
    for (const char* d : kDataBits) Add(list, d);
}
void xSerialPort::ListParities(TObjectArray<xString>* list) {
    for (const char* p : kParities) Add(list, p);
}
void xSerialPort::ListStopBits(TObjectArray<xString>* list) {
    Add(list, kStopBits[0]);
    Add(list, kStopBits[2]);
}

xString xSerialPort::BaudRate() const {
    xString s;
    s.Format("%u", settings_.baud);
    return s;
}
xString xSerialPort::DataBits() const {
    xString s;
    s.Format("%u", unsigned(settings_.dataBits));
    return s;
}
xString xSerialPort::Parity() const { return xString(settings_.parity < 5 ? kParities[settings_.parity] : ""); }
xString xSerialPort::StopBits() const { return xString(settings_.stopBits < 3 ? kStopBits[settings_.stopBits] : ""); }
xString xSerialPort::FlowControl() const {
    // The bit of value 2 is tested first, so a flow value holding both 2 and 4 reads "Xon / Xoff".
    return xString((settings_.flow & 2) ? "Xon / Xoff" : (settings_.flow & 4) ? "Hardware" : "None");
}

void xSerialPort::Change(const plat::SerialSettings& next) {
    // Choosing the value already set leaves the device alone.
    if (std::memcmp(&next, &settings_, sizeof next) == 0) return;
    settings_ = next;
    ApplySettings();
}

void xSerialPort::SetBaudRate(const xString& text) {
    uint32_t baud = 0;
    if (!DecimalText(text, &baud) || !plat::SerialBaudSupported(baud)) return;
    bool listed = false;
    // The text itself must be in the table, not just its number: "09600" spells 9600 but matches
    // no entry and is refused.
    for (const char* b : kBauds) listed = listed || Is(text, b);
    if (!listed) return;
    plat::SerialSettings next = settings_;
    next.baud = baud;
    Change(next);
}

void xSerialPort::SetDataBits(const xString& text) {
    for (const char* d : kDataBits)
        if (Is(text, d)) {
            plat::SerialSettings next = settings_;
            next.dataBits = uint8_t(std::atoi(d));
            Change(next);
        }
}

void xSerialPort::SetParity(const xString& text) {
    for (uint8_t code = 0; code < 5; ++code)
        if (Is(text, kParities[code])) {
            plat::SerialSettings next = settings_;
            next.parity = code;
            Change(next);
        }
}

void xSerialPort::SetStopBits(const xString& text) {
    for (uint8_t code : {uint8_t(0), uint8_t(2)})
        if (Is(text, kStopBits[code])) {
            plat::SerialSettings next = settings_;
            next.stopBits = code;
            Change(next);
        }
}

void xSerialPort::SetFlowControl(const xString& text) {
    plat::SerialSettings next = settings_;
    // A text other than these two gives 1, which FlowControl shows as "None".
    next.flow = Is(text, "Xon / Xoff") ? 2 : Is(text, "Hardware") ? 4 : 1;
    Change(next);
}

void xSerialPort::SetInQueue(const xString& text) {
    uint32_t n = 0;
    if (DecimalText(text, &n)) inQueue_ = n;
}

void xSerialPort::SetOutQueue(const xString& text) {
    uint32_t n = 0;
    if (DecimalText(text, &n)) outQueue_ = n;
}

xSerialManager::xSerialManager(std::vector<std::string> extraPaths) : extraPaths_(std::move(extraPaths)) {
    Scan(false);
}

xSerialManager::~xSerialManager() = default;

void xSerialManager::Scan(bool keep) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!keep) ports_.clear();
    uint32_t next = 1;
    // New numbers start past the highest one still listed: with ports 1 and 3 kept, the next is 4.
    // An empty list starts at 1.
    for (const auto& p : ports_) next = std::max(next, p->Number() + 1);
    for (const std::string& path : plat::SerialDevicePaths(extraPaths_)) {
        bool listed = false;
        for (const auto& p : ports_) listed = listed || Is(p->Name(), path.c_str());
        if (listed) continue;
        auto port = std::make_unique<xSerialPort>();
        if (!port->Open(xString(path.c_str()))) continue;
        // The number is taken after Open succeeded, so a device that cannot be opened leaves no
        // gap.
        port->SetNumber(next++);
        ports_.push_back(std::move(port));
    }
}

xSerialPort* xSerialManager::Find(uint32_t number) {
    for (const auto& p : ports_)
        if (number != 0 && p->Number() == number) return p.get();
    return nullptr;
}

xDataChannel* xSerialManager::Acquire(uint32_t number) {
    std::lock_guard<std::mutex> hold(lock_);
    xSerialPort* port = Find(number);
    if (!port || port->InUse()) return nullptr;
    port->SetInUse(true);
    return port;
}

bool xSerialManager::Release(uint32_t number) {
    std::lock_guard<std::mutex> hold(lock_);
    xSerialPort* port = Find(number);
    if (!port) return false;
    port->SetInUse(false);
    return true;
}

uint32_t xSerialManager::PortNumber(const xString& name) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& p : ports_)
        if (p->Name().Equals(name)) return p->Number();
    return 0;
}

void xSerialManager::ListPorts(TObjectArray<xString>* list) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& p : ports_) list->AddCopies(p->Name(), 1);
}

bool xSerialManager::RemovePort(const xString& name) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = ports_.begin(); it != ports_.end(); ++it)
        if ((*it)->Name().Equals(name)) {
            // Destroys the port whatever its in-use mark says, so a pointer got from Acquire must
            // no longer be used by then.
            ports_.erase(it);
            return true;
        }
    return false;
}

} // namespace fm
