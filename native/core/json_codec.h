#pragma once

// Typed reading and writing: how each member type reads from text or from a parsed value and is
// written, and records declared once by their field lists.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/json_describe.h"
#include "core/json_reader.h"
#include "core/json_value.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace zorva::core::json {

template <typename T, typename Enable = void> struct Codec;

// How an absent key (object form) or a missing trailing element (array form) is taken.
enum class Absent {
    Refused, // "missing field `x`" / "invalid length n, expected struct X with N elements"
    Default, // the member's default value (an empty list, false, none)
};

template <typename Record, typename Member> struct Field {
    std::string_view key;
    Member Record::*member;
    Absent absent;
};

template <typename T> struct IsOptional : std::false_type {
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
};

// An optional member may always be absent; anything else is refused unless told otherwise.
template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member)
{
    return { key, member, IsOptional<Member>::value ? Absent::Default : Absent::Refused };
}
template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member, Absent absent)
{
    return { key, member, absent };
}

// A record declares `static constexpr std::string_view json_name` ("ProductMetadata") and
// `static constexpr auto fields()` returning a tuple of field(...). A record whose array form must
// hold every member (optional ones as null) also declares
// `static constexpr bool json_every_field_in_array = true`.
template <typename T>
concept Record = requires
{
    T::fields();
    T::json_name;
};

// --- scalars -------------------------------------------------------------------------------

template <> struct Codec<std::string> {
    static constexpr std::string_view expected() { return "a string"; }
    static Result<std::string> read(TextReader& reader);
    static Result<std::string> read(const JsonValue& value);
    static void write(Writer& writer, const std::string& value) { writer.string(value); }
};

template <> struct Codec<bool> {
    static constexpr std::string_view expected() { return "a boolean"; }
    static Result<bool> read(TextReader& reader);
    static Result<bool> read(const JsonValue& value);
    static void write(Writer& writer, bool value) { writer.boolean(value); }
};

template <> struct Codec<double> {
    static constexpr std::string_view expected() { return "f64"; }
    static Result<double> read(TextReader& reader);
    static Result<double> read(const JsonValue& value);
    static void write(Writer& writer, double value) { writer.floating(value); }
};

template <> struct Codec<JsonValue> {
    static constexpr std::string_view expected() { return "any valid JSON value"; }
    static Result<JsonValue> read(TextReader& reader) { return reader.parse_value(); }
    static Result<JsonValue> read(const JsonValue& value) { return value; }
    static void write(Writer& writer, const JsonValue& value) { writer.value(value); }
};

template <typename T> constexpr std::string_view integer_name()
{
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    else
        return "i64";
}

// An integer read as a number of the reader's kinds; out of range is "invalid value".
Result<std::uint64_t> check_unsigned(
    const TextReader::Number& number, std::uint64_t max, std::string_view name);
Result<std::int64_t> check_signed(
    const TextReader::Number& number, std::int64_t min, std::int64_t max, std::string_view name);
Result<TextReader::Number> number_of(const JsonValue& value, std::string_view expected);
Result<TextReader::Number> read_integer_token(TextReader& reader, std::string_view expected);

template <typename T> struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr std::string_view expected() { return integer_name<T>(); }
    static Result<T> convert(const TextReader::Number& number)
    {
        if constexpr (std::is_unsigned_v<T>)
            return static_cast<T>(TRY(check_unsigned(number, std::numeric_limits<T>::max(), expected())));
        else
            return static_cast<T>(TRY(check_signed(
                number, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), expected())));
    }
    static Result<T> read(TextReader& reader)
    {
        auto number = read_integer_token(reader, expected());
        if (!number.ok())
            return reader.fix_position(number.take_error());
        auto converted = convert(number.value());
        if (!converted.ok())
            return reader.fix_position(converted.take_error());
        return converted;
    }
    static Result<T> read(const JsonValue& value) { return convert(TRY(number_of(value, expected()))); }
    static void write(Writer& writer, T value)
    {
        if constexpr (std::is_unsigned_v<T>)
            writer.unsigned_integer(value);
        else
            writer.signed_integer(value);
    }
};

// --- containers ----------------------------------------------------------------------------

template <typename T> struct Codec<std::optional<T>> {
    static auto expected() { return Codec<T>::expected(); }
    static Result<std::optional<T>> read(TextReader& reader)
    {
        if (reader.peek_after_white_space() == 'n') {
            reader.eat();
            auto ident = reader.parse_ident("ull");
            if (!ident.ok())
                return ident.take_error();
            return std::optional<T> {};
        }
        return std::optional<T>(TRY(Codec<T>::read(reader)));
    }
    static Result<std::optional<T>> read(const JsonValue& value)
    {
        if (value.is_null())
            return std::optional<T> {};
        return std::optional<T>(TRY(Codec<T>::read(value)));
    }
    static void write(Writer& writer, const std::optional<T>& value)
    {
        if (value)
            Codec<T>::write(writer, *value);
        else
            writer.null();
    }
};

template <typename T> struct Codec<std::vector<T>> {
    static constexpr std::string_view expected() { return "a sequence"; }
    static Result<std::vector<T>> read(TextReader& reader)
    {
        return read_container<std::vector<T>>(reader, '[', expected(), [&]() -> Result<std::vector<T>> {
            std::vector<T> items;
            TextReader::Sequence sequence(reader);
            while (TRY(sequence.next()))
                items.push_back(TRY(Codec<T>::read(reader)));
            return items;
        });
    }
    static Result<std::vector<T>> read(const JsonValue& value)
    {
        if (!value.is_array())
            return invalid_type(describe(value), expected());
        std::vector<T> items;
        items.reserve(value.size());
        for (const auto& element : value)
            items.push_back(TRY(Codec<T>::read(element)));
        return items;
    }
    static void write(Writer& writer, const std::vector<T>& items)
    {
        writer.begin_array();
        for (const auto& item : items) {
            writer.element();
            Codec<T>::write(writer, item);
        }
        writer.end_array();
    }
};

template <typename T> struct Codec<std::map<std::string, T>> {
    static constexpr std::string_view expected() { return "a map"; }
    static Result<std::map<std::string, T>> read(TextReader& reader)
    {
        return read_container<std::map<std::string, T>>(
            reader, '{', expected(), [&]() -> Result<std::map<std::string, T>> {
                std::map<std::string, T> items;
                TextReader::Map map(reader);
                while (auto key = TRY(map.next_key())) {
                    TRY(map.colon());
                    items.insert_or_assign(std::move(*key), TRY(Codec<T>::read(reader)));
                }
                return items;
            });
    }
    static Result<std::map<std::string, T>> read(const JsonValue& value)
    {
        if (!value.is_object())
            return invalid_type(describe(value), expected());
        std::map<std::string, T> items;
        for (const auto& [key, element] : value.items())
            items.emplace(key, TRY(Codec<T>::read(element)));
        return items;
    }
    static void write(Writer& writer, const std::map<std::string, T>& items)
    {
        writer.begin_object();
        for (const auto& [key, item] : items) {
            writer.key(key);
            Codec<T>::write(writer, item);
        }
        writer.end_object();
    }
};

// --- records -------------------------------------------------------------------------------

template <Record T> struct Codec<T> {
    static constexpr auto field_list = T::fields();
    static constexpr std::size_t field_count = std::tuple_size_v<decltype(field_list)>;
    static constexpr bool every_field_in_array = [] {
        if constexpr (requires { T::json_every_field_in_array; })
            return T::json_every_field_in_array;
        else
            return false;
    }();

    static std::string expected() { return fmt::format("struct {}", T::json_name); }

    static Result<T> read(TextReader& reader)
    {
        auto peek = reader.peek_after_white_space();
        if (!peek)
            return reader.peek_error(kEofWhileParsingValue);
        if (*peek == '{')
            return read_container<T>(reader, '{', "", [&] { return read_map(reader); });
        if (*peek == '[')
            return read_container<T>(reader, '[', "", [&] { return read_sequence(reader); });
        return reader.fix_position(reader.peek_invalid_type(expected()));
    }

    static Result<T> read(const JsonValue& value)
    {
        if (value.is_object())
            return read_map(value);
        if (value.is_array())
            return read_sequence(value);
        return invalid_type(describe(value), expected());
    }

    static void write(Writer& writer, const T& record)
    {
        writer.begin_object();
        std::apply(
            [&](const auto&... fields) {
                ((writer.key(fields.key), write_member(writer, record.*(fields.member))), ...);
            },
            field_list);
        writer.end_object();
    }

private:
    template <typename M> static void write_member(Writer& writer, const M& member)
    {
        Codec<M>::write(writer, member);
    }

    // Calls visit(index, field) for the field whose key matches and answers what it answers; false
    // when no field matches.
    template <typename Visit> static Result<bool> with_field(std::string_view key, Visit&& visit)
    {
        bool found = false;
        Result<void> visited;
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            ((!found && std::get<I>(field_list).key == key
                     ? (found = true, visited = visit(I, std::get<I>(field_list)), 0)
                     : 0),
                ...);
        }
        (std::make_index_sequence<field_count> {});
        if (!visited.ok())
            return visited.take_error();
        return found;
    }

    // Calls step(std::integral_constant<std::size_t, I>) for each field in declared order, up to the
    // first that fails.
    template <typename Step> static Result<void> each_field(Step&& step)
    {
        Result<void> result;
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            (void)(((result = step(std::integral_constant<std::size_t, I> {})).ok() && ...));
        }
        (std::make_index_sequence<field_count> {});
        return result;
    }

    // One member, from the text in front of the reader or from a parsed value.
    template <typename F, typename Source>
    static Result<void> read_member(T& record, const F& field, Source& source)
    {
        using M = std::remove_cvref_t<decltype(record.*(field.member))>;
        record.*(field.member) = TRY(Codec<M>::read(source));
        return success();
    }

    // The array form ended before field I.
    template <std::size_t I> static Result<void> absent_element()
    {
        if (std::get<I>(field_list).absent == Absent::Refused || every_field_in_array)
            return invalid_length(I, fmt::format("struct {} with {} elements", T::json_name, field_count));
        return success();
    }

    static Result<void> check_missing(const std::array<bool, field_count>& seen)
    {
        return each_field([&](auto index) -> Result<void> {
            constexpr std::size_t I = decltype(index)::value;
            const auto& field = std::get<I>(field_list);
            if (!seen[I] && field.absent == Absent::Refused)
                return missing_field(field.key);
            return success();
        });
    }

    static Result<T> read_map(TextReader& reader)
    {
        T record {};
        std::array<bool, field_count> seen {};
        TextReader::Map map(reader);
        while (auto key = TRY(map.next_key())) {
            bool known = TRY(with_field(*key, [&](std::size_t index, const auto& field) -> Result<void> {
                if (seen[index])
                    return duplicate_field(field.key);
                seen[index] = true;
                TRY(map.colon());
                return read_member(record, field, reader);
            }));
            if (!known) {
                TRY(map.colon());
                TRY(reader.skip_value());
            }
        }
        TRY(check_missing(seen));
        return record;
    }

    static Result<T> read_sequence(TextReader& reader)
    {
        T record {};
        TextReader::Sequence sequence(reader);
        TRY(each_field([&](auto index) -> Result<void> {
            constexpr std::size_t I = decltype(index)::value;
            if (!TRY(sequence.next()))
                return absent_element<I>();
            return read_member(record, std::get<I>(field_list), reader);
        }));
        return record;
    }

    static Result<T> read_map(const JsonValue& value)
    {
        T record {};
        std::array<bool, field_count> seen {};
        for (auto item = value.begin(); item != value.end(); ++item) {
            TRY(with_field(item.key(), [&](std::size_t index, const auto& field) -> Result<void> {
                seen[index] = true;
                return read_member(record, field, item.value());
            }));
        }
        TRY(check_missing(seen));
        return record;
    }

    static Result<T> read_sequence(const JsonValue& value)
    {
        T record {};
        TRY(each_field([&](auto index) -> Result<void> {
            constexpr std::size_t I = decltype(index)::value;
            if (I >= value.size())
                return absent_element<I>();
            return read_member(record, std::get<I>(field_list), value[I]);
        }));
        if (value.size() > field_count)
            return invalid_length(value.size(), "fewer elements in array");
        return record;
    }
};

} // namespace zorva::core::json
