/*
 * Loads shared libraries and ties each dlopen handle to a movable owner that unloads it.
 * LoadLibrary tries the caller's absolute folders through Library::OpenPath and then, if
 * LD_LIBRARY_PATH allows it, hands the bare name to the system loader. A failed load gives back an
 * empty Library and a text for the caller. ProgramPath and ProgramFolder find the running
 * executable, which helps a caller build its folder list.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace platform {
namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// Built by appending: GCC 12 at -O3 wrongly reports "literal + string&&" as overlapping.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

// dlerror clears its message when read, so this is called once, directly after the failed dlopen;
// a second call would find null.
std::string DlError() {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string("unknown error");
}

// An empty or relative element of LD_LIBRARY_PATH makes the loader search relative to the
// current directory.
bool LoaderSearchesCurrentDirectory() {
    const char* value = std::getenv("LD_LIBRARY_PATH");
    if (value == nullptr) return false;
    std::string_view paths(value);
    if (paths.empty()) return false;
    while (true) {
        // For "/a:" the first round takes "/a" and removes three characters; the second finds no
        // separator, takes the empty rest and returns true. "/a:/b" ends with false.
        std::size_t end = paths.find_first_of(":;");
        std::string_view element = paths.substr(0, end);
        if (element.empty() || element.front() != '/') return true;
        if (end == std::string_view::npos) return false;
        paths.remove_prefix(end + 1);
    }
}

}  // namespace

Library::~Library() {
    Close();
}

// The source is left with a null handle, so its destructor does not unload the library that moved
// here.
Library::Library(Library&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

// May be called repeatedly, as the handle is null afterwards. Addresses obtained from Symbol must
// not be used once the library is unloaded.
void Library::Close() {
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
    m_path.clear();
}

void* Library::Symbol(const char* name) const {
    // On glibc a null handle is RTLD_DEFAULT, and dlsym would search the whole program instead of
    // finding nothing.
    if (m_handle == nullptr || name == nullptr) return nullptr;
    return dlsym(m_handle, name);
}

Library Library::OpenPath(const std::filesystem::path& path, std::string* error) {
    Library library;
    std::string text = path.string();
    // Without a slash dlopen would search by name instead of loading this very file.
    if (text.find('/') == std::string::npos) {
        SetError(error, "\"" + text + "\" is not a path");
        return library;
    }
    // RTLD_NOW makes an unresolved symbol fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    library.m_handle = dlopen(text.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.m_handle == nullptr) {
        SetError(error, DlError());
        return library;
    }
    library.m_path = std::move(text);
    return library;
}

Library LoadLibrary(std::string_view fileName, std::span<const std::filesystem::path> folders,
                    std::string* error) {
    // A slash would lead out of the folder being tried, and a NUL would cut the name short once it
    // is passed on as a C string.
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string_view::npos ||
        fileName.find('\0') != std::string_view::npos) {
        SetError(error, Quoted(fileName) + " is not a bare file name");
        return Library();
    }
    // Stays in place when no folder holds the file; otherwise the reason of the latest candidate
    // that failed to load replaces it.
    std::string lastError = Quoted(fileName) + " not found";
    for (const std::filesystem::path& folder : folders) {
        if (!folder.is_absolute()) continue;
        std::filesystem::path candidate = folder / fileName;
        std::error_code ec;
        // With `ec` an unreadable folder does not throw; it counts as not holding the file.
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        std::string why;
        Library library = Library::OpenPath(candidate, &why);
        if (library) return library;
        lastError = why;
    }
    if (LoaderSearchesCurrentDirectory()) {
        SetError(error, lastError +
                            "; the system search is skipped because LD_LIBRARY_PATH "
                            "would make it look in the current directory");
        return Library();
    }
    Library library;
    std::string name(fileName);
    library.m_handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.m_handle == nullptr) {
        SetError(error, DlError());
        return library;
    }
    library.m_path = std::move(name);
    return library;
}

std::filesystem::path ProgramPath() {
    std::error_code ec;
    // The link is read without throwing; on an error the result is an empty path, which
    // ProgramFolder passes on.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

std::filesystem::path ProgramFolder() {
    std::filesystem::path path = ProgramPath();
    return path.empty() ? path : path.parent_path();
}

}  // namespace platform
