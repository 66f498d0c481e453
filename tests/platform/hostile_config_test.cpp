// Hostile configuration files: numbers out of range, deep nesting, invalid UTF-8, files that
// are not regular files, leftovers of killed writers. Each is a clear result, never a crash,
// a hang or an unbounded allocation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_hive.h"
#include "platform/spooler.h"
#include "platform/unique_fd.h"
#include "testsupport/temp_system_root.h"

namespace {

namespace fs = std::filesystem;
using platform::PrinterInfo;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegView;
using platform::SpoolerResult;

// Feeds broken or oversized spooler.json and .reg files to the spooler and the registry store and
// checks both the result code and the error text, which must name the file and usually the place
// in it. The small builders make the texts, each case gets its own TempSystemRoot, and the file is
// written before the first call that reads it. The last tests turn to the store's own work: keys
// at the depth limit, the release of a very deep tree, and the clearing of leftovers before a
// write.
std::string Repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Runs one listing and takes the spooler's error text straight after it, before another call can
// change it. The printers are dropped, as the callers look only at the result and the text.
SpoolerResult EnumWithError(std::string& error) {
    std::vector<PrinterInfo> printers;
    SpoolerResult result =
        platform::DefaultSpooler().EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 2, printers);
    error = platform::DefaultSpooler().LastErrorText();
    return result;
}

std::string QueueWithAttributes(std::string_view number) {
    return "{\"queues\": [\n  {\"name\": \"Q\", \"port\": \"p\", \"driver\": \"d\",\n"
           "   \"attributes\": " +
           std::string(number) + "}]}";
}

TEST(HostileSpooler, HostileTextIsMalformedWithFileAndPlace) {
    struct Case {
        std::string json;
        // A piece of the expected message, which shows that the file was refused for the reason
        // meant and not for some other fault in the text.
        const char* mentions;
    };
    // These brackets are never closed, yet the error must be about depth and not about a text that
    // ends too soon.
    const std::string deep100k = Repeat("[", 100000);
    // Closed properly, so depth is the one thing wrong with the brackets.
    const std::string deep10k = "{\"queues\": " + Repeat("[", 10000) + Repeat("]", 10000) + "}";
    // 1e999 and -1e400 are beyond a double, so they fail in parsing and are reported by line. The
    // 30-digit number and 2^64 still parse as numbers but do not fit the field, so they are
    // reported by its path, queues[0].attributes. The byte 0xC3 opens a two-byte UTF-8 sequence
    // that 0x28 cannot finish. In the last case the 65 braces would be too deep as well, but the
    // control character is what gets reported.
    const Case cases[] = {
        {QueueWithAttributes("1e999"), "line 3"},
        {QueueWithAttributes("-1e400"), "line 3"},
        {QueueWithAttributes("123456789012345678901234567890"), "queues[0].attributes"},
        {QueueWithAttributes("18446744073709551616"), "queues[0].attributes"},
        {deep100k, "nested deeper than"},
        {deep10k, "nested deeper than"},
        {"{\"queues\": [{\"name\": \"Q\xff\", \"port\": \"p\", \"driver\": \"d\"}]}", "UTF-8"},
        {"{\"queues\": [{\"name\": \"\xc3\x28\", \"port\": \"p\", \"driver\": \"d\"}]}", "UTF-8"},
        {"{\"queues\": [" + Repeat("{\"name\": \"Q\", \"port\": \"p\", \"driver\": \"d\"},", 5000) +
             "{\"name\": \"Q\", \"port\": \"p\", \"driver\": \"d\"}]}",
         "more than"},
        // The parser stops at a NUL as at the end of the text: the file is refused, not
        // read up to it (the last is the fuzzer's find: the rest only the nesting check saw).
        {std::string("{\"queues\": []}\n\0\n{\"queues\": [{\"name\": \"Q\"}]}", 44),
         "line 2: control character 0x00"},
        {std::string("{\"queues\": [{\"name\": \"Q\0\", \"port\": \"p\", \"driver\": \"d\"}]}", 56),
         "line 1: control character 0x00"},
        {"{\"queues\": [\n{\"name\": \"Q\x01\", \"port\": \"p\", \"driver\": \"d\"}]}",
         "line 2: control character 0x01"},
        {"{\"queues\":\x0c[]}", "line 1: control character 0x0C"},
        {std::string("{}\0", 3) + Repeat("{", 65), "line 1: control character 0x00"},
    };
    for (const Case& c : cases) {
        testsupport::TempSystemRoot root;
        root.WriteSpooler(c.json);
        std::string error;
        EXPECT_EQ(EnumWithError(error), SpoolerResult::Malformed) << c.json.substr(0, 80);
        // The full path is looked for, not just the file name, so the message has to lead to the
        // file of this very root.
        EXPECT_NE(error.find((root.Root() / "spooler.json").string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos)
            << c.json.substr(0, 80) << "\n-> " << error;
    }
}

TEST(HostileSpooler, NestingUpToTheLimitIsRead) {
    testsupport::TempSystemRoot root;
    // Unknown fields are kept and ignored; 64 levels counting the top object are allowed.
    root.WriteSpooler("{\"queues\": [], \"extra\": " + Repeat("[", 62) + Repeat("]", 62) + "}");
    std::string error;
    EXPECT_EQ(EnumWithError(error), SpoolerResult::Ok) << error;
    // With the top object, 62 brackets make 63 levels and 64 brackets make 65, so the two texts
    // lie on either side of the limit of 64.
    root.WriteSpooler("{\"queues\": [], \"extra\": " + Repeat("[", 64) + Repeat("]", 64) + "}");
    EXPECT_EQ(EnumWithError(error), SpoolerResult::Malformed);
}

// A FIFO, a folder or a device where a configuration file belongs: a clear error at once.
TEST(HostileConfigFiles, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
    struct Case {
        const char* what;
        // Puts the unusual file at the given path. The path must still be free and its folder must
        // exist, which is why the folders are created before the calls.
        std::function<void(const fs::path&)> make;
    };
    // Each kind would trap a plain read: opening a FIFO for reading waits for a writer, a folder
    // has no bytes to read, and /dev/zero has no end, so reading it whole would go on taking
    // memory.
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        testsupport::TempSystemRoot root;
        fs::create_directories(root.Root() / "registry");
        fs::create_directories(root.ConfigHome() / "lumetta-sendora");
        c.make(root.Root() / "spooler.json");
        c.make(root.Root() / "registry" / "machine.reg");
        c.make(root.ConfigHome() / "lumetta-sendora" / "user.reg");

        std::string error;
        EXPECT_EQ(EnumWithError(error), SpoolerResult::IoError) << c.what;
        EXPECT_NE(error.find("spooler.json"), std::string::npos) << error;
        for (RegRoot hive : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
            RegKey key;
            // Cleared so that the text from the first hive cannot satisfy the check for the
            // second.
            error.clear();
            EXPECT_EQ(RegKey::Open(hive, "", RegView::Default, key, &error), RegResult::IoError)
                << c.what;
            EXPECT_NE(error.find(".reg"), std::string::npos) << error;
        }
    }
}

std::string ManySiblingKeys(std::size_t count) {
    std::string body;
    for (std::size_t i = 0; i < count; ++i) {
        body += "[HKEY_LOCAL_MACHINE\\k" + std::to_string(i) + "]\n";
    }
    return body;
}

std::string ManyValues(std::size_t count) {
    std::string body = "[HKEY_LOCAL_MACHINE\\K]\n";
    for (std::size_t i = 0; i < count; ++i) body += "\"v" + std::to_string(i) + "\"=dword:1\n";
    return body;
}

TEST(HostileHive, HostileTextIsMalformedWithFileAndLine) {
    struct Case {
        std::string body;
        // The line in the whole file, counted from 1 and including what HiveText puts before the
        // body.
        int line;
        const char* mentions;
    };
    const Case cases[] = {
        {ManySiblingKeys(platform::detail::kMaxHiveKeys + 1),
         static_cast<int>(platform::detail::kMaxHiveKeys) + 2, "more than 65536 keys"},
        {ManyValues(platform::detail::kMaxKeyValues + 1),
         static_cast<int>(platform::detail::kMaxKeyValues) + 3, "more than 1024 values"},
        {"\n[HKEY_LOCAL_MACHINE" + Repeat("\\k", 1000000) + "]\n", 3, "deeper than"},
        {"[HKEY_LOCAL_MACHINE" + Repeat("\\k", 513) + "]\n", 2, "deeper than"},
        {"[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", 2, "longer than"},
        {"[HKEY_LOCAL_MACHINE\\K]\n\"" + std::string(16384, 'v') + "\"=\"x\"\n", 3, "longer than"},
        {"[HKEY_LOCAL_MACHINE\\K\xff]\n", 2, "UTF-8"},
        {"[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"\xed\xa0\x80\"\n", 3, "UTF-8"},
    };
    for (const Case& c : cases) {
        testsupport::TempSystemRoot root;
        root.WriteMachineHive(testsupport::HiveText(c.body));
        RegKey key;
        std::string error;
        EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "", RegView::Default, key, &error),
                  RegResult::Malformed);
        const std::string where = "machine.reg:" + std::to_string(c.line) + ":";
        // Only the start of the error is printed, so that a long message does not flood the test's
        // output.
        EXPECT_NE(error.find(where), std::string::npos) << error.substr(0, 200);
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error.substr(0, 200);
    }
}

TEST(HostileHive, KeysAtTheDepthLimitReadAndWriteBack) {
    testsupport::TempSystemRoot root;
    // One name and kMaxKeyDepth - 1 more below it, which is exactly the deepest path allowed.
    const std::string deepest = "K" + Repeat("\\k", platform::detail::kMaxKeyDepth - 1);
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, deepest, RegView::Default, key), RegResult::Ok);
    ASSERT_EQ(key.SetDword("A", 7), RegResult::Ok);
    // Opened anew by its path, so the value is read through another key object than the one that
    // wrote it.
    RegKey again;
    ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, deepest, RegView::Default, again), RegResult::Ok);
    std::uint32_t value = 0;
    EXPECT_EQ(again.QueryDword("A", value), RegResult::Ok);
    EXPECT_EQ(value, 7u);
    // One more level cannot be made, through a path or below an open key.
    EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, deepest + "\\x", RegView::Default, key),
              RegResult::InvalidArgument);
    RegKey below;
    // The result is InvalidArgument and not NotFound: the depth is judged before the question
    // whether such a key exists.
    EXPECT_EQ(again.OpenSubKey("x", below), RegResult::InvalidArgument);
}

// A tree far deeper than a file may hold is still released without exhausting the stack.
TEST(HostileHive, DeepTreeIsReleasedWithoutRecursion) {
    auto root = std::make_unique<platform::detail::RegNode>();
    platform::detail::RegNode* node = root.get();
    // Each node hangs below the one before, so a destructor that called itself for the children
    // would need a million nested calls.
    for (int i = 0; i < 1000000; ++i) node = &node->FindOrAddChild("k");
    root.reset();
    SUCCEED();
}

// A writer killed between creating its temporary file and renaming it leaves the file
// behind; the next write removes such leftovers: only this user's regular files of the
// temporary name pattern that no live writer holds, never through a link.
TEST(HostileHive, NextWriteRemovesStaleTemporaryFilesOfKilledWriters) {
    testsupport::TempSystemRoot root;
    const fs::path folder = root.ConfigHome() / "lumetta-sendora";
    fs::create_directories(folder);
    // The pattern is .user.reg. and six more characters. This file fits it, nobody holds it and it
    // belongs to this user, so it is the one that must go. toolong1 has eight characters, and
    // .other.reg. belongs to another file.
    root.WriteFile(folder / ".user.reg.Ab12Cd", "stale");
    root.WriteFile(folder / ".user.reg.Live01", "being written");
    root.WriteFile(folder / ".user.reg.toolong1", "not ours");
    root.WriteFile(folder / ".other.reg.Ab12Cd", "not ours");
    root.WriteFile(root.Root() / "target", "outside");
    fs::create_symlink(root.Root() / "target", folder / ".user.reg.Link01");
    platform::UniqueFd live(::open((folder / ".user.reg.Live01").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(live.Valid());
    // Plays the live writer. A flock lock belongs to the open file description, so it also shuts
    // out another open of the file in this same process. It lasts as long as the descriptor, here
    // to the end of the test. LOCK_NB makes a lock that is already taken fail the test instead of
    // hanging it.
    ASSERT_EQ(::flock(live.Get(), LOCK_EX | LOCK_NB), 0);
    // Only root may give a file to another user, so this part of the test is left out for others.
    const bool canChown = ::geteuid() == 0;
    if (canChown) {
        root.WriteFile(folder / ".user.reg.Other1", "another user's");
        ASSERT_EQ(::chown((folder / ".user.reg.Other1").c_str(), 65534, 65534), 0);
    }

    RegKey key;
    // Creating the key writes the user's hive, and that write does the clearing. The checks below
    // must come after it.
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\X", RegView::Default, key),
              RegResult::Ok);

    EXPECT_FALSE(fs::exists(folder / ".user.reg.Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder / ".user.reg.Live01"));
    EXPECT_TRUE(fs::exists(folder / ".user.reg.toolong1"));
    EXPECT_TRUE(fs::exists(folder / ".other.reg.Ab12Cd"));
    // Neither the link nor the file it points to may be touched, though the link's name fits the
    // pattern.
    EXPECT_TRUE(fs::is_symlink(folder / ".user.reg.Link01"));
    EXPECT_EQ(root.ReadFile(root.Root() / "target"), "outside");
    if (canChown) {
        EXPECT_TRUE(fs::exists(folder / ".user.reg.Other1"));
    }
    EXPECT_TRUE(fs::exists(folder / "user.reg"));
}

}  // namespace
