// --only-failed's reading of an earlier run's report: which printers and files are left, and
// a file that is not such a report refused with a reason, never a crash.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sendora/job/rerun_report.h"

namespace sendora {
namespace {

// A folder of its own for the case, removed with everything in it.
class Folder {
  public:
    // mkdtemp creates the folder and writes its final name over the XXXXXX, so it needs a writable
    // buffer, which data() gives. On failure the path stays empty, and each test asserts that it
    // is not before using it.
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rerun-report-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would end the test program. An empty path means there is no folder to remove.
    ~Folder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder when it is destroyed, while the first object is still
    // using it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

const std::string kDigest(64, 'a');

// The arguments are spliced in as raw text. That lets a case pass something that is not a printer,
// such as 7, but it also means a digest containing a quotation mark would break the JSON.
std::string Document(const std::string& printers, const std::string& digest = kDigest) {
    return R"({"mode": "transfer", "packageSha256": ")" + digest + R"(", "printers": [)" +
           printers + "]}";
}

std::string Printer(const std::string& queue, const std::string& outcome,
                    const std::string& files) {
    return R"({"queue": ")" + queue + R"(", "outcome": ")" + outcome + R"(", "files": [)" + files +
           "]}";
}

std::string File(const std::string& name, const std::string& outcome) {
    return R"({"name": ")" + name + R"(", "outcome": ")" + outcome + R"("})";
}

TEST(RerunReport, KeepsOnlyThePrintersAndFilesNotDelivered) {
    Folder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir.Path() + "/r.json";
    // The stream is a temporary, so it is closed and its text written out at the end of this
    // statement, before the file is read.
    std::ofstream(path) << Document(Printer("Done", "delivered", File("a.vx3", "sent")) + "," +
                                    Printer("Partial", "file refused",
                                            File("a.vx3", "sent") + "," + File("b.vx3", "refused") +
                                                "," + File("c.vx3", "not attempted")) +
                                    "," +
                                    Printer("Dead", "not reached", File("a.vx3", "not attempted")) +
                                    "," + Printer("Idle", "no files", ""));
    std::string problem;
    const auto report = ReadRerunReport(path, &problem);
    ASSERT_TRUE(report.has_value()) << problem;
    EXPECT_EQ(report->packageSha256, kDigest);
    // Done has nothing left and Idle never had a file, so neither gets an entry, not even an empty
    // one. Partial loses a.vx3, which was sent, and keeps both the refused file and the one not
    // attempted.
    const std::map<std::string, std::set<std::string>> expected = {{"Partial", {"b.vx3", "c.vx3"}},
                                                                   {"Dead", {"a.vx3"}}};
    EXPECT_EQ(report->missingFiles, expected);
}

TEST(RerunReport, AFileThatIsNotAReportOfATransferIsRefusedWithAReason) {
    Folder dir;
    ASSERT_FALSE(dir.Path().empty());
    // The first three are not JSON objects at all. The others are objects with one thing wrong:
    // the mode, the digest, the type of printers, or a member inside a printer or file that is
    // missing or of the wrong type.
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"({"mode": "plan", "packageSha256": ")" + kDigest + R"(", "printers": []})",
        R"({"mode": "transfer", "printers": []})",  // no digest
        Document("", "ABC"),                        // not a digest
        Document("", std::string(64, 'A')),         // upper case is not what we write
        Document("7"),
        Document(R"({"queue": 7, "outcome": "not reached", "files": []})"),
        Document(R"({"queue": "Q", "files": []})"),
        Document(Printer("Q", "not reached", "3")),
        Document(Printer("Q", "not reached", R"({"name": "a.vx3"})")),
        R"({"mode": "transfer", "packageSha256": ")" + kDigest + R"(", "printers": {}})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const std::string path = dir.Path() + "/r.json";
        // Each case overwrites the same file, and trunc keeps the end of a longer earlier text
        // from surviving behind a shorter one.
        std::ofstream(path, std::ios::trunc) << text;
        // A fresh string for each case, so a reason left by the previous one cannot satisfy the
        // check that it is not empty.
        std::string problem;
        EXPECT_FALSE(ReadRerunReport(path, &problem).has_value());
        EXPECT_FALSE(problem.empty());
    }
    std::string problem;
    EXPECT_FALSE(ReadRerunReport(dir.Path() + "/missing.json", &problem).has_value());
    EXPECT_FALSE(problem.empty());
    EXPECT_FALSE(ReadRerunReport(dir.Path(), &problem).has_value());  // a folder
}

TEST(RerunReport, TheDigestIsTheFilesSha256) {
    Folder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir.Path() + "/p.vpk";
    std::ofstream(path) << "abc";
    // This is the published SHA-256 test value for the three bytes "abc"; the file must hold
    // exactly those, with no line end.
    EXPECT_EQ(FileSha256(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be read gives an empty string, which no real digest can equal.
    EXPECT_EQ(FileSha256(dir.Path() + "/missing.vpk"), "");
}

}  // namespace
}  // namespace sendora
