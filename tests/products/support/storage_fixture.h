#pragma once

// A fresh storage root per test (APPDATA points into a private folder) and a registry that holds
// the product and conversation commands.

#include <filesystem>
#include <string>
#include <string_view>

#include "conversations/conversations_commands.h"
#include "products/products_commands.h"
#include "support/app_fixture.h"

namespace zorva::testing {

class StorageFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        products::register_products_commands(m_registry);
        conversations::register_conversations_commands(m_registry);
    }

    std::filesystem::path products() const { return root() / "products"; }
    std::filesystem::path outside() const { return m_folder / "outside"; }

    static void write(const std::filesystem::path& path, std::string_view text) { write_file(path, text); }
    static std::string read(const std::filesystem::path& path) { return read_file(path); }
};

} // namespace zorva::testing
