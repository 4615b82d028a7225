/*
 * Carries the outcome of an operation as a return value: either the value or an error text. A
 * function builds its Result implicitly, from a T or from the Error that fail or fail_text makes,
 * and the caller tests ok() before it reads or moves out one side. Inside a function that itself
 * returns a Result, TRY does that test and hands the error upward.
 */
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace zorva::core {

// An error text, shown to the user as it stands.
struct Error {
    std::string text;
};

// The format string is checked against the argument types at compile time, so a text known only at
// run time goes through fail_text, where braces have no meaning.
template<typename... Args>
Error fail(fmt::format_string<Args...> format, Args&&... args)
{
    return Error { fmt::format(format, std::forward<Args>(args)...) };
}

inline Error fail_text(std::string text) { return Error { std::move(text) }; }

// Holds a T or an Error. Check ok() before value(); an unchecked access asserts in debug builds.
template<typename T>
class [[nodiscard]] Result {
public:
    using ValueType = T;

    // The alternative is chosen by index, not by type: 0 is the value and 1 the error, and ok()
    // relies on that numbering.
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    // Lets a function return what a T can be built from, such as a string literal for
    // Result<std::string>, which would otherwise need two user-defined conversions. The excluded
    // types go to the other constructors.
    template<typename U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T>
            && !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
    Result(U&& value)
        : m_state(std::in_place_index<0>, T(std::forward<U>(value)))
    {
    }

    bool ok() const { return m_state.index() == 0; }

    const T& value() const&
    {
        assert(ok());
        return std::get<0>(m_state);
    }
    T& value() &
    {
        assert(ok());
        return std::get<0>(m_state);
    }
    // Leaves a moved-from T behind while ok() stays true, so take the value once.
    T take_value()
    {
        assert(ok());
        return std::move(std::get<0>(m_state));
    }
    const Error& error() const
    {
        assert(!ok());
        return std::get<1>(m_state);
    }
    Error take_error()
    {
        assert(!ok());
        return std::move(std::get<1>(m_state));
    }

private:
    std::variant<T, Error> m_state;
};

// A variant cannot hold void, so here success is the absence of an error.
template<>
class [[nodiscard]] Result<void> {
public:
    using ValueType = void;

    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return !m_error.has_value(); }
    // Gives TRY the same closing call for void results.
    void take_value() { assert(ok()); }
    const Error& error() const
    {
        assert(!ok());
        return *m_error;
    }
    Error take_error()
    {
        assert(!ok());
        return std::move(*m_error);
    }

private:
    std::optional<Error> m_error;
};

inline Result<void> success() { return {}; }

namespace detail {
    template<typename R>
    struct IsResult : std::false_type { };
    template<typename T>
    struct IsResult<Result<T>> : std::true_type { };
}

} // namespace zorva::core

// Yields the value of a Result, or returns its error from the enclosing function.
// A GNU statement expression; it rejects reference results.
#define TRY(expression)                                                                                      \
    ({                                                                                                       \
        auto zorva_try_result_ = (expression);                                                               \
        static_assert(::zorva::core::detail::IsResult<decltype(zorva_try_result_)>::value,                   \
            "TRY takes a Result");                                                                           \
        if (!zorva_try_result_.ok())                                                                         \
            return zorva_try_result_.take_error();                                                           \
        zorva_try_result_.take_value();                                                                      \
    })
