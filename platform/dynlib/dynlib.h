// Run-time loading of shared libraries named by their Windows names.
//
// "WNASPI32.DLL" is libwnaspi32.so, "lame_enc.dll" is liblame_enc.so; any
// other "name.dll" is libname.so (matched without regard to case).
// A library is looked for, in order:
//  1. an override set by set_override (absolute paths only; tests use it);
//  2. the program's own folder (the folder of /proc/self/exe);
//  3. the system library path, by bare file name.
// The current directory is never searched: a name holding "/" is only ever
// passed to the loader as an absolute path.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quillon::dynlib {

class Library {
public:
    // Loads the library (RTLD_NOW | RTLD_LOCAL). nullptr on failure, with the
    // loader's reasons in *error when given.
    static std::unique_ptr<Library> load(std::string_view windows_name, std::string* error = nullptr);

    // The library of that name when the process has it loaded already (matched
    // by its file name or its shared-object name), with one more reference to
    // it; nullptr when it is not loaded. Never reads a file.
    static std::unique_ptr<Library> find_loaded(std::string_view windows_name);

    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;

    // The file that was loaded.
    const std::string& file_path() const { return path_; }

    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

private:
    Library(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
};

// Linux file name for a Windows library name; empty for a name that cannot be
// a library file name (empty, holding "/" or "\\", "." or "..").
std::string linux_file_name(std::string_view windows_name);

// Folder of the running executable, without a trailing "/"; empty if unknown.
std::string program_folder();

// Makes `windows_name` load from `file_path`. A path that is not absolute is
// ignored. An empty path removes the override.
void set_override(std::string_view windows_name, std::string file_path);
void clear_overrides();

}  // namespace quillon::dynlib
