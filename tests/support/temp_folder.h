#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "support/plain_temp_folder.h"

namespace zorva::testing {

// A fresh private folder per test, removed afterwards; one that cannot be made fails the test
// (and path() is empty).
class TempFolder : public PlainTempFolder {
public:
    TempFolder()
        : TempFolder(std::filesystem::temp_directory_path())
    {
    }
    explicit TempFolder(const std::filesystem::path& parent)
        : PlainTempFolder(parent)
    {
        if (path().empty())
            ADD_FAILURE() << failure();
    }
};

} // namespace zorva::testing
