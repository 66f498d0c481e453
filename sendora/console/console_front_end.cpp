#include "sendora/console/console_front_end.h"

#include "sendora/common/format_text.h"
#include "sendora/resources/string_table.h"

namespace sendora {

ConsoleFrontEnd::ConsoleFrontEnd(ConsoleWriter& writer, std::string caption,
                                 std::string processingText, std::string noDisplayReason)
    : m_writer(writer),
      m_ui(writer, std::move(caption), std::move(processingText)),
      m_noDisplayReason(std::move(noDisplayReason)) {}

UserInterface& ConsoleFrontEnd::Ui() {
    return m_ui;
}

int ConsoleFrontEnd::ExplainNoDisplay() {
    const std::string why = m_noDisplayReason.empty() ? "" : " (" + m_noDisplayReason + ")";
    m_writer.WriteMessage("sendora: " + FormatText(LoadString(ids::kNoDisplay), {why}));
    return kDialogNotCreated;
}

int ConsoleFrontEnd::RunMainDialog(const std::string& /*packagePath*/) {
    return ExplainNoDisplay();
}

int ConsoleFrontEnd::RunSimpleDialog(const std::string& /*packagePath*/) {
    return ExplainNoDisplay();
}

void ConsoleFrontEnd::RaiseFromOtherInstance() {
    // Nothing to raise: the console run shows no window.
}

std::unique_ptr<FrontEnd> CreateConsoleFrontEnd(std::string noDisplayReason) {
    return std::make_unique<ConsoleFrontEnd>(ConsoleWriter::StandardError(),
                                             LoadString(ids::kAppName), LoadDialogText("2150.2151"),
                                             std::move(noDisplayReason));
}

}  // namespace sendora
