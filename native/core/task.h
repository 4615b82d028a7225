/*
 * Stores a callable of any type behind one virtual call, so that work which cannot be copied, such
 * as a lambda owning a unique_ptr, can be kept and passed on. The constructor moves or copies the
 * callable into a heap-allocated Model, and moving the wrapper only hands over that pointer.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace zorva::core {

// A move-only callable, for one-shot work handed between threads (C++20 has no
// std::move_only_function). Empty when default-constructed.
template<typename Signature>
class UniqueFunction;

template<typename R, typename... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    template<typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, UniqueFunction> && std::is_invocable_r_v<R, F&, Args...>)
    UniqueFunction(F&& function)
        : m_callable(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(function)))
    {
    }
    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

    explicit operator bool() const { return m_callable != nullptr; }
    // Must not be called when empty, which includes after being moved from: the pointer is not
    // checked.
    R operator()(Args... args) { return m_callable->call(std::forward<Args>(args)...); }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual R call(Args... args) = 0;
    };
    template<typename F>
    struct Model final : Concept {
        explicit Model(F f)
            : function(std::move(f))
        {
        }
        R call(Args... args) override { return function(std::forward<Args>(args)...); }
        F function;
    };
    std::unique_ptr<Concept> m_callable;
};

using Task = UniqueFunction<void()>;

} // namespace zorva::core
