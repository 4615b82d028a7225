// The asset: address decoder: whatever the address, an admitted path is absolute and has no ".."
// component, and a plan of byte ranges holds only parts inside the file, at most max_range_count
// of them, ascending, apart from each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/asset_scheme.h"
#include "config/byte_ranges.h"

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
    auto plan = zorva::config::plan_byte_ranges(input, length);
    bool parts = plan.kind == zorva::config::RangePlan::Kind::Parts;
    if (parts == plan.parts.empty() || plan.parts.size() > zorva::config::max_range_count)
        std::abort();
    for (std::size_t i = 0; i < plan.parts.size(); ++i) {
        const auto& part = plan.parts[i];
        if (part.first > part.last || part.last >= length
            || part.last - part.first + 1 > zorva::config::max_range_length)
            std::abort();
        if (i > 0 && part.first <= plan.parts[i - 1].last + 1)
            std::abort();
    }
    return 0;
}
