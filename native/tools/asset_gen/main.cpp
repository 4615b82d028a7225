// Build-time generator: embeds a front-end folder into the program as Brotli streams with a
// perfect-hash lookup table and the pages' script hashes, and draws the installed icon set.
//
//   zorva_asset_gen assets <source folder> <output .cpp> <output blob> <function name>
//   zorva_asset_gen icons <output folder>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <png.h>

#include "config/asset_index.h"
#include "config/html_scripts.h"
#include "config/icon_art.h"

namespace fs = std::filesystem;
using namespace zorva::config;

namespace {

// The whole front end is compressed once, at build time, with a 4 MiB window.
constexpr int brotli_window_bits = 22;

struct SourceFile {
    std::string key;
    std::string content;
    std::size_t stream_index = 0;
    std::vector<std::string> page_hashes;
    std::vector<std::string> style_hashes;
};

struct Stream {
    std::string bytes;
    std::size_t offset = 0;
};

bool read_file(const fs::path& path, std::string& out)
{
    std::ifstream input(path, std::ios::binary);
    if (!input)
        return false;
    std::ostringstream buffer;
    buffer << input.rdbuf();
    out = buffer.str();
    return !input.bad();
}

bool write_file(const fs::path& path, const std::string& content)
{
    if (!path.parent_path().empty())
        fs::create_directories(path.parent_path());
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(output);
}

std::string script_hash(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    EVP_Digest(text.data(), text.size(), digest, &digest_length, EVP_sha256(), nullptr);
    unsigned char encoded[64] = {};
    int encoded_length = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_length));
    return "'sha256-"
        + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(encoded_length)) + "'";
}

bool compress(const std::string& input, std::string& output)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    if (size == 0)
        size = input.size() + 1024;
    output.resize(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, brotli_window_bits, BROTLI_MODE_GENERIC, input.size(),
            reinterpret_cast<const std::uint8_t*>(input.data()), &size,
            reinterpret_cast<std::uint8_t*>(output.data())))
        return false;
    output.resize(size);
    return true;
}

// A C++ string literal; octal escapes have a fixed width, so no following digit can join them.
std::string literal(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '?' || byte < 0x20 || byte >= 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool is_identifier(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }) && !(name[0] >= '0' && name[0] <= '9');
}

int generate_assets(const fs::path& source, const fs::path& output_source, const fs::path& output_blob,
    const std::string& function_name)
{
    if (!is_identifier(function_name)) {
        std::cerr << "zorva_asset_gen: not an identifier: " << function_name << "\n";
        return 1;
    }
    std::vector<SourceFile> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(source, error), end; it != end; it.increment(error)) {
        if (error)
            break;
        if (!it->is_regular_file())
            continue;
        SourceFile file;
        file.key = "/" + fs::relative(it->path(), source).generic_string();
        if (!read_file(it->path(), file.content)) {
            std::cerr << "zorva_asset_gen: cannot read " << it->path() << "\n";
            return 1;
        }
        files.push_back(std::move(file));
    }
    if (error) {
        std::cerr << "zorva_asset_gen: cannot list " << source << ": " << error.message() << "\n";
        return 1;
    }
    std::sort(
        files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });

    // Identical files share one stream.
    std::vector<Stream> streams;
    std::vector<const std::string*> stream_contents;
    std::map<std::string_view, std::size_t> stream_by_content;
    std::size_t decoded_total = 0;
    for (auto& file : files) {
        decoded_total += file.content.size();
        auto [found, inserted] = stream_by_content.emplace(file.content, streams.size());
        if (inserted) {
            streams.emplace_back();
            stream_contents.push_back(&file.content);
        }
        file.stream_index = found->second;
        if (file.key.ends_with(".html")) {
            for (const auto& script : html_scripts::inline_scripts(file.content))
                file.page_hashes.push_back(script_hash(script));
            for (const auto& style : html_scripts::inline_styles(file.content))
                file.style_hashes.push_back(script_hash(style));
        }
    }
    // Compression at the highest quality is slow; the files go through a few threads at once.
    std::atomic<std::size_t> next_stream { 0 };
    std::atomic<bool> compressed { true };
    std::vector<std::thread> workers;
    unsigned worker_count = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    for (unsigned w = 0; w < worker_count; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i = next_stream++; i < streams.size(); i = next_stream++) {
                if (!compress(*stream_contents[i], streams[i].bytes))
                    compressed = false;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    if (!compressed) {
        std::cerr << "zorva_asset_gen: cannot compress the files\n";
        return 1;
    }
    std::string blob;
    for (auto& stream : streams) {
        while (blob.size() % 16 != 0)
            blob.push_back('\0');
        stream.offset = blob.size();
        blob += stream.bytes;
    }

    std::vector<std::string> global_hashes;
    for (const auto& file : files) {
        if (file.key.ends_with(".js"))
            global_hashes.push_back(script_hash(file.content));
    }

    std::vector<std::string_view> keys;
    for (const auto& file : files)
        keys.push_back(file.key);
    auto index = asset_index::build(keys);
    if (!index) {
        std::cerr << "zorva_asset_gen: no perfect hash for these paths\n";
        return 1;
    }

    std::string symbol = "zorva_embedded_" + function_name + "_streams";
    std::string blob_path = fs::absolute(output_blob).generic_string();
    std::ostringstream out;
    // The blob's digest stands in the source so that a changed blob always recompiles it.
    out << "// Generated by zorva_asset_gen from " << source.generic_string() << "; do not edit.\n"
        << "// Streams: " << script_hash(blob) << "\n"
        << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n#include "
           "\"config/asset_table.h\"\n\n";
    // The streams go in as one binary file: far faster to build than a byte-array initialiser.
    out << "__asm__(\".pushsection .rodata\\n\"\n"
        << "        \".balign 16\\n\"\n"
        << "        \".globl " << symbol << "\\n\"\n"
        << "        \".hidden " << symbol << "\\n\"\n"
        << "        \"" << symbol << ":\\n\"\n"
        << "        \".incbin \\\"" << blob_path << "\\\"\\n\"\n"
        << "        \".byte 0\\n\"\n"
        << "        \".popsection\\n\");\n\n";
    out << "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char " << symbol << "[];\n\n";
    out << "namespace zorva::config {\n\nnamespace {\n";
    auto hash_list = [&out](const char* name, std::size_t i, const std::vector<std::string>& hashes) {
        if (hashes.empty())
            return;
        out << "    constexpr std::string_view " << name << "_" << i << "[] = {";
        for (const auto& hash : hashes)
            out << " " << literal(hash) << ",";
        out << " };\n";
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        hash_list("page_hashes", i, files[i].page_hashes);
        hash_list("style_hashes", i, files[i].style_hashes);
    }
    if (files.empty())
        out << "    constexpr std::span<const AssetEntry> entries;\n";
    else
        out << "    const AssetEntry entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        const auto& stream = streams[file.stream_index];
        out << "        { " << literal(file.key) << ", " << symbol << " + " << stream.offset << ", "
            << stream.bytes.size() << ", " << file.content.size() << ", ";
        auto hash_fields = [&](const char* name, const std::vector<std::string>& hashes) {
            if (hashes.empty())
                out << "nullptr, 0";
            else
                out << name << "_" << i << ", " << hashes.size();
        };
        hash_fields("page_hashes", file.page_hashes);
        out << ", ";
        hash_fields("style_hashes", file.style_hashes);
        out << " },\n";
    }
    if (!files.empty())
        out << "    };\n";
    out << "    constexpr std::uint32_t slots[] = {";
    for (std::size_t i = 0; i < index->slots.size(); ++i)
        out << (i % 16 == 0 ? "\n        " : " ") << index->slots[i] << ",";
    out << "\n    };\n";
    if (!global_hashes.empty()) {
        out << "    constexpr std::string_view global_hashes[] = {\n";
        for (const auto& hash : global_hashes)
            out << "        " << literal(hash) << ",\n";
        out << "    };\n";
    }
    out << "}\n\nconst EmbeddedAssetTable& " << function_name << "()\n{\n"
        << "    static const EmbeddedAssetTable table(entries, slots, " << index->seed << "ULL, "
        << (global_hashes.empty() ? "std::span<const std::string_view>()" : "global_hashes") << ");\n"
        << "    return table;\n}\n\n} // namespace zorva::config\n";

    if (!write_file(output_blob, blob) || !write_file(output_source, out.str())) {
        std::cerr << "zorva_asset_gen: cannot write the output\n";
        return 1;
    }
    std::cout << "zorva_asset_gen: " << files.size() << " files, " << decoded_total << " bytes in "
              << streams.size() << " streams of " << blob.size() << " bytes\n";
    return 0;
}

// libpng reports failures by longjmp, so the code it may jump out of keeps no locals of its own.
bool write_rows(png_structp png, png_infop info, FILE* file, const std::uint8_t* pixels, int size)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
        PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < size; ++row)
        png_write_row(png, pixels + static_cast<std::size_t>(row) * size * 4);
    png_write_end(png, nullptr);
    return true;
}

bool write_png(const fs::path& path, int size)
{
    auto pixels = icon_art::render(size);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = png && info && write_rows(png, info, file, pixels.data(), size);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

int generate_icons(const fs::path& folder)
{
    fs::create_directories(folder);
    for (int size : { 32, 16, 24, 48, 64, 128, 256 }) {
        fs::path path = folder / (std::to_string(size) + "x" + std::to_string(size) + ".png");
        if (!write_png(path, size)) {
            std::cerr << "zorva_asset_gen: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "assets")
        return generate_assets(args[1], args[2], args[3], args[4]);
    if (args.size() == 2 && args[0] == "icons")
        return generate_icons(args[1]);
    std::cerr << "usage: zorva_asset_gen assets <source folder> <output .cpp> <output blob> <function name>\n"
                 "       zorva_asset_gen icons <output folder>\n";
    return 2;
}
