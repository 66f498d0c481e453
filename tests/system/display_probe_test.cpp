// The display probe decides, without the toolkit, whether dialogs can be shown.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "sendora/system/display_probe.h"

namespace fs = std::filesystem;

namespace {

using sendora::DisplayState;

// Sets the display variables for one case and puts the old values back.
class DisplayEnvironment {
  public:
    // Clears all six variables before setting those of the case, so that a display or platform of
    // the session running the tests cannot decide the outcome. A case may only set names from this
    // list, because the destructor restores no others.
    explicit DisplayEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                 "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_PLUGIN_PATH"}) {
            const char* old = std::getenv(name);
            // The value is copied before unsetenv, after which the pointer from getenv may no
            // longer be used. An unset variable is kept as nullopt, apart from one that is set but
            // empty.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Variables that were unset before are removed again, not left empty, since the two can mean
    // different things to a reader.
    ~DisplayEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A listening Unix socket standing in for a Wayland compositor.
class Compositor {
  public:
    // It never accepts. A connect to a listening Unix socket succeeds as soon as it fits in the
    // backlog, which is enough for a probe that only asks whether somebody answers. The folder of
    // the path must exist before the bind.
    explicit Compositor(const fs::path& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the copy stops one byte short of the array, so the path
        // stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
    }
    // Closing a bound Unix socket leaves its file behind, hence the unlink.
    ~Compositor() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }

  private:
    fs::path m_path;
    int m_fd = -1;
};

TEST(DisplayProbe, DecidesFromTheEnvironmentWhatCanBeShown) {
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path runtime =
        fs::temp_directory_path() / ("sendora-probe-" + std::to_string(::getpid()));
    fs::create_directories(runtime);
    const Compositor compositor(runtime / "wayland-7");
    // Platform plugins as the toolkit names them: one folder given directly, one below a
    // plugin folder.
    fs::create_directories(runtime / "direct");
    fs::create_directories(runtime / "plugins" / "platforms");
    std::ofstream(runtime / "direct" / "libqoffscreen.so") << "plugin";
    std::ofstream(runtime / "plugins" / "platforms" / "libqprobetest.so") << "plugin";
    fs::create_directories(runtime / "direct" / "libqx");
    // This file makes the case "x/y" meaningful: put between "libq" and ".so", that name leads to
    // an existing file. The platform has to be refused for its slash and not because nothing was
    // found.
    std::ofstream(runtime / "direct" / "libqx" / "y.so") << "plugin";
    const std::string direct = (runtime / "direct").string();
    // The first folder does not exist, so the plugin is found only if the search goes on to the
    // second.
    const std::string pluginPath = "/nonexistent:" + (runtime / "plugins").string();
    struct Case {
        std::map<std::string, std::string> env;
        DisplayState state;
        // Filled only where the probe itself settles on Wayland. Where QT_QPA_PLATFORM already
        // names a usable platform it stays empty.
        std::string platform;
    };
    const std::string rt = runtime.string();
    // The cases take it that no X server answers on display :93. An offscreen platform is usable
    // beside it, so that display is not consulted there. In "nosuchplatform;probetest:arg=1" the
    // second entry counts, with its argument after the colon left out of the plugin name.
    const Case cases[] = {
        {{}, DisplayState::None, ""},
        {{{"QT_QPA_PLATFORM", "offscreen"}, {"QT_QPA_PLATFORM_PLUGIN_PATH", direct}},
         DisplayState::Usable,
         ""},
        {{{"QT_QPA_PLATFORM", "offscreen"},
          {"QT_QPA_PLATFORM_PLUGIN_PATH", direct},
          {"DISPLAY", ":93"}},
         DisplayState::Usable,
         ""},
        {{{"QT_QPA_PLATFORM", "probetest"}, {"QT_PLUGIN_PATH", pluginPath}},
         DisplayState::Usable,
         ""},
        {{{"QT_QPA_PLATFORM", "nosuchplatform;probetest:arg=1"}, {"QT_PLUGIN_PATH", pluginPath}},
         DisplayState::Usable,
         ""},
        // A platform the toolkit has no plugin for would abort it: not usable.
        {{{"QT_QPA_PLATFORM", "nosuchplatform"}, {"QT_PLUGIN_PATH", pluginPath}},
         DisplayState::Unusable,
         ""},
        {{{"QT_QPA_PLATFORM", "nosuchplatform"}, {"DISPLAY", ":93"}}, DisplayState::Unusable, ""},
        {{{"QT_QPA_PLATFORM", "x/y"}, {"QT_QPA_PLATFORM_PLUGIN_PATH", direct}},
         DisplayState::Unusable,
         ""},
        {{{"QT_QPA_PLATFORM", ";"}}, DisplayState::Unusable, ""},
        // An unknown platform beside a window system leaves the choice to that display.
        {{{"QT_QPA_PLATFORM", "nosuchplatform;wayland"},
          {"XDG_RUNTIME_DIR", rt},
          {"WAYLAND_DISPLAY", "wayland-7"}},
         DisplayState::Usable,
         ""},
        {{{"XDG_RUNTIME_DIR", rt}, {"WAYLAND_DISPLAY", "wayland-7"}},
         DisplayState::Usable,
         "wayland"},
        {{{"WAYLAND_DISPLAY", rt + "/wayland-7"}}, DisplayState::Usable, "wayland"},
        {{{"XDG_RUNTIME_DIR", rt}, {"WAYLAND_DISPLAY", "wayland-8"}}, DisplayState::Unusable, ""},
        {{{"WAYLAND_DISPLAY", "wayland-7"}}, DisplayState::Unusable, ""},  // no runtime folder
        // The person asked for X, which does not answer: the compositor does not count.
        {{{"XDG_RUNTIME_DIR", rt},
          {"WAYLAND_DISPLAY", "wayland-7"},
          {"QT_QPA_PLATFORM", "xcb"},
          {"DISPLAY", ":93"}},
         DisplayState::Unusable,
         ""},
        {{{"DISPLAY", ":93"}}, DisplayState::Unusable, ""},
        {{{"DISPLAY", "not a display"}}, DisplayState::Unusable, ""},
    };
    for (const Case& c : cases) {
        // Must be in place before the probe reads the environment. It is destroyed at the end of
        // each round, so the next case starts from the old values.
        const DisplayEnvironment env(c.env);
        const sendora::DisplayProbe probe = sendora::ProbeDisplay(std::chrono::milliseconds(500));
        std::string described;
        for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
        EXPECT_EQ(probe.state, c.state) << described;
        EXPECT_EQ(probe.platform, c.platform) << described;
        // A problem is reported for Unusable alone. Having no display set at all is None, an
        // ordinary state without a complaint.
        EXPECT_EQ(probe.problem.empty(), c.state != DisplayState::Unusable) << described;
    }
    fs::remove_all(runtime);
}

}  // namespace
