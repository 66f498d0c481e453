// description_bench: what reading spooler.json costs at 1,024 queues (the most it may list),
// beside yardsticks measured in the same run, the sides alternating (never as a timed test):
//
//  1. the floor: the JSON parser alone going over the same text with the same checks (UTF-8,
//     strict JSON) and keeping nothing; the program's reading builds every queue on top;
//  2. the hand reader the library's parser replaced, while both are in the tree.
//
//   description_bench [--queues N] [--runs N] [--smoke]
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/spooler_description.h"

namespace platform::detail {
bool ReadPlainSpoolerDescriptionByHand(std::string_view text, SpoolerDescription& description);
}

namespace {

using Clock = std::chrono::steady_clock;

// A described system as the demo root writes it: one driver, `count` queues of it with their
// default DEVMODE, printed two spaces per level.
std::string DescriptionText(std::size_t count) {
    using Json = nlohmann::ordered_json;
    Json queues = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "LS820-%04zu", i);
        queues.push_back({{"name", name},
                          {"port", "socket://127.0.0.1:9101"},
                          {"driver", "Velmora LS-820"},
                          {"server", ""},
                          {"attributes", 2048},
                          {"connection", false},
                          {"openable", true},
                          {"devmode",
                           {{"fields", 0x5000E},
                            {"paperSize", 256},
                            {"paperWidth", 620},
                            {"paperLength", 1000},
                            {"orientation", 1},
                            {"formName", "62mm x 100mm"},
                            {"private", "4c4d0000000000000000000000000000"}}}});
    }
    Json papers = Json::array();
    for (int n = 0; n < 8; ++n) {
        papers.push_back({{"number", 256 + n},
                          {"name", std::to_string(29 + 4 * n) + "mm x 100mm"},
                          {"width", 290 + 40 * n},
                          {"length", 1000}});
    }
    Json drivers = Json::array({{{"name", "Velmora LS-820"},
                                 {"monitor", "Lumetta Monitor"},
                                 {"privateSize", 16},
                                 {"fieldsFails", false},
                                 {"papers", papers}}});
    return Json{{"queues", queues}, {"drivers", drivers}}.dump(2) + "\n";
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "median (min..max)" of a series of ratios.
std::string Spread(const std::vector<double>& values) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f (%.3f..%.3f)", Median(values),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

template <typename F>
double Seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool ProgramReads(const std::string& text, std::size_t queues) {
    platform::detail::SpoolerDescription description;
    std::string error;
    return platform::detail::ParseSpoolerDescription(text, "spooler.json", description, error) ==
               platform::SpoolerResult::Ok &&
           description.queues.size() == queues;
}

bool HandReads(const std::string& text, std::size_t queues) {
    platform::detail::SpoolerDescription description;
    return platform::detail::ReadPlainSpoolerDescriptionByHand(text, description) &&
           description.queues.size() == queues;
}

bool FloorReads(const std::string& text) {
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::BaseReaderHandler<> keepNothing;
    rapidjson::Reader parser;
    return !parser.Parse<rapidjson::kParseValidateEncodingFlag>(stream, keepNothing).IsError();
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t queues = platform::detail::kMaxSpoolerQueues;
    int runs = 201;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            runs = 3;
        } else if (arg == "--queues" && i + 1 < argc) {
            queues = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: description_bench [--queues N] [--runs N] [--smoke]\n");
            return 64;
        }
    }
    const std::string text = DescriptionText(queues);
    std::vector<double> program;
    std::vector<double> toFloor;
    std::vector<double> toHand;
    bool allRead = true;
    for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches and is not counted
        double ours = 0;
        double floor = 0;
        double hand = 0;
        const auto timeOurs = [&] {
            ours = Seconds([&] { allRead &= ProgramReads(text, queues); });
        };
        const auto timeFloor = [&] { floor = Seconds([&] { allRead &= FloorReads(text); }); };
        const auto timeHand = [&] { hand = Seconds([&] { allRead &= HandReads(text, queues); }); };
        // The sides take turns at going first, so none always meets the busier moment.
        if (run % 3 == 0) {
            timeOurs();
            timeFloor();
            timeHand();
        } else if (run % 3 == 1) {
            timeFloor();
            timeHand();
            timeOurs();
        } else {
            timeHand();
            timeOurs();
            timeFloor();
        }
        if (run == 0) continue;
        program.push_back(ours);
        toFloor.push_back(ours / floor);
        toHand.push_back(ours / hand);
    }
    if (!allRead) {
        std::fprintf(stderr, "description_bench: a reading failed\n");
        return 1;
    }
    std::printf("Reading spooler.json of %zu queues (%zu bytes), %d runs (median (min..max))\n",
                queues, text.size(), runs);
    std::printf("  the program's reading: %.3f ms\n", Median(program) * 1000);
    std::printf("  program / parser alone     %s\n", Spread(toFloor).c_str());
    std::printf("  program / hand reader      %s   goal <= 1.20\n", Spread(toHand).c_str());
    return 0;
}
