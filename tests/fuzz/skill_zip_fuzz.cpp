// The skills ZIP extractor: whatever the archive, it leaves nothing but folders and regular files,
// all under the target folder, and nothing beside it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "skills/zip_reader.h"
#include "support/plain_temp_folder.h"

namespace {
namespace fs = std::filesystem;

struct Folders {
    zorva::testing::PlainTempFolder root;
    fs::path target;
    Folders()
        : target(root / "target")
    {
        if (root.path().empty()) {
            std::fprintf(stderr, "%s\n", root.failure().c_str());
            std::abort();
        }
    }
};

const Folders& folders()
{
    static const Folders made;
    return made;
}

bool is_within(const fs::path& path, const fs::path& folder)
{
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Folders& place = folders();
    fs::create_directories(place.target);
    int fd = ::memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    // Small limits keep each run fast; the path rules do not depend on them.
    zorva::skills::ZipLimits limits;
    limits.max_total_size = 8 << 20;
    limits.max_entries = 2000;
    (void)zorva::skills::extract_zip(fd, place.target, limits);
    ::close(fd);

    for (const auto& entry : fs::directory_iterator(place.root.path()))
        if (entry.path() != place.target)
            std::abort(); // something was written beside the target
    for (auto it = fs::recursive_directory_iterator(place.target); it != fs::recursive_directory_iterator();
         ++it) {
        auto status = it->symlink_status();
        if (!fs::is_directory(status) && !fs::is_regular_file(status))
            std::abort();
        if (!is_within(fs::weakly_canonical(it->path()), fs::canonical(place.target)))
            std::abort();
    }
    fs::remove_all(place.target);
    return 0;
}
