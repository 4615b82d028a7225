#pragma once

// The store form of a JSON file: read whole, changed in memory by the caller, written whole through
// an atomic replace, two spaces of indent and no final line break.

#include <filesystem>
#include <optional>

#include "core/files.h"
#include "core/json.h"
#include "core/result.h"
#include "core/unicode.h"

namespace zorva::core {

// How a store file whose text is blank (only White_Space) reads.
enum class BlankStore {
    Absent, // as a file that is not there
    Invalid, // as any other text: the reader's "EOF while parsing a value at line L column C"
};

// The record a store file holds; nullopt when the file's metadata cannot be read (links followed: a
// dangling link is missing) and, as `blank` says, when its text is blank. Any other text must be one
// whole T ("... at line L column C" otherwise).
template <typename T>
Result<std::optional<T>> read_store_file(
    const std::filesystem::path& file, BlankStore blank = BlankStore::Absent)
{
    auto text = TRY(read_file_text_if_exists(file));
    if (!text || (blank == BlankStore::Absent && trim_white_space(*text).empty()))
        return std::optional<T> {};
    return std::optional<T>(TRY(read_json_text<T>(*text)));
}

// The record a store file holds, or T {} where read_store_file answers nullopt.
template <typename T>
Result<T> read_store_or_default(const std::filesystem::path& file, BlankStore blank = BlankStore::Absent)
{
    auto record = TRY(read_store_file<T>(file, blank));
    if (!record)
        return T {};
    return std::move(*record);
}

// The record of a file that must be there: a missing file answers the OS error of opening it.
template <typename T> Result<T> read_record_file(const std::filesystem::path& file)
{
    return read_json_text<T>(TRY(read_file_text(file)));
}

// Whether writing a store makes its folder first.
enum class StoreFolder {
    Existing, // the folder is the caller's to have made; a missing one fails the write
    Create, // the folder and its missing parents are made
};

// Writes `record` in the store form, atomically (core::write_file_atomic).
template <typename T>
Result<void> write_store_file(const std::filesystem::path& file, const T& record, StoreFolder folder)
{
    if (folder == StoreFolder::Create && file.has_parent_path())
        TRY(core::create_directories(file.parent_path()));
    return write_file_atomic(file, write_json_text(record, JsonStyle::Pretty));
}

} // namespace zorva::core
