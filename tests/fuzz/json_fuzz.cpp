// Feeds arbitrary bytes to the strict reader, generic and typed: it must answer a value or an error
// text, never crash, and what it accepts must read back the same after writing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace {
struct Sample {
    std::string id;
    std::optional<std::string> note;
    std::vector<std::uint32_t> counts;
    bool flag = false;
    zorva::core::JsonValue extra;

    static constexpr std::string_view json_name = "Sample";
    static constexpr auto fields()
    {
        using zorva::core::Absent;
        using zorva::core::field;
        return std::tuple {
            field("id", &Sample::id),
            field("note", &Sample::note),
            field("counts", &Sample::counts, Absent::Default),
            field("flag", &Sample::flag, Absent::Default),
            field("extra", &Sample::extra, Absent::Default),
        };
    }
};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorva::core;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = parse_json(text);
    if (value.ok()) {
        auto again = parse_json(write_json(value.value(), JsonStyle::Pretty));
        if (!again.ok() || again.value() != value.value())
            __builtin_trap();
        (void)read_json_value<Sample>(value.value());
    }
    auto record = read_json_text<Sample>(text);
    if (record.ok()) {
        auto again = read_json_text<Sample>(write_json_text(record.value(), JsonStyle::Pretty));
        if (!again.ok() || again.value().id != record.value().id || again.value().counts != record.value().counts)
            __builtin_trap();
    }
    return 0;
}
