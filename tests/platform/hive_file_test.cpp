// A hive file built whole by a tool reads back through the store exactly as it was set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hive_file.h"
#include "platform/registry.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::HiveFile;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegView;

// Builds a hive in memory with HiveFile, stores it at the path HivePath gives for the local
// machine, then opens the same key through RegKey and compares what comes back with what was set.
// The temporary root is made first and outlives both halves, and Store has to succeed before the
// first Open. The second test feeds HiveFile names and texts it must refuse and checks that the
// hive's text is still just its header.
TEST(HiveFile, WhatIsSetReadsBackThroughTheStore) {
    testsupport::TempSystemRoot root;
    HiveFile hive(RegRoot::LocalMachine);
    const std::string key = "SOFTWARE\\Maker\\Lumetta\\Driver\\3.0\\LS-820";
    // Texts the hive's quoting must carry: quotes, backslashes, line ends, non-ASCII.
    const std::vector<std::string> texts = {"VLLMMI01.so",
                                            "say \"hi\"",
                                            "C:\\dir\\",
                                            "two\r\nlines",
                                            "\xE3\x83\xA9\xE3\x83\x99\xE3\x83\xAB",
                                            ""};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(hive.SetString(key, "Text " + std::to_string(i), texts[i]));
    }
    // The top bit is set and the four bytes differ, so a sign slip or a swapped byte order would
    // change the number read back.
    ASSERT_TRUE(hive.SetDword(key, "TransferUI", 0xA0B0C0D0u));
    const std::vector<std::uint8_t> blob = {0x00, 0x0a, 0xff};
    ASSERT_TRUE(hive.SetBinary(key, "Blob", blob));
    // Key names match without regard to case, so this adds a value to the existing Maker key. A
    // second key would show up in the subkey list at the end.
    ASSERT_TRUE(hive.SetDword("software\\maker", "Same key, other case", 1));
    ASSERT_TRUE(hive.AddKey("SOFTWARE\\Another Maker"));
    std::string error;
    ASSERT_TRUE(hive.Store(platform::HivePath(RegRoot::LocalMachine, RegView::Default), &error))
        << error;

    RegKey opened;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, key, RegView::Default, opened, &error),
              RegResult::Ok)
        << error;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // A fresh string for each pass, so a failed query cannot pass with the previous text.
        std::string text;
        EXPECT_EQ(opened.QueryString("Text " + std::to_string(i), text), RegResult::Ok);
        EXPECT_EQ(text, texts[i]) << i;
    }
    std::uint32_t number = 0;
    EXPECT_EQ(opened.QueryDword("TransferUI", number), RegResult::Ok);
    EXPECT_EQ(number, 0xA0B0C0D0u);
    platform::RegValue value;
    ASSERT_EQ(opened.QueryValue("Blob", value), RegResult::Ok);
    EXPECT_EQ(value.type, platform::REG_BINARY);
    EXPECT_EQ(value.data, blob);

    RegKey software;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, software),
              RegResult::Ok);
    std::vector<std::string> names;
    std::string name;
    // Indexes count up from 0 and the first result other than Ok ends the loop, so an error in the
    // middle shows as a missing name in the comparison below.
    for (std::uint32_t i = 0; software.EnumSubKey(i, name) == RegResult::Ok; ++i) {
        names.push_back(name);
    }
    // Subkeys come back in the order they were added, not sorted.
    EXPECT_EQ(names, (std::vector<std::string>{"Maker", "Another Maker"}));
}

TEST(HiveFile, WhatNoHiveCanHoldIsRefused) {
    HiveFile hive(RegRoot::LocalMachine);
    EXPECT_FALSE(hive.AddKey("SOFTWARE\\\\Empty name"));
    // The length is given because a plain literal would end at the NUL: 8 + 1 + 3 + 1 + 4 = 17
    // characters.
    EXPECT_FALSE(hive.AddKey(std::string("SOFTWARE\\nul\0name", 17)));
    EXPECT_FALSE(hive.AddKey("SOFTWARE\\" + std::string(256, 'k')));
    EXPECT_FALSE(hive.SetString("SOFTWARE", "line\nbreak", "x"));
    EXPECT_FALSE(hive.SetString("SOFTWARE", "Text", std::string("a\0b", 3)));
    // A refused call leaves nothing behind, not even the SOFTWARE key that the refused SetString
    // calls named.
    EXPECT_EQ(hive.Text(), "Windows Registry Editor Version 5.00\n\n");
}

}  // namespace
