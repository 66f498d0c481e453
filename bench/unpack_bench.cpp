// unpack_bench: what unpacking a package costs the program (PackageUnzipper: every check, the
// free-space test, the checksums) beside a plain loop measured in the same run, pairs
// alternating after one warm-up pair that is not counted (never as a timed test):
//
//   the yardstick: one thread, libzip's own file source, each entry opened, read in 64 KiB
//   chunks and written to a new file, nothing checked beyond what libzip checks itself.
//
// A ratio below 1 is what the program's own way of unpacking gains over that loop; above 1
// is what its checks cost. Cases: one 64 MiB printer file stored and deflated, and 200 files
// of 20 KiB stored and deflated. Every run unpacks into a fresh folder below $TMPDIR (else
// /tmp), removed outside the clock, so both sides meet the same file system.
//
//   unpack_bench [--runs N] [--size-mib N] [--only stored-big,deflated-big,stored-many,...]
//   unpack_bench --smoke     what ctest runs: 1 MiB and 20 files, one pair each
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/series.h"
#include "sendora/package/package_unzipper.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Member {
    std::string name;
    std::string data;
};

// A printer file of `size` bytes: a 64-byte header, then a 256-byte pattern (label data
// compresses well, as the whole-run benchmark's files do).
std::string PrinterFile(std::size_t size, unsigned fill) {
    std::string data(size, '\0');
    if (size > 0) data[0] = static_cast<char>(0x90);
    if (size > 1) data[1] = 64;
    for (std::size_t i = 64; i < size; ++i) data[i] = static_cast<char>((fill + i % 256) & 0xFF);
    return data;
}

bool WritePackage(const fs::path& path, const std::vector<Member>& members, bool stored) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const Member& m : members) {
        zip_source_t* source = zip_source_buffer(archive, m.data.data(), m.data.size(), 0);
        const zip_int64_t at = source != nullptr
                                   ? zip_file_add(archive, m.name.c_str(), source, ZIP_FL_OVERWRITE)
                                   : -1;
        if (at < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(at),
                                               stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0) {
            if (at < 0 && source != nullptr) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// The yardstick: the plainest correct extraction of a flat package with libzip.
bool PlainUnpack(const fs::path& package, const fs::path& folder) {
    int error = 0;
    zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) return false;
    const auto buffer = std::make_unique_for_overwrite<char[]>(64 * 1024);
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_file_t* entry = zip_fopen_index(archive, index, 0);
        const int fd = ::open((folder / zip_get_name(archive, index, 0)).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ok = entry != nullptr && fd >= 0;
        while (ok) {
            const zip_int64_t got = zip_fread(entry, buffer.get(), 64 * 1024);
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            ok = ::write(fd, buffer.get(), static_cast<std::size_t>(got)) == got;
        }
        if (fd >= 0) ::close(fd);
        if (entry != nullptr) zip_fclose(entry);
    }
    zip_discard(archive);
    return ok;
}

bool ProgramUnpack(const fs::path& package, const fs::path& folder) {
    sendora::PackageUnzipper unzipper;
    std::vector<std::string> files;
    return unzipper.UnzipPackage(package.string(), files, folder.string());
}

using bench::Median;
using bench::Spread;

// Seconds of one unpacking into a fresh folder; negative when it failed.
template <typename F>
double Timed(const fs::path& work, const fs::path& package, F&& unpack) {
    const fs::path folder = work / "out";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const auto start = Clock::now();
    const bool ok = unpack(package, folder);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(folder);
    return ok ? seconds : -1.0;
}

struct Case {
    std::string label;
    std::vector<Member> members;
    bool stored = false;
};

bool RunCase(const fs::path& work, const Case& c, int runs) {
    const fs::path package = work / "bench.vpk";
    if (!WritePackage(package, c.members, c.stored)) {
        std::fprintf(stderr, "unpack_bench: cannot write the package for %s\n", c.label.c_str());
        return false;
    }
    std::vector<double> ratios, program, plain;
    for (int run = -1; run < runs; ++run) {
        const bool programFirst = run % 2 == 0;
        double tProgram = 0, tPlain = 0;
        if (programFirst) tProgram = Timed(work, package, ProgramUnpack);
        tPlain = Timed(work, package, PlainUnpack);
        if (!programFirst) tProgram = Timed(work, package, ProgramUnpack);
        if (tProgram < 0 || tPlain < 0) {
            std::fprintf(stderr, "unpack_bench: %s: an unpacking failed\n", c.label.c_str());
            return false;
        }
        if (run < 0) continue;  // the warm-up pair
        ratios.push_back(tProgram / tPlain);
        program.push_back(tProgram * 1000);
        plain.push_back(tPlain * 1000);
    }
    std::printf("%-34s program %s ms, plain loop %s ms\n", c.label.c_str(), Spread(program).c_str(),
                Spread(plain).c_str());
    std::printf("  %-32s %s\n", "program / plain loop", Spread(ratios).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 15;
    std::size_t sizeMib = 64;
    std::size_t manyFiles = 200;
    std::string only = "stored-big,deflated-big,stored-many,deflated-many";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            runs = 1;
            sizeMib = 1;
            manyFiles = 20;
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--size-mib" && i + 1 < argc) {
            sizeMib = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: unpack_bench [--runs N] [--size-mib N] [--only CASES] "
                         "[--smoke]\n");
            return 2;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "sendora-unpack-bench.XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("unpack_bench: mkdtemp");
        return 1;
    }
    const fs::path work = pattern;

    std::vector<Member> big{{"Big.vx3", PrinterFile(sizeMib << 20, 1)}};
    std::vector<Member> many;
    for (std::size_t i = 0; i < manyFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%03zu.vx3", i);
        many.push_back({name, PrinterFile(20 << 10, static_cast<unsigned>(i))});
    }
    const std::string bigLabel = "one file of " + std::to_string(sizeMib) + " MiB";
    const std::string manyLabel = std::to_string(manyFiles) + " files of 20 KiB";
    const Case cases[] = {
        {"stored-big", {}, true},
        {"deflated-big", {}, false},
        {"stored-many", {}, true},
        {"deflated-many", {}, false},
    };
    bool ok = true;
    for (const Case& c : cases) {
        if (("," + only + ",").find("," + c.label + ",") == std::string::npos) continue;
        const bool isBig = c.label.ends_with("big");
        Case run{(isBig ? bigLabel : manyLabel) + (c.stored ? ", stored" : ", deflated"),
                 isBig ? big : many, c.stored};
        ok = RunCase(work, run, runs) && ok;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return ok ? 0 : 1;
}
