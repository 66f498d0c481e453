// description_bench: what reading spooler.json costs at 1,024 queues (the most it may list),
// beside yardsticks measured in the same run, the sides alternating (never as a timed test):
//
//  1. the JSON library's tree of the same text (nlohmann's ordered_json, the first step of
//     the full reading that a file which is not plain takes). Goal: at most 0.40 of its time.
//     The hand tokenizer this reading replaced took 0.31 to 0.34 of it, measured beside it
//     here, so the goal is that reader's time and a fifth. The tree allocates for every value
//     as the program's reading does, so a busy machine sways both alike;
//  2. the floor, without a goal: the JSON parser alone over the same text with the same checks
//     (UTF-8, strict JSON), keeping nothing: the parser's own share. It allocates nothing, so
//     its ratio moves with the machine's load (the hand reader, unchanged, measured 2.5 and
//     3.5 times it a quarter of an hour apart).
//
//   description_bench [--queues N] [--runs N] [--smoke]
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/series.h"
#include "platform/spooler_description.h"

namespace {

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

using bench::Median;
using bench::Seconds;
using bench::Spread;

bool ProgramReads(const std::string& text, std::size_t queues) {
    platform::detail::SpoolerDescription description;
    std::string error;
    return platform::detail::ParseSpoolerDescription(text, "spooler.json", description, error) ==
               platform::SpoolerResult::Ok &&
           description.queues.size() == queues;
}

bool TreeReads(const std::string& text) {
    return !nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false).is_discarded();
}

// As the program parses: strings decoded in place in a copy of the text.
bool FloorReads(const std::string& text) {
    std::string copy;
    copy.reserve(text.size() + 4);
    copy.append(text).append(4, '\0');
    rapidjson::InsituStringStream stream(copy.data());
    rapidjson::BaseReaderHandler<> keepNothing;
    rapidjson::Reader parser;
    constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag;
    return !parser.Parse<kFlags>(stream, keepNothing).IsError();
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
    bool allRead = true;
    const auto timeOurs = [&] { return Seconds([&] { allRead &= ProgramReads(text, queues); }); };
    std::vector<double> program;
    // The program's reading over a yardstick's time, pair by pair, each yardstick in a series of
    // its own: the tree's many allocations would leave the caches colder for whatever follows.
    const auto ratios = [&](auto&& yardstick) {
        std::vector<double> ratio;
        for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches and is not counted
            double ours = 0;
            double theirs = 0;
            // The sides take turns at going first, so neither always meets the busier moment.
            if (run % 2 == 0) {
                ours = timeOurs();
                theirs = Seconds(yardstick);
            } else {
                theirs = Seconds(yardstick);
                ours = timeOurs();
            }
            if (run == 0) continue;
            program.push_back(ours);
            ratio.push_back(ours / theirs);
        }
        return ratio;
    };
    const std::vector<double> toTree = ratios([&] { allRead &= TreeReads(text); });
    const std::vector<double> toFloor = ratios([&] { allRead &= FloorReads(text); });
    if (!allRead) {
        std::fprintf(stderr, "description_bench: a reading failed\n");
        return 1;
    }
    std::printf("Reading spooler.json of %zu queues (%zu bytes), %d runs (median (min..max))\n",
                queues, text.size(), runs);
    std::printf("  the program's reading: %.3f ms\n", Median(program) * 1000);
    std::printf("  program / library's tree   %s   goal <= 0.40\n", Spread(toTree).c_str());
    std::printf("  program / parser alone     %s\n", Spread(toFloor).c_str());
    return 0;
}
