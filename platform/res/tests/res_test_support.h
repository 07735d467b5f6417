/*
 * Gives the resource tests real files to work on. A TempDir hands out paths inside its own folder
 * and writes text or bytes there, read_bytes() loads a file back, and write_png() turns a PngSpec
 * into a file through libpng. The folder goes with the TempDir object, so paths taken from it are
 * of use just while that object lives.
 */
#pragma once
// Helpers of the resource tests: a temporary folder per test, files, and small PNG images.

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace res_test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lres-test-XXXXXX";
        // mkdtemp() replaces the X's in place, so it needs a writable buffer with a terminating
        // zero.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data()) ? buf.data() : "";
    }
    ~TempDir() {
        std::error_code ec;
        // An empty path means no folder was made and there is nothing to remove. The error_code
        // form reports a failure without throwing, which a destructor must not do.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& content) const {
        std::ofstream(file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return file(name);
    }

private:
    std::string path_;
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `rows` needs `height` entries, each with the full packed bytes of a row, because libpng reads
// that many without knowing the vector's length: 9 pixels of 1 bit need 2 bytes.
struct PngSpec {
    int width = 1, height = 1;
    int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    int bit_depth = 8;
    std::vector<std::vector<uint8_t>> rows;      // top row first, packed as PNG stores them
    std::vector<png_color> palette;
    std::vector<png_byte> transparency;          // palette alphas
};

inline void write_png(const std::string& path, const PngSpec& spec) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this has to come before the calls that may
    // fail. The function then returns quietly and leaves a partial file behind.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and alphas have to be set before png_write_info(), which writes them ahead of the
    // pixels.
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    png_write_info(png, info);
    for (const auto& row : spec.rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

}  // namespace res_test
