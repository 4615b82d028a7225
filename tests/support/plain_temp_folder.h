#pragma once

// A fresh private folder (mode 0700, links in its path resolved), removed with everything in it
// afterwards. Free of GoogleTest, so fuzz targets share it; tests use TempFolder, which reports a
// folder that could not be made as a test failure.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zorva::testing {

class PlainTempFolder {
public:
    PlainTempFolder()
        : PlainTempFolder(std::filesystem::temp_directory_path())
    {
    }
    // In `parent`, for a test that needs a folder on a given file system. On failure path() is
    // empty and failure() says why.
    explicit PlainTempFolder(const std::filesystem::path& parent)
    {
        std::string pattern = (parent / "zorva-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            int code = errno;
            m_failure = "mkdtemp in " + parent.string() + " failed: " + std::generic_category().message(code);
            return;
        }
        std::error_code error;
        m_path = std::filesystem::canonical(pattern, error);
        if (error)
            m_path = pattern;
    }
    ~PlainTempFolder()
    {
        if (m_path.empty())
            return;
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Folders a test made unreadable or unwritable must be opened again before they can go.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(
                 m_path, fs::directory_options::skip_permission_denied, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    PlainTempFolder(const PlainTempFolder&) = delete;
    PlainTempFolder& operator=(const PlainTempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }
    const std::string& failure() const { return m_failure; }

private:
    std::filesystem::path m_path;
    std::string m_failure;
};

} // namespace zorva::testing
