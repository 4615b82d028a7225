// The app: path normaliser: every candidate key is "/" and clean components, and lookups of any
// path in the embedded table end in a file or "asset not found".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/app_scheme.h"
#include "config/asset_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string path = zorva::config::app_request_path(std::string("app://localhost/").append(input));
    std::string normalized = zorva::config::normalize_app_path(path);
    for (const auto& key : zorva::config::app_asset_candidates(normalized)) {
        if (key.empty() || key.front() != '/' || key.find('\\') != std::string::npos
            || (key.size() > 1 && key.find("//") != std::string::npos)
            || (key + "/").find("/./") != std::string::npos)
            std::abort();
    }
    auto response = zorva::config::app_protocol_handler(zorva::config::embedded_assets(),
        "default-src 'self'", zorva::config::SchemeRequest { "GET", std::string(input), {} });
    if (response.status != 200 && response.status != 500)
        std::abort();
    return 0;
}
