#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace zorva::testing {

// A fresh private folder per test (mode 0700, links in its path resolved), removed with everything
// in it afterwards.
class TempFolder {
public:
    TempFolder()
        : TempFolder(std::filesystem::temp_directory_path())
    {
    }
    // In `parent`, for a test that needs a folder on a given file system.
    explicit TempFolder(const std::filesystem::path& parent)
    {
        std::string pattern = (parent / "zorva-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        std::error_code error;
        m_path = std::filesystem::canonical(pattern, error);
        if (error)
            m_path = pattern;
    }
    ~TempFolder()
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
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

} // namespace zorva::testing
