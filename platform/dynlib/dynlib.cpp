/*
 * Maps Windows library names to Linux shared-object file names and opens them with dlopen, trying
 * an override table, then the executable's folder, then the system library path. Library::load
 * walks those places in that order and stops at the first that opens. The override table is one
 * process-wide map guarded by one mutex and shared by set_override, clear_overrides and load. When
 * LD_LIBRARY_PATH as set at start holds an empty or relative element, system_search replaces the
 * loader's bare-name search with a walk over absolute folders, so dlopen only ever gets an
 * absolute path or a bare name. Loader errors of each attempt are joined into one string.
 */
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace quillon::dynlib {
namespace {

// Only ASCII A to Z are changed, so the result does not depend on the locale and the bytes of a
// UTF-8 name pass through unchanged.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Function-local statics are built on first use, and that first construction is thread-safe, so
// overrides can be set or read from any thread.
std::mutex& overrides_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::string>& overrides() {
    static std::map<std::string, std::string> m;
    return m;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// LD_LIBRARY_PATH as the dynamic loader saw it at process start (it does not
// follow later changes of the environment): the initial environment block.
std::string initial_library_path() {
    std::ifstream in("/proc/self/environ", std::ios::binary);
    std::string entry;
    constexpr std::string_view kName = "LD_LIBRARY_PATH=";
    // Entries are separated by NUL bytes; an unreadable file or a missing variable gives empty,
    // which system_search treats as leaving the loader's search alone.
    while (std::getline(in, entry, '\0')) {
        if (entry.compare(0, kName.size(), kName) == 0) return entry.substr(kName.size());
    }
    return {};
}

// Splits on ':' or ';' and keeps empty elements: "a::b" gives "a", "", "b", and a trailing
// separator gives a final empty element, which system_search counts as unsafe.
std::vector<std::string> split_path_list(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = list.find_first_of(":;", start);
        parts.push_back(list.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    return parts;
}

// The folders of the system library path that hold no relative element.
// When LD_LIBRARY_PATH holds an empty or relative element, the loader's own
// search by bare name would look in the current directory, so the search is
// then done here over the absolute elements and the standard folders instead.
struct SystemSearch {
    bool loader_search_is_safe = true;
    std::vector<std::string> folders;  // used when the loader's search is not safe
};

SystemSearch system_search() {
    SystemSearch s;
    const std::string list = initial_library_path();
    // Without LD_LIBRARY_PATH the loader's own search is used.
    if (list.empty()) return s;
    for (const std::string& part : split_path_list(list)) {
        // One empty or relative element, such as "lib" in "/opt/x:lib", marks the whole path
        // unsafe.
        if (part.empty() || part.front() != '/') s.loader_search_is_safe = false;
    }
    if (s.loader_search_is_safe) return s;
    for (const std::string& part : split_path_list(list)) {
        if (!part.empty() && part.front() == '/') s.folders.push_back(part);
    }
    // The absolute elements come first in their own order, then the standard folders; the
    // multiarch folders are added only on x86-64 and AArch64 builds.
    for (const char* folder : {"/usr/local/lib",
#if defined(__x86_64__)
                               "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu",
#elif defined(__aarch64__)
                               "/usr/lib/aarch64-linux-gnu", "/lib/aarch64-linux-gnu",
#endif
                               "/usr/lib64", "/lib64", "/usr/lib", "/lib"}) {
        s.folders.emplace_back(folder);
    }
    return s;
}

// Appends to the caller's text with "; " between reasons, so every failed attempt in load is
// reported; a null pointer means the caller wants no text.
void add_error(std::string* error, const std::string& what) {
    if (!error) return;
    if (!error->empty()) *error += "; ";
    *error += what;
}

void* open_file(const std::string& name, std::string* error) {
    ::dlerror();
    // RTLD_NOW resolves every symbol at open, so a missing symbol fails here rather than at a
    // later call; RTLD_LOCAL keeps the library's symbols out of later libraries' resolution.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        add_error(error, why ? std::string(why) : name + ": cannot be loaded");
    }
    return handle;
}

}  // namespace

std::string linux_file_name(std::string_view windows_name) {
    const std::string name = lowered(windows_name);
    // The searched set is built from three characters so that the NUL byte is included; a literal
    // alone would end at the NUL. A name like "..\\x.dll" is refused for its backslash.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        return {};
    }
    // A name already ending in ".so", and longer than that suffix, is used as given, lowered.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) return name;
    std::string stem = name;
    // "Foo.Dll" lowers to "foo.dll", loses ".dll" and becomes "libfoo.so"; a bare ".dll" leaves an
    // empty stem, which the next line refuses.
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".dll") == 0) stem.resize(stem.size() - 4);
    if (stem == "." || stem == ".." || stem.empty()) return {};
    return "lib" + stem + ".so";
}

std::string program_folder() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no NUL; a result filling all 4096 bytes may have been cut, so it counts as
    // unknown.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    std::string exe(buf.data(), static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    // An executable at "/prog" has folder "/", which load turns into "/libx.so" rather than
    // "//libx.so".
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

void set_override(std::string_view windows_name, std::string file_path) {
    const std::string key = lowered(windows_name);
    std::lock_guard lock(overrides_mutex());
    // Keys are lowered so an override matches the name in any case; an empty path removes the key.
    if (file_path.empty()) {
        overrides().erase(key);
        return;
    }
    if (file_path.front() != '/') return;  // only absolute paths are ever loaded
    overrides()[key] = std::move(file_path);
}

void clear_overrides() {
    std::lock_guard lock(overrides_mutex());
    overrides().clear();
}

std::unique_ptr<Library> Library::load(std::string_view windows_name, std::string* error) {
    if (error) error->clear();
    {
        std::string path;
        {
            std::lock_guard lock(overrides_mutex());
            // The path is copied out under the lock so that dlopen runs without holding the mutex.
            const auto it = overrides().find(lowered(windows_name));
            if (it != overrides().end()) path = it->second;
        }
        // An override, when set, is the only place tried: failing to open it returns nullptr with
        // no fallback to the other folders.
        if (!path.empty()) {
            void* handle = open_file(path, error);
            if (!handle) return nullptr;
            return std::unique_ptr<Library>(new Library(handle, path));
        }
    }

    const std::string file = linux_file_name(windows_name);
    if (file.empty()) {
        add_error(error, "\"" + std::string(windows_name) + "\" is not a library name");
        return nullptr;
    }

    const std::string folder = program_folder();
    if (!folder.empty()) {
        const std::string path = (folder == "/" ? std::string() : folder) + "/" + file;
        // Checking for a regular file first means a library absent from the program folder adds no
        // error; one there that fails to open adds its reason before the search goes on.
        if (is_regular_file(path)) {
            if (void* handle = open_file(path, error)) {
                return std::unique_ptr<Library>(new Library(handle, path));
            }
        }
    }

    const SystemSearch search = system_search();
    // When the path is safe, the loader's own search decides and its message is the reason given.
    if (search.loader_search_is_safe) {
        // A bare name (no "/") makes the loader search the system library
        // path only.
        if (void* handle = open_file(file, error)) return std::unique_ptr<Library>(new Library(handle, file));
        return nullptr;
    }
    // Folders are tried in order; a file that exists but fails to open adds its reason and the
    // search continues.
    for (const std::string& dir : search.folders) {
        const std::string path = dir + "/" + file;
        if (!is_regular_file(path)) continue;
        if (void* handle = open_file(path, error)) return std::unique_ptr<Library>(new Library(handle, path));
    }
    add_error(error, file + ": not found in the program folder or the system library path");
    return nullptr;
}

std::unique_ptr<Library> Library::find_loaded(std::string_view windows_name) {
    const std::string file = linux_file_name(windows_name);
    if (file.empty()) return nullptr;
    // RTLD_NOLOAD makes dlopen return a handle only for a library already in the process, adding a
    // reference that the destructor's dlclose drops again.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) {
        ::dlerror();
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(handle, file));
}

void* Library::symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return ::dlsym(handle_, name);
}

Library::~Library() {
    // Drops this object's reference; addresses from symbol() can become invalid once the last
    // reference is dropped.
    if (handle_) ::dlclose(handle_);
}

}  // namespace quillon::dynlib
