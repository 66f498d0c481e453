// Dynamic libraries: dlopen / dlsym / dlclose behind an RAII handle, and a loader that looks
// a bare file name up in the caller's folders first and then by the system's search order,
// never in the current directory.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A loaded library. Move-only; destroying or Close() unloads it (dlclose). Not thread-safe
// per object, but separate objects may be used from separate threads.
class Library {
  public:
    Library() = default;
    ~Library();
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the file at `path`, which must name a file explicitly: absolute, or relative and
    // containing a '/' (then it is relative to the current directory, by the caller's
    // choice). A bare name is refused; use LoadLibrary for that. On failure the result is
    // not loaded and *error (when given) says why.
    static Library OpenPath(const std::filesystem::path& path, std::string* error = nullptr);

    bool IsLoaded() const { return m_handle != nullptr; }
    explicit operator bool() const { return IsLoaded(); }
    void Close();

    // The file that was loaded (as given, or as found in a folder; for a library found by
    // the system's search order, the bare name).
    const std::string& Path() const { return m_path; }

    // The address of an exported symbol, or nullptr when absent or not loaded.
    void* Symbol(const char* name) const;

    // The exported function `name` as a function pointer of type F, or nullptr.
    template <class F>
    F Function(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }

  private:
    friend Library LoadLibrary(std::string_view fileName,
                               std::span<const std::filesystem::path> folders, std::string* error);

    void* m_handle = nullptr;
    std::string m_path;
};

// Loads the library `fileName`, which must be a bare file name (no '/', not empty, not "."
// or ".."). Each folder of `folders` is tried in order (relative folders are skipped, as
// they would depend on the current directory); then the name is handed to the system's
// search order (LD_LIBRARY_PATH, run paths, the loader cache, the standard folders). That
// last step is skipped when LD_LIBRARY_PATH holds an empty or relative element, since the
// loader would then search the current directory. A file found in a folder that fails to
// load does not stop the search. On failure the result is not loaded and *error says why.
Library LoadLibrary(std::string_view fileName, std::span<const std::filesystem::path> folders,
                    std::string* error = nullptr);

// The full path of the running program (/proc/self/exe); empty if it cannot be read.
std::filesystem::path ProgramPath();

// The folder of the running program, without a trailing slash; empty if unknown.
std::filesystem::path ProgramFolder();

}  // namespace platform
