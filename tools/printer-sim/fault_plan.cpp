#include "fault_plan.h"

#include <charconv>

namespace printersim {
namespace {

struct KindName {
    FaultKind kind;
    std::string_view name;
};
constexpr KindName kKinds[] = {
    {FaultKind::Refuse, "refuse"},          {FaultKind::Stall, "stall"},
    {FaultKind::ZeroWindow, "zero-window"}, {FaultKind::Short, "short"},
    {FaultKind::Garble, "garble"},          {FaultKind::Drop, "drop"},
};

struct StepName {
    StepKind kind;
    std::string_view name;
    bool numbered;
};
// A step kind without a row here cannot be parsed, and DescribeFault would print nothing after the
// @ for it.
constexpr StepName kSteps[] = {
    {StepKind::Status, "status", false},
    {StepKind::ModeChange, "mode", false},
    {StepKind::Delete, "delete", false},
    {StepKind::List, "list", false},
    {StepKind::SendHeader, "header", false},
    {StepKind::SendWindow, "window", true},
    {StepKind::SendFinal, "final", false},
    {StepKind::ReceiveHeader, "receive-header", false},
    {StepKind::ReceiveWindow, "receive-window", true},
    {StepKind::Restart, "restart", false},
};

bool HasStatusReply(StepKind step) {
    return step != StepKind::List;
}

}  // namespace

// `error` must point to a string, which is written only on failure. For "stall@window:2" the kind
// is "stall", the step text "window:2" is cut at the colon into "window" and "2", and the result
// is SendWindow with window 2.
std::optional<Fault> ParseFault(std::string_view text, std::string* error) {
    const auto at = text.find('@');
    if (at == std::string_view::npos) {
        *error = "a fault is written KIND@STEP: " + std::string(text);
        return std::nullopt;
    }
    const auto kindText = text.substr(0, at);
    auto stepText = text.substr(at + 1);
    Fault fault;
    bool kindFound = false;
    for (const auto& entry : kKinds) {
        if (entry.name == kindText) {
            fault.kind = entry.kind;
            kindFound = true;
        }
    }
    if (!kindFound) {
        *error = "unknown fault kind: " + std::string(kindText);
        return std::nullopt;
    }
    std::string_view numberText;
    if (const auto colon = stepText.find(':'); colon != std::string_view::npos) {
        numberText = stepText.substr(colon + 1);
        stepText = stepText.substr(0, colon);
    }
    const StepName* step = nullptr;
    for (const auto& entry : kSteps) {
        if (entry.name == stepText) step = &entry;
    }
    if (step == nullptr) {
        *error = "unknown fault step: " + std::string(stepText);
        return std::nullopt;
    }
    fault.step.kind = step->kind;
    if (step->numbered) {
        uint32_t number = 0;
        const auto [end, status] =
            std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
        // from_chars stops at the first character that is not a digit, so `end` must reach the end
        // of the text: "2x" is refused. So are "0", as windows count from 1, and 4294967296, which
        // overflows uint32_t.
        if (numberText.empty() || status != std::errc() ||
            end != numberText.data() + numberText.size() || number == 0) {
            *error = "step " + std::string(step->name) +
                     " needs a window number from 1: " + std::string(text);
            return std::nullopt;
        }
        fault.step.window = number;
    } else if (!numberText.empty()) {
        *error = "step " + std::string(step->name) + " takes no number: " + std::string(text);
        return std::nullopt;
    }
    if ((fault.kind == FaultKind::Refuse || fault.kind == FaultKind::ZeroWindow) &&
        !HasStatusReply(fault.step.kind)) {
        *error = "only a status reply can be refused or grant a zero window: " + std::string(text);
        return std::nullopt;
    }
    return fault;
}

std::string DescribeFault(const Fault& fault) {
    std::string text;
    for (const auto& entry : kKinds) {
        if (entry.kind == fault.kind) text = std::string(entry.name);
    }
    text += '@';
    for (const auto& entry : kSteps) {
        if (entry.kind == fault.step.kind) {
            text += entry.name;
            if (entry.numbered) text += ':' + std::to_string(fault.step.window);
        }
    }
    return text;
}

std::optional<FaultKind> FaultPlan::Strike(const Step& step, const Step* alsoStep) {
    for (auto& fault : m_faults) {
        if (fault.fired >= m_times && !m_repeat) continue;
        if (fault.step == step || (alsoStep != nullptr && fault.step == *alsoStep)) {
            ++fault.fired;
            return fault.kind;
        }
    }
    return std::nullopt;
}

}  // namespace printersim
