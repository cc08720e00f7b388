/*
 * Runs the serial port and its manager against pseudo-terminals, so no hardware is needed: the
 * code under test opens the slave by its path while the test reads and writes the master. The
 * tests follow ports through listing, lending and removal, send raw bytes both ways, and check
 * which setting texts are taken. The write time-out is computed without a port.
 */
#include "filemanager/SerialLink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/WaitUntil.h"

namespace {

using fm::TObjectArray;
using fm::xDataChannel;
using fm::xSerialManager;
using fm::xSerialPort;
using fm::xString;

// A pseudo-terminal pair: the slave stands for the serial port, the test talks on the master.
struct Pty {
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        // The slave can be opened only after grantpt and unlockpt. The name is copied into a
        // string at once because ptsname may reuse its buffer, and one test holds two pairs.
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        slave = ptsname(master);
    }
    ~Pty() { close(master); }
    // Gives up after ten seconds of silence or on an error and returns what it has, so a lost byte
    // fails the caller's comparison instead of hanging it.
    std::vector<uint8_t> ReadMaster(size_t n) {
        std::vector<uint8_t> got;
        while (got.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            uint8_t buffer[256];
            const ssize_t r = read(master, buffer, sizeof buffer);
            if (r <= 0) break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }
    int master = -1;
    std::string slave;
};

std::vector<std::string> Texts(const TObjectArray<xString>& list) {
    std::vector<std::string> v;
    for (int i = 0; i < list.Count(); ++i) v.push_back(list.At(i)->Text());
    return v;
}

TEST(SerialLink, ManagerListsLendsAndTakesBackPorts) {
    Pty a, b;
    xSerialManager manager({a.slave, b.slave, "/nonexistent/tty", "/dev/null"});
    TObjectArray<xString> names;
    manager.ListPorts(&names);
    const std::vector<std::string> listed = Texts(names);
    ASSERT_GE(listed.size(), 2u);
    // Neither a missing device nor a file that is no terminal is listed.
    EXPECT_EQ(listed[listed.size() - 2], a.slave);
    EXPECT_EQ(listed.back(), b.slave);
    const uint32_t na = manager.PortNumber(xString(a.slave.c_str()));
    const uint32_t nb = manager.PortNumber(xString(b.slave.c_str()));
    EXPECT_EQ(nb, na + 1);
    // Zero stands for an unknown name, and Acquire refuses it below.
    EXPECT_EQ(manager.PortNumber(xString("COM12")), 0u);

    xDataChannel* channel = manager.Acquire(na);
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel->Describe().Text(), a.slave.c_str());
    EXPECT_EQ(manager.Acquire(na), nullptr) << "lent out";
    EXPECT_TRUE(manager.Release(na));
    EXPECT_EQ(manager.AcquireByName(xString(a.slave.c_str())), channel);
    EXPECT_EQ(manager.Acquire(0), nullptr);
    EXPECT_FALSE(manager.Release(9999));

    // A rescan keeps the listed ports with their numbers; a removed one is gone.
    static_cast<xSerialPort*>(channel)->SetBaudRate(xString("19200"));
    manager.Rescan();
    EXPECT_EQ(manager.PortNumber(xString(a.slave.c_str())), na);
    EXPECT_STREQ(static_cast<xSerialPort*>(channel)->BaudRate().Text(), "19200");
    EXPECT_TRUE(manager.RemovePort(xString(b.slave.c_str())));
    EXPECT_FALSE(manager.RemovePort(xString(b.slave.c_str())));
    EXPECT_EQ(manager.Acquire(nb), nullptr);
}

TEST(SerialLink, BytesTravelBothWays) {
    Pty pty;
    xSerialPort port;
    ASSERT_TRUE(port.Open(xString(pty.slave.c_str())));
    uint8_t buffer[64];
    // Starts at 99 so that the zero below must come from Read.
    uint32_t n = 99;
    EXPECT_TRUE(port.Read(buffer, sizeof buffer, &n)) << "nothing received yet";
    EXPECT_EQ(n, 0u);

    std::vector<uint8_t> frame(3000);
    // As 7 is odd, the low byte runs through all 256 values before it repeats, more than eleven
    // times in 3,000 bytes.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7); // every byte value, raw
    uint32_t written = 0;
    ASSERT_TRUE(port.Write(frame.data(), uint32_t(frame.size()), &written));
    EXPECT_EQ(written, frame.size());
    EXPECT_EQ(pty.ReadMaster(frame.size()), frame);

    // A terminal that is not in raw mode would translate or act on some of these, such as the
    // carriage return.
    const uint8_t reply[] = {2, 6, 0x11, 0x13, 0, '\r', '\n', 0xFF};
    ASSERT_EQ(write(pty.master, reply, sizeof reply), ssize_t(sizeof reply));
    // The line discipline hands the bytes over asynchronously: read until all have come.
    std::vector<uint8_t> got;
    bool readFailed = false, tooMany = false;
    EXPECT_TRUE(kortest::WaitUntil([&] {
        uint32_t k = 0;
        // Returning true ends the wait at once; the flag then fails the test.
        if (!port.Read(buffer, 5, &k)) return readFailed = true;
        tooMany = tooMany || k > 5u;
        // With at most five bytes a call the eight of the reply take two reads or more. The min
        // keeps a wrong count from copying past what was asked for.
        got.insert(got.end(), buffer, buffer + std::min<uint32_t>(k, 5u));
        return got.size() >= sizeof reply;
    }));
    EXPECT_FALSE(readFailed);
    EXPECT_FALSE(tooMany);
    EXPECT_EQ(got, std::vector<uint8_t>(reply, reply + sizeof reply));
}

TEST(SerialLink, SettingsTexts) {
    Pty pty;
    xSerialPort port;
    ASSERT_TRUE(port.Open(xString(pty.slave.c_str())));
    port.SetBaudRate(xString("9600"));
    port.SetDataBits(xString("8"));
    port.SetParity(xString("No"));
    port.SetStopBits(xString("1"));
    struct Row {
        const char* baud;
        const char* expected;
    };
    // The refused texts come first, so each must leave the 9600 set above; 115200 and 110 are the
    // two ends of the listed rates.
    for (Row row : {Row{"75", "9600"}, Row{"7200", "9600"}, Row{"14400", "9600"}, Row{"9600x", "9600"},
                    Row{"115200", "115200"}, Row{"110", "110"}}) {
        port.SetBaudRate(xString(row.baud));
        EXPECT_STREQ(port.BaudRate().Text(), row.expected) << row.baud;
    }
    port.SetDataBits(xString("16"));
    EXPECT_STREQ(port.DataBits().Text(), "8");
    port.SetDataBits(xString("7"));
    EXPECT_STREQ(port.DataBits().Text(), "7");
    port.SetParity(xString("Space"));
    EXPECT_STREQ(port.Parity().Text(), "Space");
    port.SetParity(xString("space"));
    EXPECT_STREQ(port.Parity().Text(), "Space");
    port.SetStopBits(xString("1.5"));
    EXPECT_STREQ(port.StopBits().Text(), "1");
    port.SetStopBits(xString("2"));
    EXPECT_STREQ(port.StopBits().Text(), "2");
    for (const char* flow : {"Xon / Xoff", "Hardware", "None"}) {
        port.SetFlowControl(xString(flow));
        EXPECT_STREQ(port.FlowControl().Text(), flow);
    }
    port.SetFlowControl(xString("anything"));
    EXPECT_STREQ(port.FlowControl().Text(), "None");
    port.SetInQueue(xString("8192"));
    port.SetOutQueue(xString("-1"));
    EXPECT_EQ(port.InQueue(), 8192u);
    EXPECT_EQ(port.OutQueue(), 4096u);

    TObjectArray<xString> bauds, stops;
    xSerialPort::ListBaudRates(&bauds);
    xSerialPort::ListStopBits(&stops);
    EXPECT_EQ(Texts(bauds), (std::vector<std::string>{"110", "300", "600", "1200", "2400", "4800", "9600", "19200",
                                                      "38400", "57600", "115200"}));
    EXPECT_EQ(Texts(stops), (std::vector<std::string>{"1", "2"}));
}

TEST(SerialLink, WriteTimeOutFollowsTheLineRate) {
    struct Row {
        uint32_t count, baud;
        uint64_t ms;
    };
    // The time-out is count times 30,000 over the rate, in whole milliseconds, but at least 5,000:
    // 100 bytes at 110 baud give 27,272, while at 9600 they would give 312 and get the minimum.
    // The last row overflows 32 bits in the product, so it must be formed in 64.
    for (Row row : {Row{100, 110, 27272}, Row{100, 9600, 5000}, Row{0, 9600, 5000},
                    Row{0xFFFFFFFFu, 110, uint64_t(0xFFFFFFFFu) * 30000 / 110}}) {
        EXPECT_EQ(xSerialPort::WriteTimeoutMs(row.count, row.baud), row.ms) << row.count << " at " << row.baud;
    }
}

} // namespace
