#include "sendora/system/display_probe.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace sendora {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The parts of libxcb the probe needs, looked up by name so the program never links it.
struct Xcb {
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    Connect connect = nullptr;
    HasError hasError = nullptr;
    Disconnect disconnect = nullptr;
};

bool OpenX11(const std::string& name) {
    // Kept loaded for the life of the process: the toolkit loads the same library next, and
    // a timed-out probe thread may still be inside it.
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return false;  // without libxcb the toolkit cannot show anything on X either
    }
    Xcb xcb;
    xcb.connect = reinterpret_cast<Xcb::Connect>(::dlsym(library, "xcb_connect"));
    xcb.hasError = reinterpret_cast<Xcb::HasError>(::dlsym(library, "xcb_connection_has_error"));
    xcb.disconnect = reinterpret_cast<Xcb::Disconnect>(::dlsym(library, "xcb_disconnect"));
    if (xcb.connect == nullptr || xcb.hasError == nullptr || xcb.disconnect == nullptr) {
        return false;
    }
    int screen = 0;
    void* connection = xcb.connect(name.c_str(), &screen);
    if (connection == nullptr) {
        return false;
    }
    const bool ok = xcb.hasError(connection) == 0;
    xcb.disconnect(connection);  // also frees the error object xcb returns on failure
    return ok;
}

// The platform names QT_QPA_PLATFORM lists (';'-separated, arguments after ':' dropped).
std::vector<std::string> PlatformNames(const std::string& platforms) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= platforms.size()) {
        std::size_t end = platforms.find(';', start);
        if (end == std::string::npos) end = platforms.size();
        std::string name = platforms.substr(start, end - start);
        name = name.substr(0, name.find(':'));
        if (!name.empty()) names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

bool IsWindowSystem(const std::string& name) {
    return name == "xcb" || name.starts_with("wayland");
}

// The folders the toolkit looks in for its platform plugins, in its order.
std::vector<std::string> PlatformPluginFolders() {
    std::vector<std::string> folders;
    if (const std::string own = Variable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.empty()) {
        folders.push_back(own);
    }
    const std::string paths = Variable("QT_PLUGIN_PATH");
    for (std::size_t start = 0; start < paths.size();) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        if (end > start) folders.push_back(paths.substr(start, end - start) + "/platforms");
        start = end + 1;
    }
#ifdef SENDORA_QT_PLATFORM_PLUGINS
    folders.emplace_back(SENDORA_QT_PLATFORM_PLUGINS);
#endif
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) folders.push_back((program.parent_path() / "platforms").string());
    return folders;
}

// Whether the toolkit has a plugin for a platform that needs no window system. Plugins are
// known by their file name (libq<name>.so, as the toolkit's own are named); a name that could
// step out of the folder is never looked up.
bool HasPlatformPlugin(const std::string& name) {
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    for (const std::string& folder : PlatformPluginFolders()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder + "/libq" + name + ".so", error)) return true;
    }
    return false;
}

}  // namespace

bool CanOpenWaylandDisplay(const std::string& name) {
    std::string path = name;
    if (path.empty()) {
        return false;
    }
    if (path.front() != '/') {
        const std::string runtime = Variable("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            return false;
        }
        path = runtime + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A local stream socket connects at once or not at all.
    const platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return fd.Valid() &&
           ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool CanOpenX11Display(const std::string& name, std::chrono::milliseconds budget) {
    if (name.empty()) {
        return false;
    }
    // libxcb has no time limit of its own (a remote display that drops packets keeps it
    // waiting for minutes), so it runs on a thread of its own that may be left behind.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> result = answer->get_future();
    std::thread([answer, name] { answer->set_value(OpenX11(name)); }).detach();
    if (result.wait_for(budget) != std::future_status::ready) {
        return false;
    }
    return result.get();
}

DisplayProbe ProbeDisplay(std::chrono::milliseconds budget) {
    DisplayProbe probe;
    const std::string platform = Variable("QT_QPA_PLATFORM");
    const std::string x11 = Variable("DISPLAY");
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    if (!platform.empty()) {
        // The toolkit aborts on a platform it has no plugin for, so a platform that needs no
        // server counts only when its plugin is there.
        bool windowSystemNamed = false;
        for (const std::string& name : PlatformNames(platform)) {
            if (IsWindowSystem(name)) {
                windowSystemNamed = true;
            } else if (HasPlatformPlugin(name)) {
                probe.state = DisplayState::Usable;
                return probe;
            }
        }
        if (!windowSystemNamed) {
            probe.state = DisplayState::Unusable;
            probe.problem = "the platform " + platform + " is not available";
            return probe;
        }
    }
    if (platform.empty() && x11.empty() && wayland.empty()) {
        return probe;
    }
    const bool waylandOk = !wayland.empty() && CanOpenWaylandDisplay(wayland);
    const bool x11Ok = !x11.empty() && CanOpenX11Display(x11, budget);
    // A platform the person named must be the one that answers.
    const bool wantX11 = platform.empty() || platform.find("xcb") != std::string::npos;
    const bool wantWayland = platform.empty() || platform.find("wayland") != std::string::npos;
    if ((wantWayland && waylandOk) || (wantX11 && x11Ok)) {
        probe.state = DisplayState::Usable;
        if (platform.empty() && waylandOk != x11Ok) {
            probe.platform = waylandOk ? "wayland" : "xcb";
        }
        return probe;
    }
    probe.state = DisplayState::Unusable;
    const std::string named = !x11.empty() ? x11 : wayland;
    probe.problem = named.empty() ? "the platform " + platform + " has no display to open"
                                  : "the display " + named + " cannot be opened";
    return probe;
}

}  // namespace sendora
