#include "platform/opener.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "core/process.h"

namespace zorva::platform {

namespace {

    // Long enough for a launcher that hands over to a running desktop (gio, kde-open) to finish;
    // short enough that a launcher running the handler in the foreground holds the caller little.
    constexpr auto kGraceTime = std::chrono::milliseconds(2000);
    constexpr auto kPollInterval = std::chrono::milliseconds(5);

    bool launch_succeeded(std::string_view target)
    {
        if (target.find('\0') != std::string_view::npos)
            return false;
        core::ProcessOptions options;
        options.argv = { "xdg-open", std::string(target) };
        options.null_stdin = true;
        auto child = core::start_process(std::move(options));
        if (!child.ok())
            return false;
        auto deadline = std::chrono::steady_clock::now() + kGraceTime;
        for (;;) {
            auto status = child.value().try_wait();
            if (!status.ok())
                return false;
            if (status.value())
                return status.value()->success();
            if (std::chrono::steady_clock::now() >= deadline) {
                child.value().detach();
                return true;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    }

} // namespace

core::Result<void> open_with_default_handler(std::string_view target)
{
    if (launch_succeeded(target))
        return core::success();
    std::string text(target);
    struct stat info { };
    if (text.find('\0') == std::string::npos && ::stat(text.c_str(), &info) == 0) {
        std::error_code error;
        auto absolute = std::filesystem::absolute(text, error);
        if (!error && launch_succeeded(absolute.lexically_normal().string()))
            return core::success();
    }
    return core::fail_text(std::string(kOpenerFailureText));
}

core::Result<void> open_with_second_launcher(std::string_view target)
{
    if (target.find('\0') != std::string_view::npos)
        return core::fail_text(std::string(kOpenerFailureText));
    core::ProcessOptions options;
    // "--" keeps a target that begins with "-" from being read as an option.
    options.argv = { "gio", "open", "--", std::string(target) };
    auto child = TRY(core::start_process(std::move(options)));
    (void)child.wait();
    return core::success();
}

} // namespace zorva::platform
