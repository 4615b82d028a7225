#pragma once

// File-system steps shared by the skill commands. A "file" here is always a regular file: FIFOs,
// devices and sockets are never opened for reading, so no command can block on one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "core/paths.h"
#include "core/temporaries.h"
#include "core/result.h"

namespace zorva::skills {

// The whole content of a regular file (links followed). A folder answers "Is a directory", any
// other kind of file "Invalid argument"; other failures the OS text of the failing call. A file of
// more than `max_size` bytes answers "File too large" without being read whole.
core::Result<std::string> read_regular_file(
    const std::filesystem::path& path, std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max());
// The same, checked as UTF-8 ("stream did not contain valid UTF-8").
core::Result<std::string> read_regular_text(
    const std::filesystem::path& path, std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max());

// The bytes of the regular files below `folder` (links neither followed nor counted), skipping
// `except`; what cannot be read counts nothing.
std::uint64_t folder_size(const std::filesystem::path& folder, const std::filesystem::path& except = {});

// Removes the path and everything below it; links are removed, never followed. Nothing there is
// success.
core::Result<void> remove_recursive(const std::filesystem::path& path);

// One entry of a skill folder as a copy or an archive takes it: a folder or a regular file.
struct SkillEntry {
    std::string path; // below the skill folder, its pieces joined by "/"
    bool folder = false;
    std::uint64_t size = 0; // of a file: what fstat of the opened file says
    unsigned permissions = 0; // of a file
    int fd = -1; // the opened folder or file, open only while the visitor runs
};
// Whether a walk opens the files it visits (Read), or only measures them by what their folder
// says of them (Measure: a file's `fd` is -1; folders are still opened to be walked).
enum class EntryAccess { Measure, Read };
using SkillEntryVisitor = std::function<core::Result<void>(const SkillEntry&)>;
// Hears each path below the skill folder just before it is opened.
using BeforeOpen = std::function<void(std::string_view)>;

// Walks `folder` in listing order, each folder before its contents. Every entry is opened relative
// to its folder's descriptor without following a link (O_NOFOLLOW), and fstat of what was opened
// decides, so what was checked is what the visitor reads: only folders and regular files are
// visited; links, FIFOs, devices and sockets are passed over. The one link followed is SKILL.md
// directly in the folder, as the library's reading follows it. The first failure, the visitor's
// included, ends the walk.
core::Result<void> walk_skill_folder(const std::filesystem::path& folder, const SkillEntryVisitor& visit,
    EntryAccess access = EntryAccess::Read, const BeforeOpen& before_open = {});

// Copies the bytes of the open regular file `source` (its first `size` bytes) into the open file
// `target` through the kernel, keeping holes as holes, and sets the target's size.
core::Result<void> copy_file_content(int source, int target, std::uint64_t size);

// Creates `target` with its parents, then copies what walk_skill_folder visits in `source`.
// Files are streamed, never held whole, and sparse files stay sparse. The first failure ends the
// copy; what was copied stays.
core::Result<void> copy_folder_recursive(const std::filesystem::path& source,
    const std::filesystem::path& target, const BeforeOpen& before_open = {});

// A private folder (mode 0700, made by mkdtemp) named `<prefix>XXXXXX` inside `parent`, removed with
// everything in it when the object goes.
class PassingFolder {
public:
    static core::Result<PassingFolder> create(const std::filesystem::path& parent, std::string_view prefix);
    PassingFolder(PassingFolder&& other) noexcept;
    PassingFolder& operator=(PassingFolder&&) = delete;
    PassingFolder(const PassingFolder&) = delete;
    ~PassingFolder();

    const std::filesystem::path& path() const { return m_path; }
    // The folder is no longer removed (it was renamed away, for instance).
    void release() { m_path.clear(); }

private:
    explicit PassingFolder(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    std::filesystem::path m_path;
};

// The system's temporary folder (TMPDIR, else /tmp).
std::filesystem::path temporary_folder();

// Prefixes of the passing folders that imports and exports make in the temporary folder, followed
// by the process id and "_".
inline constexpr std::string_view kImportPassingPrefix = "zorva_import_";
inline constexpr std::string_view kExportPassingPrefix = "zorva_export_";

// The folders an import makes beside the skills (PassingFolder): the skill being put in place,
// where it must be copied from another file system, and the extracted archive.
inline constexpr std::string_view kImportStagingPrefix = ".zorva-tmp-import-";
inline constexpr std::string_view kExtractionPrefix = ".zorva-tmp-extract-";
static_assert(kImportStagingPrefix.starts_with(core::kTemporaryPrefix)
    && kExtractionPrefix.starts_with(core::kTemporaryPrefix));

// Removes what killed imports and exports left: passing folders in the temporary folder whose
// process is gone, and staging folders in the skills folder, once nothing in them changed for
// core::kStaleTemporaryAge.
void remove_stale_passing_folders(const std::filesystem::path& skills);

} // namespace zorva::skills
