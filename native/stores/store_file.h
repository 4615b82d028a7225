#pragma once

// The one way the stores of this folder touch their files: every command resolves its folder anew
// (creating the storage root and the store's folder, reads included), reads the whole file, changes
// it in memory and writes it whole through an atomic replace.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_context.h"
#include "core/temporaries.h"
#include "core/result.h"
#include "core/store_file.h"

namespace zorva::stores {

// Both answer a store's file as the store is opened, which is also when the temporary files that a
// crash left in its folder are removed (core::remove_stale_temporaries).

// `name` in the storage root's "config" folder, which is created with its parents.
core::Result<std::filesystem::path> config_store_file(const core::AppContext& app, std::string_view name);

// `name` in the storage root's "browser" folder, which is created with its parents.
core::Result<std::filesystem::path> browser_store_file(const core::AppContext& app, std::string_view name);

// A record store: one JSON document in the store layout (two-space indent, no final line break).
// A file whose metadata cannot be read, or whose text is blank (only White_Space), reads as the
// empty default; anything else must be one whole T ("... at line L column C" otherwise).
template <typename T> core::Result<T> read_record_store(const std::filesystem::path& file)
{
    return core::read_store_or_default<T>(file);
}

template <typename T> core::Result<void> write_record_store(const std::filesystem::path& file, const T& store)
{
    return core::write_store_file(file, store, core::StoreFolder::Create);
}

// Reads the store, lets `change` edit it and answer, and writes the store back only when `change`
// succeeded. A store that cannot be read is answered and left as it is.
template <typename T, typename Change>
auto update_record_store(const std::filesystem::path& file, Change change)
    -> decltype(change(std::declval<T&>()))
{
    auto store = TRY(read_record_store<T>(file));
    auto answer = change(store);
    if (!answer.ok())
        return answer;
    TRY(write_record_store(file, store));
    return answer;
}

// A text store: the page's text byte for byte, never parsed. nullopt when the file's metadata
// cannot be read; an empty file is the empty text.
core::Result<std::optional<std::string>> read_text_store(const std::filesystem::path& file);
core::Result<void> write_text_store(const std::filesystem::path& file, std::string_view text);

} // namespace zorva::stores
