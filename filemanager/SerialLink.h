// Serial links: the terminal devices that can be opened (see plat::SerialDevice), numbered 1,
// 2, ... in the order they were found and shown by their path; a port keeps its number and
// settings across rescans. The line settings travel as the texts of the serial-port dialog.
// Thread: any; the manager's lock guards its list and the in-use marks; a lent port is read
// by one thread and written by one other. Failures return false or null.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filemanager/DataChannel.h"
#include "platform/base/Serial.h"

namespace fm {

class xSerialPort : public xDataChannel {
public:
    xSerialPort() = default;
    ~xSerialPort() override = default;

    bool Open(const xString& name);
    bool ApplySettings();
    xString Describe() override { return name_; }
    // All bytes within count x 30000 / baud ms (three times what 10 bits a byte need), at
    // least 5000 ms; a late write is cancelled and fails.
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override;
    int ReadableFd() override { return device_.Fd(); }
    bool HungUp() override { return device_.HungUp(); }
    void PurgeAll() { device_.PurgeAll(); }
    void PurgeTx() { device_.PurgeTx(); }
    static uint64_t WriteTimeoutMs(uint32_t count, uint32_t baud);

    // The texts of the settings this system can set, in the dialog's order.
    static void ListBaudRates(TObjectArray<xString>* list);
    static void ListDataBits(TObjectArray<xString>* list);
    static void ListParities(TObjectArray<xString>* list);
    static void ListStopBits(TObjectArray<xString>* list);

    xString BaudRate() const;
    xString DataBits() const;
    xString Parity() const;
    xString StopBits() const;
    xString FlowControl() const;
    // Texts outside the lists are ignored; a changed value is applied to the device at once.
    void SetBaudRate(const xString& text);
    void SetDataBits(const xString& text);
    void SetParity(const xString& text);
    void SetStopBits(const xString& text);
    void SetFlowControl(const xString& text);
    // Linux has no settable driver queues: the sizes are kept for the dialog only.
    void SetInQueue(const xString& text);
    void SetOutQueue(const xString& text);
    uint32_t InQueue() const { return inQueue_; }
    uint32_t OutQueue() const { return outQueue_; }

    const xString& Name() const { return name_; }
    bool InUse() const { return inUse_; }
    void SetInUse(bool v) { inUse_ = v; }
    uint32_t Number() const { return number_; }
    void SetNumber(uint32_t n) { number_ = n; }
    const plat::SerialSettings& Settings() const { return settings_; }

private:
    void Change(const plat::SerialSettings& next);

    xString name_{""};
    plat::SerialDevice device_;
    plat::SerialSettings settings_;
    uint32_t inQueue_ = 4096;
    uint32_t outQueue_ = 4096;
    uint32_t number_ = 0;
    bool inUse_ = false;
};

class xSerialManager : public xPortManager {
public:
    // `extraPaths`: devices a setting names beside the usual ones (pseudo-terminals, say).
    explicit xSerialManager(std::vector<std::string> extraPaths = {});
    ~xSerialManager() override;

    // Without keep every port is closed and the list built anew; with keep listed ports stay
    // (with their numbers and settings) and new ones are added after them.
    void Scan(bool keep);
    void Rescan() { Scan(true); }
    xDataChannel* Acquire(uint32_t number) override;
    bool Release(uint32_t number) override;
    xDataChannel* AcquireByName(const xString& name) { return Acquire(PortNumber(name)); }
    bool ReleaseByName(const xString& name) { return Release(PortNumber(name)); }
    // The number of the listed port of that name; 0 when none.
    uint32_t PortNumber(const xString& name);
    void ListPorts(TObjectArray<xString>* list);
    bool RemovePort(const xString& name);

private:
    xSerialPort* Find(uint32_t number);

    std::mutex lock_;
    std::vector<std::string> extraPaths_;
    std::vector<std::unique_ptr<xSerialPort>> ports_;
};

} // namespace fm
