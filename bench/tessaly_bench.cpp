// tessaly_bench: how fast Tessaly moves a printer file, against strong yardsticks in the same
// run (never as timed tests).
//
//  1. Wire: TRSendFileEx to a fresh simulator beside a raw client that writes each window
//     (every length with its chunk) in one write, to the same simulator; windows 4096, 65536
//     and 1 MiB. Many short pairs per window after a warm-up pair, order alternating; the
//     ratio of raw time to Tessaly time is taken per pair and the median reported.
//  2. Emulated link: the simulator paces a 100 Mbit/s link; a send's time against the bytes
//     on the wire (both directions) divided by the link rate.
//  3. Simulator: the raw client against the simulator beside the same client against a
//     minimal peer (bench/minimal_peer.*), with and without storing the file.
//
// Not part of the test run (ctest runs it only as a smoke with --smoke).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "baseline_sender.h"
#include "platform/process_configuration.h"
#include "sim_launcher.h"
#include "tessaly/tessaly.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kQueue = "Bench Printer";
constexpr uint16_t kProduct = 0x2049;

struct Settings {
    uint64_t wireSizeBytes = 32ull << 20;
    uint64_t sizeBytes = 64ull << 20;
    uint64_t linkSizeBytes = 16ull << 20;
    uint64_t linkBps = 100'000'000;
    std::vector<uint32_t> windows = {4096, 65536, 1u << 20};
    // Many short pairs give the median of the wire's ratios more to ride out a busy moment
    // with than a few long runs; odd counts so the median is one pair's own figure.
    int pairs = 21;
    int runs = 9;
    bool warmUp = true;  // a first pair per window, not counted (cold caches, first faults)
    // Sender and printer each on a processor of their own (--pin, --cpus). Off by default:
    // on a virtual machine every wake-up across processors is costly, which slows both sides
    // alike and so pulls their ratio towards 1, hiding what the clients themselves cost.
    bool pin = false;
    int senderCpu = -1;
    int peerCpu = -1;
    bool wire = true;
    bool link = true;
    bool simulator = true;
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

// "median (min..max)" of a series.
std::string Spread(const std::vector<double>& values, const char* format = "%.3f") {
    char median[32];
    char low[32];
    char high[32];
    std::snprintf(median, sizeof median, format, Median(values));
    std::snprintf(low, sizeof low, format, *std::min_element(values.begin(), values.end()));
    std::snprintf(high, sizeof high, format, *std::max_element(values.begin(), values.end()));
    return std::string(median) + " (" + low + ".." + high + ")";
}

// The value below which a share q of the sorted values lies (linear between neighbours).
double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

// "median (quartiles q1..q3, min..max)": the quartiles say how steady the middle half was.
std::string SpreadWithQuartiles(const std::vector<double>& values) {
    char text[128];
    std::snprintf(text, sizeof text, "%.3f (q %.3f..%.3f, %.3f..%.3f)", Median(values),
                  Quantile(values, 0.25), Quantile(values, 0.75),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT met";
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
        platform::RereadConfigurationForTesting();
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

// Processor time of the calling thread (user and system), in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Both timed sends start alike, on a connection the printer has taken already, after a short
// pause so the printer is idle and waiting when the clock starts, whichever side comes first.
void SettleBeforeTiming() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// One TRSendFileEx to a fresh simulator; seconds, or a negative value on failure. With cpu,
// also the processor seconds the sending thread spent in the send.
double TimeTessaly(const SystemRoot& root, const std::vector<std::string>& simArgs,
                   const std::vector<uint8_t>& header, const std::vector<uint8_t>& data,
                   std::vector<double>* cpu = nullptr) {
    bench::SimLauncher sim(simArgs);
    if (!sim.Started()) return -1;
    root.PointAt(sim.Port());
    if (TRInitPrinter(kQueue, nullptr) != TR_OK) return -1;
    SettleBeforeTiming();
    const uint32_t size = static_cast<uint32_t>(data.size());
    StatusReply reply{};
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    const int32_t result = TRSendFileEx(header.data(), static_cast<uint32_t>(header.size()),
                                        data.data(), &size, &reply, 1200000, KeepGoing);
    const double seconds = Seconds(Clock::now() - start);
    if (cpu != nullptr) cpu->push_back(ThreadCpuSeconds() - cpuStart);
    if (result != TR_OK) {
        std::fprintf(stderr, "TRSendFileEx returned %d\n", result);
        return -1;
    }
    return seconds;
}

// The raw client against a printer on port; seconds, or a negative value on failure.
double TimeRaw(uint16_t port, const std::vector<uint8_t>& header,
               const std::vector<uint8_t>& data) {
    const auto start = Clock::now();
    const bool ok = bench::RawSend(port, header, data);
    const double seconds = Seconds(Clock::now() - start);
    return ok ? seconds : -1;
}

// The raw client on a connection of its own (section 3). With cpu, also the processor seconds
// the simulator spent from its start to its end.
double TimeRawToSim(const std::vector<std::string>& simArgs, const std::vector<uint8_t>& header,
                    const std::vector<uint8_t>& data, std::vector<double>* cpu = nullptr) {
    bench::SimLauncher sim(simArgs);
    const double seconds = sim.Started() ? TimeRaw(sim.Port(), header, data) : -1;
    const double used = sim.Stop();
    if (cpu != nullptr) cpu->push_back(used);
    return seconds;
}

std::vector<std::string> SimArgs(uint32_t window) {
    return {"--product-id",         std::to_string(kProduct), "--window",
            std::to_string(window), "--max-file-bytes",       "4294967295"};
}

// Runs a and b alternately (so neither always runs on a warmer machine); false on a failure.
bool Alternate(int runs, const std::function<double()>& a, const std::function<double()>& b,
               std::vector<double>* aTimes, std::vector<double>* bTimes) {
    for (int run = 0; run < runs; ++run) {
        double ta = 1;
        double tb = 1;
        if (run % 2 == 0) {
            ta = a();
            tb = b();
        } else {
            tb = b();
            ta = a();
        }
        if (ta <= 0 || tb <= 0) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return false;
        }
        aTimes->push_back(ta);
        bTimes->push_back(tb);
    }
    return true;
}

std::vector<double> Ratios(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (size_t i = 0; i < over.size(); ++i) ratios.push_back(over[i] / under[i]);
    return ratios;
}

std::vector<double> Rates(double mib, const std::vector<double>& seconds) {
    std::vector<double> rates;
    for (const double s : seconds) rates.push_back(mib / s);
    return rates;
}

// The raw client's send to a fresh printer, prepared exactly as Tessaly's: connected first
// (as TRInitPrinter leaves Tessaly's port open), so neither clock covers a connection.
double TimeRawPair(const std::vector<std::string>& simArgs, const std::vector<uint8_t>& header,
                   const std::vector<uint8_t>& data, std::vector<double>* cpu = nullptr) {
    bench::SimLauncher sim(simArgs);
    const int fd = sim.Started() ? bench::ConnectTo(sim.Port()) : -1;
    if (fd < 0) return -1;
    SettleBeforeTiming();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    const bool ok = bench::RawSendOn(fd, header, data);
    const double seconds = Seconds(Clock::now() - start);
    if (cpu != nullptr) cpu->push_back(ThreadCpuSeconds() - cpuStart);
    ::close(fd);
    return ok ? seconds : -1;
}

bool WireSection(const Settings& settings, const SystemRoot& root) {
    const auto data = Data(settings.wireSizeBytes);
    const auto header = Header(static_cast<uint32_t>(data.size()));
    const double mib = static_cast<double>(data.size()) / (1 << 20);
    std::printf(
        "1. Wire over loopback: %.1f MiB, %d pair(s) per window%s, order alternating; "
        "throughput\n   MiB/s and Tessaly/raw (raw time / Tessaly time of each pair) as median "
        "(min..max)\n",
        mib, settings.pairs, settings.warmUp ? " after a warm-up pair" : "");
    for (const uint32_t window : settings.windows) {
        const auto args = SimArgs(window);
        std::vector<double> tessaly;
        std::vector<double> raw;
        std::vector<double> tessalyCpu;
        std::vector<double> rawCpu;
        const auto timeTessaly = [&] {
            return settings.tessaly ? TimeTessaly(root, args, header, data, &tessalyCpu) : 1.0;
        };
        const auto timeRaw = [&] {
            return settings.baseline ? TimeRawPair(args, header, data, &rawCpu) : 1.0;
        };
        if (settings.warmUp) {
            std::vector<double> ignored;
            if (!Alternate(1, timeTessaly, timeRaw, &ignored, &ignored)) return false;
            tessalyCpu.clear();
            rawCpu.clear();
        }
        if (!Alternate(settings.pairs, timeTessaly, timeRaw, &tessaly, &raw)) return false;
        // The sender's own processor time per MiB: what each client costs, far less swayed
        // by a busy machine than the rates.
        std::vector<double> tessalyMs;
        std::vector<double> rawMs;
        for (const double s : tessalyCpu) tessalyMs.push_back(s * 1000 / mib);
        for (const double s : rawCpu) rawMs.push_back(s * 1000 / mib);
        if (!settings.tessaly || !settings.baseline) {
            const auto& side = settings.tessaly ? tessaly : raw;
            std::printf("   window %7u: %s %s MiB/s, sender processor ms per MiB %s\n", window,
                        settings.tessaly ? "tessaly" : "raw",
                        Spread(Rates(mib, side), "%.1f").c_str(),
                        Spread(settings.tessaly ? tessalyMs : rawMs, "%.3f").c_str());
            continue;
        }
        const auto ratios = Ratios(raw, tessaly);
        std::printf("   window %7u: tessaly %s, raw %s MiB/s\n", window,
                    Spread(Rates(mib, tessaly), "%.1f").c_str(),
                    Spread(Rates(mib, raw), "%.1f").c_str());
        std::printf("                   tessaly/raw %s  goal >= 0.95: %s\n",
                    SpreadWithQuartiles(ratios).c_str(), Verdict(Median(ratios) >= 0.95));
        std::printf("                   sender processor ms per MiB: tessaly %s, raw %s\n",
                    Spread(tessalyMs, "%.3f").c_str(), Spread(rawMs, "%.3f").c_str());
    }
    return true;
}

bool LinkSection(const Settings& settings, const SystemRoot& root) {
    const auto data = Data(settings.linkSizeBytes);
    const auto header = Header(static_cast<uint32_t>(data.size()));
    const int runs = std::min(settings.runs, 3);
    std::printf(
        "2. Emulated link %.1f Mbit/s, %.1f MiB, %d run(s) per side: time / (bytes on the "
        "wire both ways / link rate)\n",
        settings.linkBps / 1e6, static_cast<double>(data.size()) / (1 << 20), runs);
    for (const uint32_t window : settings.windows) {
        auto args = SimArgs(window);
        args.insert(args.end(), {"--link-bps", std::to_string(settings.linkBps)});
        const double wire = bench::WireBytes(header.size(), data.size(), window);
        const double ideal = wire * 8 / static_cast<double>(settings.linkBps);
        std::vector<double> tessaly;
        std::vector<double> raw;
        const auto timeTessaly = [&] { return TimeTessaly(root, args, header, data); };
        const auto timeRaw = [&] {
            return settings.baseline ? TimeRawPair(args, header, data) : ideal;
        };
        if (!Alternate(runs, timeTessaly, timeRaw, &tessaly, &raw)) return false;
        std::vector<double> tessalyRatio;
        std::vector<double> rawRatio;
        for (const double t : tessaly) tessalyRatio.push_back(t / ideal);
        for (const double t : raw) rawRatio.push_back(t / ideal);
        const bool ok = Median(tessalyRatio) <= 1.03;
        std::printf(
            "   window %7u: %.3f s at the link rate; tessaly %s, raw %s  goal <= 1.03: %s\n",
            window, ideal, Spread(tessalyRatio, "%.4f").c_str(), Spread(rawRatio, "%.4f").c_str(),
            Verdict(ok));
        // The time beyond the link, per window: the round trip of the reply, during which the
        // link stands idle for any client (the printer answers the moment the data is in).
        const double windows = std::ceil(static_cast<double>(data.size()) / window) + 1;
        std::vector<double> tessalyGap;
        std::vector<double> rawGap;
        for (const double t : tessaly) tessalyGap.push_back((t - ideal) / windows * 1e6);
        for (const double t : raw) rawGap.push_back((t - ideal) / windows * 1e6);
        std::printf("                    beyond the link per window (us): tessaly %s, raw %s\n",
                    Spread(tessalyGap, "%.0f").c_str(), Spread(rawGap, "%.0f").c_str());
    }
    return true;
}

bool SimulatorSection(const Settings& settings) {
    const auto data = Data(settings.sizeBytes);
    const auto header = Header(static_cast<uint32_t>(data.size()));
    const double mib = static_cast<double>(data.size()) / (1 << 20);
    const uint32_t window = settings.windows.size() == 1 ? settings.windows[0] : 65536;
    std::printf("3. Simulator beside a minimal peer, raw client, %.1f MiB, window %u:\n", mib,
                window);
    for (const bool store : {false, true}) {
        std::vector<double> simTimes;
        std::vector<double> peerTimes;
        std::vector<double> simCpu;
        std::vector<double> peerCpu;
        char folder[] = "/tmp/tessaly-bench-store-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return false;
        const std::filesystem::path storeFolder = folder;
        std::optional<std::filesystem::path> peerFile;
        if (store) peerFile = storeFolder / "peer.vx3";
        // Each simulator stores into an empty folder, as the peer overwrites its one file:
        // a folder of earlier runs' files would be loaded (and held) at every start.
        int simRun = 0;
        const auto timeSim = [&] {
            auto args = SimArgs(window);
            const auto simFolder = storeFolder / ("sim" + std::to_string(++simRun));
            if (store) args.insert(args.end(), {"--store", simFolder.string()});
            const double seconds = TimeRawToSim(args, header, data, &simCpu);
            std::error_code ignored;
            std::filesystem::remove_all(simFolder, ignored);
            return seconds;
        };
        const auto timePeer = [&] {
            bench::MinimalPeer peer(window, peerFile);
            const double seconds = peer.Started() ? TimeRaw(peer.Port(), header, data) : -1.0;
            peerCpu.push_back(peer.Stop());
            return seconds;
        };
        const bool ran = Alternate(settings.runs, timeSim, timePeer, &simTimes, &peerTimes);
        std::error_code ignored;
        std::filesystem::remove_all(storeFolder, ignored);
        if (!ran) return false;
        const auto ratios = Ratios(peerTimes, simTimes);
        const bool ok = Median(ratios) >= 0.8;
        std::printf(
            "   %s: simulator %s, minimal peer %s MiB/s; simulator/peer %s  "
            "goal >= 0.8: %s\n",
            store ? "with --store   " : "without --store",
            Spread(Rates(mib, simTimes), "%.1f").c_str(),
            Spread(Rates(mib, peerTimes), "%.1f").c_str(), Spread(ratios).c_str(), Verdict(ok));
        // Processor time per MiB taken in, whole process: less swayed by a busy machine than
        // the rates, it shows what each side costs.
        std::vector<double> simMs;
        std::vector<double> peerMs;
        for (const double s : simCpu) simMs.push_back(s * 1000 / mib);
        for (const double s : peerCpu) peerMs.push_back(s * 1000 / mib);
        std::printf("                    processor ms per MiB: simulator %s, minimal peer %s\n",
                    Spread(simMs, "%.2f").c_str(), Spread(peerMs, "%.2f").c_str());
    }
    return true;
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
            settings->wireSizeBytes = 1u << 20;
            settings->sizeBytes = 1u << 20;
            settings->linkSizeBytes = 256u << 10;
            settings->pairs = 1;
            settings->runs = 1;
            settings->warmUp = false;
        } else if (arg == "--only" && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "tessaly") == 0 ||
                    std::strcmp(argv[i + 1], "baseline") == 0)) {
            const bool tessalyOnly = std::strcmp(argv[++i], "tessaly") == 0;
            settings->tessaly = tessalyOnly;
            settings->baseline = !tessalyOnly;
        } else if (arg == "--no-wire") {
            settings->wire = false;
        } else if (arg == "--no-link") {
            settings->link = false;
        } else if (arg == "--no-sim") {
            settings->simulator = false;
        } else if (arg == "--size-mib" && next(&value) && value <= 2048) {
            settings->wireSizeBytes = value << 20;
            settings->sizeBytes = value << 20;
        } else if (arg == "--no-warm-up") {
            settings->warmUp = false;
        } else if (arg == "--pin") {
            settings->pin = true;
        } else if (arg == "--cpus" && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%d,%d", &settings->senderCpu, &settings->peerCpu) ==
                       2) {
            settings->pin = true;
            ++i;
        } else if (arg == "--pairs" && next(&value) && value <= 200) {
            settings->pairs = static_cast<int>(value);
        } else if (arg == "--link-size-mib" && next(&value) && value <= 2048) {
            settings->linkSizeBytes = value << 20;
        } else if (arg == "--link-bps" && next(&value)) {
            settings->linkBps = value;
        } else if (arg == "--window" && next(&value) && value <= 0xFFFFFFFFu) {
            settings->windows = {static_cast<uint32_t>(value)};
        } else if (arg == "--runs" && next(&value) && value <= 100) {
            settings->runs = static_cast<int>(value);
            settings->pairs = static_cast<int>(value);
        } else {
            std::fprintf(stderr,
                         "usage: tessaly_bench [--smoke] [--size-mib N] [--runs N] [--pairs N]\n"
                         "                     [--window N] [--only tessaly|baseline]\n"
                         "                     [--no-wire] [--no-link] [--no-sim] [--no-warm-up]\n"
                         "                     [--pin | --cpus SENDER,PRINTER]\n"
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
    if (settings.pin) {
        const bool chosen =
            settings.senderCpu >= 0 || bench::TwoCpus(&settings.senderCpu, &settings.peerCpu);
        if (chosen && bench::PlaceOnCpus(settings.senderCpu, settings.peerCpu)) {
            std::printf(
                "Sender on processor %d, printer on processor %d (the same for both "
                "sides)\n",
                settings.senderCpu, settings.peerCpu);
        } else {
            std::printf("Sender and printer not pinned (those processors cannot be used)\n");
        }
    }
    const SystemRoot root;
    if (settings.wire && !WireSection(settings, root)) return 1;
    if (settings.link && settings.tessaly && !LinkSection(settings, root)) return 1;
    const bool both = settings.tessaly && settings.baseline;
    if (settings.simulator && both && !SimulatorSection(settings)) return 1;
    return 0;
}
