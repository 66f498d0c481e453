// tessaly_bench: how fast Tessaly moves a printer file, against two yardsticks.
//
//  1. Loopback: a large file sent with TRSendFileEx to the simulator, beside a baseline that
//     writes the same byte stream (same chunk framing, same window round trips) over the same
//     kind of socket without Tessaly. Runs alternate; medians are compared.
//  2. Emulated link: the simulator paces its link at a given speed; the time of a send is
//     compared with the file's bytes divided by the link speed.
//
// Not part of the test run (ctest runs it only as a smoke with --smoke).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "baseline_sender.h"
#include "sim_launcher.h"
#include "tessaly/tessaly.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kQueue = "Bench Printer";
constexpr uint16_t kProduct = 0x2049;

struct Settings {
    uint64_t sizeBytes = 64ull << 20;
    uint64_t linkSizeBytes = 8ull << 20;
    uint64_t linkBps = 12'000'000;
    uint32_t window = 65536;
    int runs = 3;
    bool link = true;
    bool tessaly = true;   // --only baseline clears it
    bool baseline = true;  // --only tessaly clears it
};

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<uint8_t> Header(uint32_t dataLength) {
    std::vector<uint8_t> header(64, 0);
    header[0] = 0x90;
    header[1] = 64;
    header[2] = kProduct & 0xFF;
    header[3] = kProduct >> 8;
    for (int i = 0; i < 4; ++i) header[16 + i] = static_cast<uint8_t>(dataLength >> (8 * i));
    return header;
}

std::vector<uint8_t> Data(uint64_t size) {
    std::vector<uint8_t> data(size);
    uint32_t x = 12345;
    for (auto& byte : data) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

class SystemRoot {
  public:
    SystemRoot() {
        char pattern[] = "/tmp/tessaly-bench-root-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) m_folder = pattern;
        ::setenv("SENDORA_SYSTEM_ROOT", m_folder.c_str(), 1);
    }
    ~SystemRoot() {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    void PointAt(uint16_t port) const {
        std::ofstream(m_folder / "spooler.json")
            << R"({"queues": [{"name": ")" << kQueue << R"(", "port": "socket://127.0.0.1:)" << port
            << R"(", "driver": "Bench"}], "drivers": []})";
    }

  private:
    std::filesystem::path m_folder;
};

int32_t KeepGoing(uint32_t) {
    return 1;
}

// One TRSendFileEx to a fresh simulator; seconds, or a negative value on failure.
double TimeTessaly(const SystemRoot& root, const std::vector<std::string>& simArgs,
                   const std::vector<uint8_t>& header, const std::vector<uint8_t>& data) {
    bench::SimLauncher sim(simArgs);
    if (!sim.Started()) return -1;
    root.PointAt(sim.Port());
    if (TRInitPrinter(kQueue, nullptr) != TR_OK) return -1;
    const uint32_t size = static_cast<uint32_t>(data.size());
    StatusReply reply{};
    const auto start = Clock::now();
    const int32_t result = TRSendFileEx(header.data(), static_cast<uint32_t>(header.size()),
                                        data.data(), &size, &reply, 1200000, KeepGoing);
    const double seconds = Seconds(Clock::now() - start);
    if (result != TR_OK) {
        std::fprintf(stderr, "TRSendFileEx returned %d\n", result);
        return -1;
    }
    return seconds;
}

double TimeBaseline(const std::vector<std::string>& simArgs, const std::vector<uint8_t>& header,
                    const std::vector<uint8_t>& data, bench::Framing framing) {
    bench::SimLauncher sim(simArgs);
    if (!sim.Started()) return -1;
    const auto start = Clock::now();
    const bool ok = bench::BaselineSend(sim.Port(), header, data, framing);
    const double seconds = Seconds(Clock::now() - start);
    return ok ? seconds : -1;
}

bool ParseArgs(int argc, char** argv, Settings* settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&](uint64_t* value) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            *value = std::strtoull(argv[++i], &end, 10);
            return end != nullptr && *end == '\0' && *value > 0;
        };
        uint64_t value = 0;
        if (arg == "--smoke") {
            settings->sizeBytes = 1u << 20;
            settings->linkSizeBytes = 64u << 10;
            settings->runs = 1;
        } else if (arg == "--only" && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "tessaly") == 0 ||
                    std::strcmp(argv[i + 1], "baseline") == 0)) {
            const bool tessalyOnly = std::strcmp(argv[++i], "tessaly") == 0;
            settings->tessaly = tessalyOnly;
            settings->baseline = !tessalyOnly;
        } else if (arg == "--no-link") {
            settings->link = false;
        } else if (arg == "--size-mib" && next(&value) && value <= 2048) {
            settings->sizeBytes = value << 20;
        } else if (arg == "--link-size-mib" && next(&value) && value <= 2048) {
            settings->linkSizeBytes = value << 20;
        } else if (arg == "--link-bps" && next(&value)) {
            settings->linkBps = value;
        } else if (arg == "--window" && next(&value) && value <= 0xFFFFFFFFu) {
            settings->window = static_cast<uint32_t>(value);
        } else if (arg == "--runs" && next(&value) && value <= 100) {
            settings->runs = static_cast<int>(value);
        } else {
            std::fprintf(stderr,
                         "usage: tessaly_bench [--smoke] [--size-mib N] [--runs N] [--window N]\n"
                         "                     [--only tessaly|baseline] [--no-link]\n"
                         "                     [--link-bps N] [--link-size-mib N]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ParseArgs(argc, argv, &settings)) return 2;
    const SystemRoot root;
    const std::vector<std::string> simArgs = {"--product-id",     std::to_string(kProduct),
                                              "--window",         std::to_string(settings.window),
                                              "--max-file-bytes", "4294967295"};

    const auto data = Data(settings.sizeBytes);
    const auto header = Header(static_cast<uint32_t>(data.size()));
    const double mib = static_cast<double>(data.size()) / (1 << 20);
    std::printf("Loopback: %.1f MiB of data, 64-byte header, window %u bytes, %d run(s) each\n",
                mib, settings.window, settings.runs);
    std::printf("baseline A: one send() per command, header, length and chunk\n");
    std::printf("baseline B: each length joined to its chunk in one sendmsg()\n");
    std::printf("%-4s %10s %10s %10s %9s %9s %9s\n", "run", "tessaly s", "A s", "B s", "T MiB/s",
                "A MiB/s", "B MiB/s");
    std::vector<double> tessaly;
    std::vector<double> separate;
    std::vector<double> joined;
    for (int run = 1; run <= settings.runs; ++run) {
        // The order alternates, so no side always runs on a warmer machine. A side left out
        // counts as taking one second, so the table stays readable.
        double t = 1;
        double a = 1;
        double b = 1;
        const auto baselines = [&] {
            if (!settings.baseline) return;
            a = TimeBaseline(simArgs, header, data, bench::Framing::SendPerPiece);
            b = TimeBaseline(simArgs, header, data, bench::Framing::JoinedLength);
        };
        if (run % 2 == 0) baselines();
        if (settings.tessaly) t = TimeTessaly(root, simArgs, header, data);
        if (run % 2 == 1) baselines();
        if (t <= 0 || a <= 0 || b <= 0) {
            std::fprintf(stderr, "run %d failed\n", run);
            return 1;
        }
        tessaly.push_back(t);
        separate.push_back(a);
        joined.push_back(b);
        std::printf("%-4d %10.3f %10.3f %10.3f %9.1f %9.1f %9.1f\n", run, t, a, b, mib / t, mib / a,
                    mib / b);
    }
    const double t = Median(tessaly);
    const double a = Median(separate);
    const double b = Median(joined);
    std::printf("median: tessaly %.1f MiB/s, baseline A %.1f MiB/s, baseline B %.1f MiB/s\n",
                mib / t, mib / a, mib / b);
    std::printf("tessaly time / baseline A time = %.3f; / baseline B time = %.3f\n", t / a, t / b);

    if (settings.link) {
        const auto linkData = Data(settings.linkSizeBytes);
        const auto linkHeader = Header(static_cast<uint32_t>(linkData.size()));
        std::vector<std::string> linkArgs = simArgs;
        linkArgs.insert(linkArgs.end(), {"--link-bps", std::to_string(settings.linkBps)});
        const double seconds = TimeTessaly(root, linkArgs, linkHeader, linkData);
        if (seconds <= 0) {
            std::fprintf(stderr, "link run failed\n");
            return 1;
        }
        const double fileBytes = static_cast<double>(linkHeader.size() + linkData.size());
        const double ideal = fileBytes * 8 / static_cast<double>(settings.linkBps);
        // What actually crosses the link: command, chunk lengths and replies besides the file.
        const double windows = std::ceil(static_cast<double>(linkData.size()) / settings.window);
        const double wireBytes =
            4 + fileBytes + 4 * std::ceil(linkData.size() / 512.0) + 32 * (windows + 1);
        std::printf(
            "Link %.3f Mbit/s: %.1f MiB file in %.3f s; file bytes / link speed %.3f s; "
            "ratio %.4f (wire bytes incl. framing and replies / link speed: ratio %.4f)\n",
            settings.linkBps / 1e6, fileBytes / (1 << 20), seconds, ideal, seconds / ideal,
            seconds / (wireBytes * 8 / static_cast<double>(settings.linkBps)));
    }
    return 0;
}
