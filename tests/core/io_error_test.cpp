/*
 * Pins the text built for operating system errors: the system's message, then the number in
 * brackets. The same text must come from a raw errno value, from a portable std::errc condition
 * and from a code filled in by std::filesystem.
 */
#include "core/io_error.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace zorva::core {
namespace {

TEST(IoErrorText, EndsWithTheOsErrorCode)
{
    struct Case {
        int code;
        std::string_view expected;
    };
    // These are the wordings of the Linux C library; a number it does not know still yields text.
    const Case cases[] = {
        { ENOENT, "No such file or directory (os error 2)" },
        { EACCES, "Permission denied (os error 13)" },
        { EXDEV, "Invalid cross-device link (os error 18)" }, // a move across file systems
        { EISDIR, "Is a directory (os error 21)" },
        { 9999, "Unknown error 9999 (os error 9999)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(io_error_to_string(c.code), c.expected);
    }
}

TEST(IoErrorText, OsErrorCarriesTheSameTextFromErrnoOrAnErrorCode)
{
    EXPECT_EQ(os_error(ENOENT).text, "No such file or directory (os error 2)");
    EXPECT_EQ(os_error(std::make_error_code(std::errc::permission_denied)).text, "Permission denied (os error 13)");
    // This overload of file_size reports failure through the code instead of throwing.
    std::error_code from_filesystem;
    (void)std::filesystem::file_size("/nonexistent-zorva-path/x", from_filesystem);
    EXPECT_EQ(os_error(from_filesystem).text, "No such file or directory (os error 2)");
}

} // namespace
} // namespace zorva::core
