#include "skills/skill_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/io_error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "skills/file_system.h"
#include "skills/skill_file.h"
#include "skills/skill_library.h"
#include "skills/skill_limits.h"
#include "skills/skill_store.h"
#include "skills/zip_reader.h"
#include "skills/zip_writer.h"

namespace zorva::skills {

namespace fs = std::filesystem;
using core::Result;

namespace {

std::string archive_name(const std::string& folder_name, const SkillEntry& entry)
{
    std::string name = fmt::format("{}/{}", folder_name, core::lossy_utf8(entry.path));
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (entry.folder)
        name += '/';
    return name;
}

bool is_top_meta(const SkillEntry& entry)
{
    return !entry.folder && entry.path == "_meta.json";
}

std::string size_text(std::uint64_t bytes)
{
    if (bytes < (std::uint64_t { 1 } << 20))
        return fmt::format("{} bytes", bytes);
    if (bytes < (std::uint64_t { 1 } << 30))
        return fmt::format("{} bytes ({:.1f} MiB)", bytes, static_cast<double>(bytes) / (1 << 20));
    return fmt::format("{} bytes ({:.1f} GiB)", bytes, static_cast<double>(bytes) / (1 << 30));
}

// The bounds an import holds a skill's archive to (ZipLimits), applied to the skill's own files, so
// that an export never answers ok for an archive that could not be read back.
class ImportBounds {
public:
    explicit ImportBounds(std::string folder_name)
        : m_folder_name(std::move(folder_name))
    {
    }

    Result<void> add(const SkillEntry& entry)
    {
        if (++m_entries > m_limits.max_entries)
            return core::fail(
                "Skill too large to export: it holds more than {} files and folders, the most an "
                "import takes",
                m_limits.max_entries);
        std::string name = archive_name(m_folder_name, entry);
        std::size_t depth = 1 + static_cast<std::size_t>(std::count(name.begin(), name.end() - 1, '/'));
        if (depth > m_limits.max_depth)
            return core::fail(
                "Skill too deep to export: {} lies more than {} levels deep, the most an import takes",
                entry.path, m_limits.max_depth);
        if (entry.folder)
            return core::success();
        bool skill_md = entry.path == "SKILL.md";
        std::uint64_t limit = skill_md ? m_limits.max_skill_md_size : m_limits.max_file_size;
        if (entry.size > limit)
            return core::fail("Skill too large to export: {} is {}, and an import takes {} of at most {}",
                entry.path, size_text(entry.size), skill_md ? "a SKILL.md" : "files", size_text(limit));
        m_total += entry.size;
        return core::success();
    }

    // The files added so far together.
    Result<void> check_total() const
    {
        if (m_total > m_limits.max_folder_size)
            return core::fail(
                "Skill too large to export: its files hold {}, and an import takes a skill of at most {}",
                size_text(m_total), size_text(m_limits.max_folder_size));
        return core::success();
    }

    // How tightly a file packs is known only once it is written.
    Result<void> check_packing(const SkillEntry& entry, const ZipWriter::EntrySizes& sizes) const
    {
        if (packs_too_tight(sizes.size, sizes.compressed, m_limits))
            return core::fail(
                "Skill cannot be exported: {} packs more than {} to 1, and an import refuses such a "
                "file",
                entry.path, m_limits.max_ratio);
        return core::success();
    }

private:
    std::string m_folder_name;
    ZipLimits m_limits;
    std::uint64_t m_entries = 1; // the skill's own folder
    std::uint64_t m_total = 0;
};

// Streams the first `size` bytes of the open file into the entry under way, through `buffer`.
Result<void> write_file_entry(ZipWriter& writer, int fd, std::uint64_t size, std::string& buffer)
{
    std::uint64_t left = size;
    while (left > 0) {
        ssize_t count = ::read(
            fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return core::os_error(errno);
        }
        if (count == 0)
            break; // the file shrank meanwhile: the entry holds what was there
        TRY(writer.write(std::string_view(buffer.data(), static_cast<std::size_t>(count))));
        left -= static_cast<std::uint64_t>(count);
    }
    return core::success();
}

std::string clash_key(std::string_view name)
{
    return std::string(core::trim_white_space(core::to_lower_full(name)));
}

// The id of an existing skill whose name has the key, or nullopt. The skills folder is listed
// afresh each time, so skills written earlier in the same import take part.
Result<std::optional<std::string>> find_clash(
    core::AppContext& app, const fs::path& skills, const std::string& folder_name, const std::string& key)
{
    std::error_code error;
    fs::directory_iterator listing(skills, error);
    if (error)
        return core::os_error(error);
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            return core::os_error(error);
        std::string name = listing->path().filename().string();
        if (!core::is_folder(listing->path()) || name.starts_with("."))
            continue;
        if (name == kBuiltinFolder) {
            std::error_code inner_error;
            fs::directory_iterator builtins(listing->path(), inner_error);
            if (inner_error)
                continue;
            for (auto inner_end = fs::directory_iterator(); builtins != inner_end;
                 builtins.increment(inner_error)) {
                if (inner_error)
                    break;
                if (!core::is_folder(builtins->path()))
                    continue;
                std::string id = fmt::format("{}{}", kBuiltinPrefix, builtins->path().filename().string());
                auto record = load_skill(app, id, true);
                if (record.ok() && clash_key(record.value().name) == key)
                    return std::optional<std::string>(id);
            }
            continue;
        }
        if (name == folder_name)
            continue;
        auto record = load_skill(app, name, false);
        if (record.ok() && clash_key(record.value().name) == key)
            return std::optional<std::string>(name);
    }
    return std::optional<std::string>();
}

std::string new_folder_name(const fs::path& skills, const std::string& skill_name)
{
    std::string slug = skill_folder_slug(skill_name);
    if (is_free_folder_name(skills, slug))
        return slug;
    for (std::size_t n = 1;; ++n) {
        std::string name = fmt::format("{}-{}", slug, n);
        if (is_free_folder_name(skills, name))
            return name;
    }
}

// Puts the candidate in place as skills/target with a fresh _meta.json. The candidate was
// extracted into a hidden folder beside the skills, so it moves into place whole and is swapped in
// (a copy is made only where it lies on another file system); a failure leaves the skill being
// replaced (and the library) as it was.
Result<void> install_skill(const fs::path& skills, const fs::path& candidate, const std::string& target)
{
    std::optional<PassingFolder> staging;
    fs::path incoming = candidate;
    struct stat candidate_info { }, skills_info { };
    if (::stat(candidate.c_str(), &candidate_info) != 0 || ::stat(skills.c_str(), &skills_info) != 0
        || candidate_info.st_dev != skills_info.st_dev) {
        staging.emplace(TRY(PassingFolder::create(skills, kImportStagingPrefix)));
        TRY(copy_folder_recursive(candidate, staging->path()));
        incoming = staging->path();
    }
    TRY(core::write_file_atomic(incoming / "_meta.json", skill_meta_json(new_skill_meta())));
    ::chmod(incoming.c_str(), 0755);
    auto moved = [&] {
        if (staging)
            staging->release();
    };
    fs::path destination = skills / target;
    if (!core::exists_no_follow(destination)) {
        if (::rename(incoming.c_str(), destination.c_str()) != 0)
            return core::os_error(errno);
        moved();
        return core::success();
    }
    // The old folder ends up where the incoming one was, which goes with its passing folder.
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0)
        return core::success();
    if (errno != EINVAL && errno != ENOSYS)
        return core::os_error(errno);
    // A file system without atomic exchange: move the old one aside, then the new one in.
    fs::path aside = skills / fmt::format(".replaced-{}", core::new_uuid_v4());
    if (::rename(destination.c_str(), aside.c_str()) != 0)
        return core::os_error(errno);
    if (::rename(incoming.c_str(), destination.c_str()) != 0) {
        int code = errno;
        ::rename(aside.c_str(), destination.c_str());
        return core::os_error(code);
    }
    moved();
    (void)remove_recursive(aside);
    return core::success();
}

} // namespace

Result<void> export_skill_zip(core::AppContext& app, std::string id, std::string zip_path)
{
    return export_skill_zip_watched(app, std::move(id), std::move(zip_path), {});
}

Result<void> export_skill_zip_watched(
    core::AppContext& app, std::string id, std::string zip_path, const BeforeOpen& before_open)
{
    fs::path skills = TRY(skills_folder(app));
    auto folder = skill_folder_of(skills, id);
    if (!folder || !core::is_folder(*folder))
        return core::fail_text("Skill not found");
    if (is_builtin_id(id))
        return core::fail_text("Cannot export built-in skills directly");
    const std::string& folder_name = id;

    remove_stale_passing_folders(skills);
    // Refused before anything is written: the whole skill is measured first.
    {
        ImportBounds bounds(folder_name);
        TRY(walk_skill_folder(
            *folder,
            [&](const SkillEntry& entry) -> Result<void> {
                if (is_top_meta(entry))
                    return core::success();
                return bounds.add(entry);
            },
            EntryAccess::Measure));
        TRY(bounds.check_total());
    }

    ZipWriter writer = TRY(ZipWriter::create(zip_path));
    writer.set_time(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // The files are read as they are met; the bounds hold again for what changed since they were measured.
    ImportBounds bounds(folder_name);
    std::string buffer(std::size_t { 1 } << 18, '\0');
    auto added = [&]() -> Result<void> {
        TRY(writer.add_folder(folder_name + "/"));
        return walk_skill_folder(
            *folder,
            [&](const SkillEntry& entry) -> Result<void> {
                if (is_top_meta(entry))
                    return core::success();
                TRY(bounds.add(entry));
                TRY(bounds.check_total());
                if (entry.folder)
                    return writer.add_folder(archive_name(folder_name, entry));
                TRY(writer.begin_file(archive_name(folder_name, entry)));
                TRY(write_file_entry(writer, entry.fd, entry.size, buffer));
                return bounds.check_packing(entry, TRY(writer.end_file()));
            },
            EntryAccess::Read, before_open);
    }();
    if (!added.ok()) {
        writer.close_after_failure();
        return added.take_error();
    }
    return writer.finish();
}

Result<SkillImportResult> import_skill_zip(
    core::AppContext& app, std::string zip_path, std::optional<std::string> on_conflict)
{
    fs::path skills = TRY(skills_folder(app));
    // Not blocking on a FIFO; a folder fails as it would to open on other systems.
    core::FileDescriptor archive(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!archive.is_open())
        return core::os_error(errno);
    int fd = archive.get();
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return core::os_error(errno);
    if (S_ISDIR(info.st_mode))
        return core::os_error(EISDIR);
    if (!S_ISREG(info.st_mode))
        return core::fail_text("invalid Zip archive: not a regular file");

    remove_stale_passing_folders(skills);
    // Extracted beside the skills, so that each skill then moves into place without a second copy.
    PassingFolder extraction = TRY(PassingFolder::create(skills, kExtractionPrefix));
    TRY(extract_zip(fd, extraction.path()));

    SkillImportResult result;
    std::string mode = on_conflict.value_or("");
    std::error_code error;
    fs::directory_iterator listing(extraction.path(), error);
    if (error)
        return core::os_error(error);
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            break;
        const fs::path& candidate = listing->path();
        std::string folder_name = core::lossy_utf8(candidate.filename().string());
        if (folder_name.starts_with(".") || !core::is_folder(candidate)
            || !core::exists_no_follow(candidate / "SKILL.md"))
            continue;
        std::string text;
        if (auto read = read_regular_text(candidate / "SKILL.md", kMaxSkillMdSize); read.ok())
            text = read.take_value();
        ParsedSkill parsed = parse_skill_md(text);
        std::string_view front_name = core::trim_white_space(parsed.frontmatter.name);
        std::string skill_name
            = front_name.empty() ? display_name_from_folder(folder_name) : std::string(front_name);

        skills = TRY(skills_folder(app));
        auto clash = TRY(find_clash(app, skills, folder_name, clash_key(skill_name)));
        std::string target;
        if (!clash) {
            target = new_folder_name(skills, skill_name);
        } else if (mode == "replace" && !is_builtin_id(*clash)) {
            target = *clash;
        } else if (mode == "replace" || mode == "keep_both") {
            target = new_folder_name(skills, skill_name);
        } else {
            result.conflicts.push_back(SkillImportConflict { folder_name, skill_name, *clash });
            continue;
        }
        TRY(install_skill(skills, candidate, target));
        result.imported.push_back(target);
    }
    return result;
}

} // namespace zorva::skills
