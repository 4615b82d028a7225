// The asset: address decoder: whatever the address, an admitted path is absolute and has no ".."
// component, and the range parser answers only ranges inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/asset_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto path = zorva::config::asset_path_from_url(std::string("asset://localhost/").append(input));
    if (path) {
        if (path->empty() || path->front() != '/')
            std::abort();
        std::string wrapped = "/" + *path + "/";
        if (wrapped.find("/../") != std::string::npos)
            std::abort();
    }
    constexpr std::uint64_t length = 5000;
    for (const auto& range : zorva::config::parse_byte_ranges(input, length)) {
        if (range.first > range.last || range.last >= length
            || range.last - range.first + 1 > zorva::config::max_range_length)
            std::abort();
    }
    return 0;
}
