#pragma once

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zorva::testing {

// Puts this process where a launcher's background job puts a program (`zorva &` from a script):
// the given signals ignored, and others blocked in the calling thread. Restores both afterwards.
class ScopedInheritedSignals {
public:
    ScopedInheritedSignals(std::initializer_list<int> ignored, std::initializer_list<int> blocked)
    {
        for (int signal : ignored) {
            struct sigaction ignore { };
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            struct sigaction before { };
            ::sigaction(signal, &ignore, &before);
            m_saved.emplace_back(signal, before);
        }
        sigset_t mask;
        sigemptyset(&mask);
        for (int signal : blocked)
            sigaddset(&mask, signal);
        ::pthread_sigmask(SIG_BLOCK, &mask, &m_mask);
    }
    ~ScopedInheritedSignals()
    {
        ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            ::sigaction(it->first, &it->second, nullptr);
    }
    ScopedInheritedSignals(const ScopedInheritedSignals&) = delete;
    ScopedInheritedSignals& operator=(const ScopedInheritedSignals&) = delete;

private:
    std::vector<std::pair<int, struct sigaction>> m_saved;
    sigset_t m_mask;
};

// A signal mask of /proc/<pid>/status without the C library's own signals (32 up to SIGRTMIN),
// which its posix_spawn leaves ignored in every child and which no program can ask for.
inline std::uint64_t without_libc_signals(std::uint64_t mask)
{
    for (int signal = 32; signal < SIGRTMIN; ++signal)
        mask &= ~(std::uint64_t(1) << (signal - 1));
    return mask;
}

} // namespace zorva::testing
