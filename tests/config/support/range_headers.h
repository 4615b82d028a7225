#pragma once

#include <string>

#include <fmt/format.h>

namespace zorva::config {

// "n-m" parts of one byte each, every other byte, so that none merges with the next.
inline std::string spaced_single_bytes(int count)
{
    std::string header = "bytes=";
    for (int i = 0; i < count; ++i)
        header += fmt::format("{}{}-{}", i ? "," : "", 2 * i, 2 * i);
    return header;
}

} // namespace zorva::config
