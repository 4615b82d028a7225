// fs_read_dir of a folder of 10,000 entries against `find DIR -maxdepth 1 -printf ... | sort`, and
// fs_image_thumbnails_batch of 64 JPEG photos at 256 pixels against `vipsthumbnail` (else
// ImageMagick's `convert -thumbnail`). Both sides run in the same process run, on the same files;
// the commands go through the registry as the page's requests do. Prints best-of-five wall times
// and their ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app/command_table.h"
#include "bench_command.h"
#include "core/json.h"
#include "core/process.h"
#include "core/registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zorva;

constexpr int kRounds = 5;
constexpr int kEntries = 10000;
constexpr int kPictures = 64;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs the work kRounds times and returns the shortest wall time in seconds, the round least
// disturbed by other load on the machine. Callers multiply by 1e3 to print milliseconds.
template<typename Work>
double best_of(Work work)
{
    double best = 1e100;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        work();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// The shell's own lookup decides, through its exit status. The second "sh" fills $0 and the
// program arrives as $1, so its name is never parsed as shell text.
bool on_path(const std::string& program)
{
    auto found = core::run_process({ "sh", "-c", "command -v \"$1\" >/dev/null", "sh", program }, std::chrono::seconds(5));
    return found.ok() && found.value().status.success();
}

void run_or_complain(std::vector<std::string> argv)
{
    auto output = core::run_process(argv, std::chrono::minutes(5));
    if (!output.ok() || !output.value().status.success())
        std::fprintf(stderr, "bench: `%s` failed\n", argv.front().c_str());
}

void listing(const core::CommandRegistry& registry, core::AppContext& app, const fs::path& folder)
{
    fs::path listed = folder / "listing";
    fs::create_directories(listed);
    for (int i = 0; i < kEntries; ++i) {
        // One entry in twenty is a folder: i = 0, 20, ... 9980 makes 500 folders, and the other
        // 9,500 entries are small notes.
        if (i % 20 == 0)
            fs::create_directory(listed / ("Folder " + std::to_string(i)));
        else
            std::ofstream(listed / ("Note " + std::to_string(i) + ".md")) << "entry " << i;
    }
    core::JsonValue arguments = core::JsonValue::object();
    arguments["path"] = listed.string();
    // An untimed call that takes the size of the answer; it also lets the file system's caches
    // fill before either side is measured.
    std::size_t answer_bytes = bench::invoke_or_exit(registry, app, "fs_read_dir", arguments).body.size();
    double ours = best_of([&] { bench::invoke_or_exit(registry, app, "fs_read_dir", arguments); });
    double find = best_of([&] {
        // Starting sh, find and sort is part of this time, while the command runs inside this
        // process. find also prints the folder itself, so sort gets 10,001 lines.
        run_or_complain({ "sh", "-c", "find \"$1\" -maxdepth 1 -printf '%y %s %T@ %p\\n' | sort >/dev/null", "sh",
            listed.string() });
    });
    std::printf("fs_read_dir, %d entries (%zu bytes of JSON): %.1f ms; find | sort: %.1f ms; ratio %.2f\n", kEntries,
        answer_bytes, ours * 1e3, find * 1e3, ours / find);
}

// A photo-like picture: smooth gradients with some fine detail, so JPEG has work to do.
void write_photo(const fs::path& file, int width, int height, int seed)
{
    // The unique_ptr holds the only reference taken here and drops it with g_object_unref on
    // return.
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height), g_object_unref);
    // Rows may be padded beyond width * 3 bytes, so each row is found by the stride and not by the
    // width.
    int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    // An xorshift generator stuck at zero would stay there; this start is non-zero for every seed
    // used here, 0 to 63.
    unsigned noise = 2463534242u + static_cast<unsigned>(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One xorshift step per pixel. The sequence depends only on the seed, so each run
            // writes the same pictures.
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            guint8* p = pixels + y * stride + x * 3;
            // Red rises from left to right, moved by the seed and roughened by 0 to 15 of noise.
            // With width 2400, x = 1200 and seed 2 it is 127 + 14 = 141 plus the noise.
            p[0] = static_cast<guint8>((x * 255 / width + seed * 7 + (noise & 15)) & 255);
            // Green takes the next four noise bits. Near the bottom edge the sum can pass 255 and
            // wrap: 254 + 15 = 269 becomes 13.
            p[1] = static_cast<guint8>((y * 255 / height + (noise >> 4 & 15)) & 255);
            p[2] = static_cast<guint8>(((x + y) * 128 / (width + height) + seed * 3) & 255);
        }
    gdk_pixbuf_save(pixbuf.get(), file.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
}

void thumbnails(const core::CommandRegistry& registry, core::AppContext& app, const fs::path& folder)
{
    fs::path photos = folder / "photos";
    fs::path out = folder / "thumbs";
    fs::create_directories(photos);
    fs::create_directories(out);
    core::JsonValue paths = core::JsonValue::array();
    std::vector<std::string> files;
    for (int i = 0; i < kPictures; ++i) {
        fs::path file = photos / ("photo-" + std::to_string(i) + ".jpg");
        // The index is the seed, so the 64 photos differ. They are all written before any timing
        // starts.
        write_photo(file, 2400, 1600, i);
        paths.push_back(file.string());
        files.push_back(file.string());
    }
    core::JsonValue arguments = core::JsonValue::object();
    arguments["paths"] = paths;
    arguments["maxDim"] = 256;
    double ours = best_of([&] { bench::invoke_or_exit(registry, app, "fs_image_thumbnails_batch", arguments); });

    std::string tool;
    double theirs = 0;
    if (on_path("vipsthumbnail")) {
        tool = "vipsthumbnail -s 256 -o %s.png";
        // vipsthumbnail replaces %s with the input's base name, so photo-3.jpg becomes
        // photo-3.png. One process handles all the files, whereas the convert branch starts 64
        // processes a round.
        std::vector<std::string> argv { "vipsthumbnail", "-s", "256", "-o", (out / "%s.png").string() };
        argv.insert(argv.end(), files.begin(), files.end());
        theirs = best_of([&] { run_or_complain(argv); });
    } else if (on_path("convert")) {
        tool = "convert -thumbnail 256x256 (one run per file)";
        theirs = best_of([&] {
            for (std::size_t i = 0; i < files.size(); ++i)
                run_or_complain({ "convert", files[i], "-thumbnail", "256x256", (out / (std::to_string(i) + ".png")).string() });
        });
    }
    // No tool name means neither program was found; theirs is still 0 then, so a ratio would
    // divide by zero.
    if (tool.empty()) {
        std::printf("fs_image_thumbnails_batch, %d JPEGs of 2400 x 1600 at 256 px: %.1f ms; no comparison tool found\n",
            kPictures, ours * 1e3);
        return;
    }
    std::printf("fs_image_thumbnails_batch, %d JPEGs of 2400 x 1600 at 256 px: %.1f ms; %s: %.1f ms; ratio %.2f\n",
        kPictures, ours * 1e3, tool.c_str(), theirs * 1e3, ours / theirs);
}

} // namespace

int main()
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zorva-bench-files-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    fs::path folder = pattern;
    {
        // The inner block destroys the registry and the context before the folder they work in is
        // removed.
        core::AppContext app(core::AppPaths { folder / "roaming", folder / "local", folder });
        core::CommandRegistry registry;
        app::register_all_commands(registry);
        listing(registry, app, folder);
        thumbnails(registry, app, folder);
    }
    fs::remove_all(folder);
    return 0;
}
