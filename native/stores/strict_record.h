#pragma once

// Records whose optional members may be left out of the object form but not out of the array form:
// there every member has its place, an optional one may hold null, and an array that stops early
// fails with "invalid length N, expected struct X with M elements" where N is the number of
// elements given. The layer's own record reader lets trailing optional elements go missing, which
// suits members with a default value (a list that may be absent) but not these.
//
// Mark a record with `template<> inline constexpr bool stores::kEveryFieldInArray<Row> = true;` right
// after its declaration, before anything reads it. The object form and the writers stay the layer's.

#include <tuple>
#include <utility>

#include "core/json.h"

namespace zorva::stores {

template <typename T> inline constexpr bool kEveryFieldInArray = false;

// The same record read by the layer's generic rules (used for the object form).
template <typename T> struct GenericForm : T {
};

} // namespace zorva::stores

namespace zorva::core::json {

template <typename T>
requires(Record<T>&& stores::kEveryFieldInArray<T>) struct Codec<T> {
    using Generic = Codec<stores::GenericForm<T>>;
    static constexpr auto field_list = T::fields();
    static constexpr std::size_t field_count = std::tuple_size_v<decltype(field_list)>;

    static std::string expected() { return fmt::format("struct {}", T::json_name); }
    static std::string expected_length()
    {
        return fmt::format("struct {} with {} elements", T::json_name, field_count);
    }

    static Result<T> read(TextReader& reader)
    {
        auto peek = reader.peek_after_white_space();
        if (!peek)
            return reader.peek_error("EOF while parsing a value");
        if (*peek == '{')
            return T(TRY(Generic::read(reader)));
        if (*peek == '[')
            return read_container<T>(reader, '[', "", [&] { return read_sequence(reader); });
        return reader.fix_position(reader.peek_invalid_type(expected()));
    }

    static Result<T> read(const JsonValue& value)
    {
        if (value.is_object())
            return T(TRY(Generic::read(value)));
        if (!value.is_array())
            return invalid_type(describe(value), expected());
        T record {};
        std::optional<Error> failure;
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            ((failure ? void() : read_element_value<I>(value, record, failure)), ...);
        }
        (std::make_index_sequence<field_count> {});
        if (failure)
            return *failure;
        if (value.size() > field_count)
            return invalid_length(value.size(), "fewer elements in array");
        return record;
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

    static Result<T> read_sequence(TextReader& reader)
    {
        T record {};
        TextReader::Sequence sequence(reader);
        std::optional<Error> failure;
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            ((failure ? void() : read_element<I>(reader, sequence, record, failure)), ...);
        }
        (std::make_index_sequence<field_count> {});
        if (failure)
            return *failure;
        return record;
    }

    template <std::size_t I>
    static void read_element(
        TextReader& reader, TextReader::Sequence& sequence, T& record, std::optional<Error>& failure)
    {
        auto present = sequence.next();
        if (!present.ok()) {
            failure = present.take_error();
            return;
        }
        if (!present.value()) {
            failure = invalid_length(I, expected_length());
            return;
        }
        const auto& field = std::get<I>(field_list);
        using M = std::remove_cvref_t<decltype(record.*(field.member))>;
        auto value = Codec<M>::read(reader);
        if (!value.ok())
            failure = value.take_error();
        else
            record.*(field.member) = value.take_value();
    }

    template <std::size_t I>
    static void read_element_value(const JsonValue& value, T& record, std::optional<Error>& failure)
    {
        if (I >= value.size()) {
            failure = invalid_length(value.size(), expected_length());
            return;
        }
        const auto& field = std::get<I>(field_list);
        using M = std::remove_cvref_t<decltype(record.*(field.member))>;
        auto read = Codec<M>::read(value[I]);
        if (!read.ok())
            failure = read.take_error();
        else
            record.*(field.member) = read.take_value();
    }
};

} // namespace zorva::core::json
