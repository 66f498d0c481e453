// Finds out, without the toolkit, whether the display the environment names can be opened.
//
// The toolkit aborts the whole process when its display cannot be opened, so start-up asks
// first: a Wayland socket is connected to; an X server is opened through libxcb (the library
// the toolkit's X support uses, loaded only for this), which also checks the authorisation.
// A display that does not answer within the time limit counts as not usable.
#pragma once

#include <chrono>
#include <string>

namespace sendora {

enum class DisplayState {
    None,      // no display named: QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY are unset
    Usable,    // a display that answered, or a platform that needs none (offscreen, ...) and
               // whose toolkit plugin is there
    Unusable,  // named, but it cannot be opened; see DisplayProbe::problem
};

struct DisplayProbe {
    DisplayState state = DisplayState::None;
    // The toolkit platform to ask for ("xcb", "wayland"), or empty for the toolkit's own
    // choice (also when QT_QPA_PLATFORM is set: the person's choice is kept).
    std::string platform;
    // Why the display cannot be used, e.g. "the display :5 cannot be opened".
    std::string problem;
};

inline constexpr std::chrono::milliseconds kDisplayProbeBudget{2000};

// Looks at QT_QPA_PLATFORM, WAYLAND_DISPLAY (relative to XDG_RUNTIME_DIR) and DISPLAY. A
// platform other than xcb and wayland counts only when its plugin (libq<name>.so) is in
// QT_QPA_PLATFORM_PLUGIN_PATH, a QT_PLUGIN_PATH folder's platforms/, the toolkit's own plugin
// folder or platforms/ beside the program; an unknown one is not usable.
DisplayProbe ProbeDisplay(std::chrono::milliseconds budget = kDisplayProbeBudget);

// The single checks, for tests: true when the server answers within `budget`.
bool CanOpenWaylandDisplay(const std::string& name);
bool CanOpenX11Display(const std::string& name, std::chrono::milliseconds budget);

}  // namespace sendora
