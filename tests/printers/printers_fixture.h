// A fresh described system per test, written with the sample driver's demo-root writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devmode.h"
#include "platform/spooler.h"
#include "platform/wow64.h"
#include "sendora/printers/printer_names.h"
#include "testsupport/temp_system_root.h"
#include "tools/sample-driver/demo_root.h"

namespace printers_test {

using sampledriver::DemoDriver;
using sampledriver::DemoQueue;
using sampledriver::DemoSystem;

class PrintersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetWow64ForTesting(false);
        sendora::SetApplicationRegistryKey(sendora::kBuiltInCompanyName);
    }
    void TearDown() override {
        platform::SetWow64ForTesting(false);
        sendora::SetApplicationRegistryKey(sendora::kBuiltInCompanyName);
    }

    void Write(const DemoSystem& system) {
        std::string error;
        ASSERT_TRUE(sampledriver::WriteDemoRoot(m_root.Root(), system, error)) << error;
    }

    // The queue's stored default DEVMODE, read back through the spooler.
    std::vector<std::uint8_t> StoredDevMode(const std::string& queue) {
        platform::Spooler& spooler = platform::DefaultSpooler();
        platform::PrinterHandle handle;
        platform::PrinterInfo record;
        EXPECT_EQ(spooler.OpenPrinter(queue, handle), platform::SpoolerResult::Ok);
        EXPECT_EQ(spooler.GetPrinter(handle, 2, record), platform::SpoolerResult::Ok);
        return record.devMode;
    }

    testsupport::TempSystemRoot m_root;
};

// A 16-byte private DEVMODE part with the special-tape mode word (offset 8) set to `mode`.
inline std::string PrivateWithTapeMode(std::uint16_t mode) {
    std::string hex(32, '0');
    const char digits[] = "0123456789abcdef";
    // Little-endian word at byte 8.
    hex[16] = digits[(mode >> 4) & 0xF];
    hex[17] = digits[mode & 0xF];
    hex[18] = digits[(mode >> 12) & 0xF];
    hex[19] = digits[(mode >> 8) & 0xF];
    return hex;
}

inline std::uint16_t PrivateWord(const std::vector<std::uint8_t>& devMode, std::size_t offset) {
    std::uint16_t value = 0xFFFF;
    platform::ReadPrivateWord(devMode, offset, value);
    return value;
}

inline platform::DevMode PublicPart(const std::vector<std::uint8_t>& devMode) {
    platform::DevMode dm = platform::EmptyDevMode();
    EXPECT_TRUE(platform::ReadDevMode(devMode, dm));
    return dm;
}

// A driver registered with the special-tape double (plain kind, flags with bit 18).
inline DemoDriver SpecialTapeDriver(std::string name, std::uint32_t productId) {
    DemoDriver d = sampledriver::RegisteredDriver(std::move(name), productId);
    d.registration->infoDll = sampledriver::kSpecialTapeLibrary;
    return d;
}

}  // namespace printers_test
