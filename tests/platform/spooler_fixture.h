// A described system shared by the spooler tests: a family queue with a language monitor,
// a hidden queue of an unlisted driver, an offline connection, a queue that refuses to open
// and a queue whose driver refuses DC_FIELDS.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spooler.h"
#include "testsupport/temp_system_root.h"

namespace platform_test {

// The tests check numbers from this text, such as the 620 width, the 16 private bytes and the
// three papers, so a change here must be matched there. "Remote" spells its driver in lower case,
// and "Not Listed" is absent from the drivers on purpose. The raw string leaves backslashes to
// JSON, which turns the four before print-host into two.
inline const char* const kSpoolerJson = R"({
  "queues": [
    { "name": "LS-820 Office", "port": "socket://127.0.0.1:9101", "driver": "Velmora LS-820",
      "attributes": 2048,
      "devmode": { "paperWidth": 620, "paperLength": 1000, "orientation": 1, "private": "0102" },
      "comment": "kept by SetPrinter" },
    { "name": "Hidden", "port": "usblp:/dev/usb/lp0", "driver": "Not Listed", "attributes": 32 },
    { "name": "Remote", "port": "socket://10.0.0.5", "driver": "velmora ls-820",
      "server": "\\\\print-host", "attributes": 1024, "connection": true },
    { "name": "Locked", "port": "unix:/run/locked", "driver": "Velmora LS-820", "openable": false },
    { "name": "Failing", "port": "socket://127.0.0.1:9102", "driver": "Failing Driver" }
  ],
  "drivers": [
    { "name": "Velmora LS-820", "monitor": "Lumetta Monitor", "privateSize": 16,
      "papers": [
        { "number": 256, "name": "62mm x 100mm", "width": 620, "length": 1000 },
        { "number": 257, "name": "29mm x 90mm", "width": 290, "length": 900 },
        { "number": 258, "name": "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
          "width": 1000, "length": 2000 } ] },
    { "name": "Failing Driver", "monitor": null, "fieldsFails": true }
  ]
})";

// Gives each test its own temporary system described by kSpoolerJson. GoogleTest builds a new
// fixture object per test, so changes to the files of one test do not carry over to the next.
class SpoolerTest : public ::testing::Test {
  protected:
    // Done in the constructor, so the description is in place before a derived fixture's SetUp
    // opens a queue.
    SpoolerTest() { m_root.WriteSpooler(kSpoolerJson); }

    platform::Spooler& Spooler() { return platform::DefaultSpooler(); }

    // Lists the queue names in the order EnumPrinters returns them.
    std::vector<std::string> Names(std::uint32_t flags, std::string_view name = "",
                                   std::uint32_t level = 2) {
        std::vector<platform::PrinterInfo> printers;
        platform::SpoolerResult result = Spooler().EnumPrinters(flags, name, level, printers);
        // ASSERT_EQ needs a function returning void, so a failure is recorded here and the names
        // gathered so far are still returned.
        EXPECT_EQ(result, platform::SpoolerResult::Ok) << Spooler().LastErrorText();
        std::vector<std::string> names;
        for (const auto& printer : printers) names.push_back(printer.printerName);
        return names;
    }

    testsupport::TempSystemRoot m_root;
};

}  // namespace platform_test
