// SKILL.md: any text reads without harm, and a name, description and prompt written by the
// composer read back as the editing commands give them (trimmed, valid UTF-8).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/unicode.h"
#include "skills/skill_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorva;
    std::string_view whole(reinterpret_cast<const char*>(data), size);
    (void)skills::parse_skill_md(whole);

    FuzzedDataProvider input(data, size);
    std::string name = input.ConsumeRandomLengthString(120);
    std::string description = input.ConsumeRandomLengthString(200);
    std::string prompt = input.ConsumeRemainingBytesAsString();
    if (!core::is_valid_utf8(name) || !core::is_valid_utf8(description) || !core::is_valid_utf8(prompt))
        return 0;
    std::string_view n = core::trim_white_space(name);
    std::string_view d = core::trim_white_space(description);
    std::string_view p = core::trim_white_space(prompt);
    auto parsed = skills::parse_skill_md(skills::compose_skill_md(n, d, p));
    if (parsed.frontmatter.name != n || parsed.frontmatter.description != d || parsed.body != p)
        std::abort();
    return 0;
}
