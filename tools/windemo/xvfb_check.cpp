// windemo_xvfb_check <windemo> <script>: runs the demo's script headless and then on the SDL2
// window under a virtual X server of its own, and compares what reached that server's frame
// buffer (read back from its XWD file) with the headless screenshot, pixel for pixel, after
// bringing the headless colours to the server's depth. The demo's own screenshot of what it
// presented must match too.
//
// Exit codes: 0 equal, 1 different or failed, 77 skipped (no Xvfb, or a build without SDL2).
// Every child runs under a time-out and dies with this program; the X server is ended on
// every path.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/gfx/png.h"
#include "platform/gfx/surface.h"

namespace {

constexpr int kSkip = 77;
constexpr uint32_t kStartMs = 20000;  // for the X server to take its display
constexpr uint32_t kRunMs = 60000;    // for one run of the demo
constexpr uint32_t kEndMs = 5000;     // for a child to end when told
constexpr int kWidth = 1024, kHeight = 768;  // the demo's screen

// A child process that is killed, if still running, when this goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // argv[0] is the program; env entries "NAME=value" are added to this process's environment.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd, int out_fd,
               int keep_fd = -1) {
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (in_fd >= 0) dup2(in_fd, STDIN_FILENO);
            if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
            if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return true;
    }

    // The exit code once it ends within timeout_ms, -1 when it did not (or died by a signal).
    int wait(uint32_t timeout_ms) {
        if (pid_ <= 0) return -1;
        const plat::Deadline deadline(timeout_ms);
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (deadline.expired()) return -1;
            plat::sleep_ms(10);
        }
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait(kEndMs) == -1 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    read_end.fd = p[0];
    write_end.fd = p[1];
    return true;
}

// Reads from fd until a line starting with `word` arrives; the rest of that line.
std::optional<std::string> read_line_starting(int fd, const std::string& word, uint32_t timeout_ms) {
    const plat::Deadline deadline(timeout_ms);
    std::string got;
    for (;;) {
        const size_t at = got.find(word);
        if (at != std::string::npos && got.find('\n', at) != std::string::npos)
            return got.substr(at + word.size(), got.find('\n', at) - at - word.size());
        const uint32_t left = deadline.remaining_ms();
        if (left == 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<uint32_t>(left, 100))) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        got.append(buf, static_cast<size_t>(n));
    }
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}

// The frame buffer of the X server as its XWD file has it: header fields big-endian, pixels
// in the byte order the header names.
struct XwdImage {
    uint32_t width = 0, height = 0, bits_per_pixel = 0, bytes_per_line = 0;
    bool msb_first = false;
    uint32_t masks[3] = {};  // red, green, blue
    std::vector<uint8_t> data;
    size_t pixels_at = 0;

    uint32_t pixel(uint32_t x, uint32_t y) const {
        const size_t bytes = bits_per_pixel / 8;
        const uint8_t* p = data.data() + pixels_at + static_cast<size_t>(y) * bytes_per_line + x * bytes;
        uint32_t v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v |= static_cast<uint32_t>(p[i]) << (8 * (msb_first ? bytes - 1 - i : i));
        return v;
    }
};

uint32_t be32(const std::vector<uint8_t>& d, size_t field) {
    const uint8_t* p = d.data() + field * 4;
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

std::optional<XwdImage> read_xwd(const std::string& path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    XwdImage img;
    img.data.assign(std::istreambuf_iterator<char>(in), {});
    if (img.data.size() < 100) {
        *why = "the frame buffer file " + path + " is missing or short";
        return std::nullopt;
    }
    const uint32_t header_size = be32(img.data, 0), version = be32(img.data, 1), format = be32(img.data, 2);
    img.width = be32(img.data, 4);
    img.height = be32(img.data, 5);
    img.msb_first = be32(img.data, 7) != 0;
    img.bits_per_pixel = be32(img.data, 11);
    img.bytes_per_line = be32(img.data, 12);
    for (int i = 0; i < 3; ++i) img.masks[i] = be32(img.data, static_cast<size_t>(14 + i));
    const uint32_t ncolors = be32(img.data, 19);
    img.pixels_at = static_cast<size_t>(header_size) + static_cast<size_t>(ncolors) * 12;
    const bool pixels_fit =
        img.pixels_at + static_cast<size_t>(img.bytes_per_line) * img.height <= img.data.size() &&
        static_cast<size_t>(img.width) * (img.bits_per_pixel / 8) <= img.bytes_per_line;
    if (version != 7 || format != 2 || (img.bits_per_pixel != 16 && img.bits_per_pixel != 24 &&
                                        img.bits_per_pixel != 32) || !pixels_fit) {
        *why = "the frame buffer file is not a true-colour XWD image this check reads";
        return std::nullopt;
    }
    return img;
}

int mask_bits(uint32_t mask) {
    int bits = 0;
    for (; mask; mask >>= 1) bits += mask & 1;
    return bits;
}

uint32_t channel_of(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask & (1u << shift))) ++shift;
    return (pixel & mask) >> shift;
}

// Three channels in 10-bit fields, red highest.
uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return r << 20 | g << 10 | b; }

// A headless colour (0x00RRGGBB) at the depth of the server's channels: the top bits of each.
uint32_t at_depth(uint32_t rgb, const uint32_t masks[3]) {
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t v = (rgb >> (16 - 8 * i)) & 0xFF;
        const int bits = mask_bits(masks[i]);
        c[i] = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
    }
    return pack(c[0], c[1], c[2]);
}

// Pixels where a picture differs from the headless screen; prints the first few.
long compare(const plat::gfx::Surface& want, const std::string& what, const std::function<uint32_t(int, int)>& got,
             const std::function<uint32_t(uint32_t)>& depth) {
    long bad = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const uint32_t w = depth(want.rgb(x, y)), g = got(x, y);
            if (w == g) continue;
            if (bad++ < 5) std::fprintf(stderr, "%s: pixel (%d, %d) is %08x, headless %08x\n", what.c_str(), x, y, g, w);
        }
    return bad;
}

int check(const std::string& windemo, const std::string& script, const std::string& dir) {
    const std::string headless_png = dir + "/headless.png", sdl_png = dir + "/sdl.png", fbdir = dir + "/fb";
    if (mkdir(fbdir.c_str(), 0700) != 0) return 1;

    Child headless;
    if (!headless.start({windemo, "--headless", "--script", script, "--screenshot", headless_png}, {}, -1, -1) ||
        headless.wait(kRunMs) != 0) {
        std::fprintf(stderr, "the headless run of the demo failed\n");
        return 1;
    }
    const std::unique_ptr<plat::gfx::Surface> want = plat::gfx::png_load(headless_png);
    if (!want || want->width() != kWidth || want->height() != kHeight) {
        std::fprintf(stderr, "the headless screenshot cannot be read\n");
        return 1;
    }

    Fd display_read, display_write;
    if (!make_pipe(display_read, display_write)) return 1;
    Child xvfb;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    if (!xvfb.start({"Xvfb", "-displayfd", std::to_string(display_write.fd), "-screen", "0", size, "-fbdir", fbdir,
                     "-nolisten", "tcp"},
                    {}, -1, -1, display_write.fd)) {
        std::fprintf(stderr, "Xvfb cannot be started\n");
        return 1;
    }
    display_write.reset();
    const std::optional<std::string> display = read_line_starting(display_read.fd, "", kStartMs);
    if (!display || display->empty()) {
        std::fprintf(stderr, "Xvfb did not report a display\n");
        return 1;
    }

    Fd in_read, in_write, out_read, out_write;
    if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write)) return 1;
    Child demo;
    // The X client libraries keep allocations to the end of the process where a leak check of a
    // sanitizer build cannot tell them from ours; the headless run and the backend's own tests
    // keep the check.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string("ASAN_OPTIONS=") + (asan && asan[0] ? std::string(asan) + ":" : "") +
                                     "detect_leaks=0";
    if (!demo.start({windemo, "--script", script, "--screenshot", sdl_png, "--hold"},
                    {"DISPLAY=:" + *display, "SDL_VIDEODRIVER=x11", asan_options}, in_read.fd, out_write.fd)) {
        std::fprintf(stderr, "the demo cannot be started\n");
        return 1;
    }
    in_read.reset();
    out_write.reset();
    const std::optional<std::string> backend = read_line_starting(out_read.fd, "ready ", kRunMs);
    if (!backend) {
        std::fprintf(stderr, "the demo under Xvfb did not get ready\n");
        return 1;
    }
    if (*backend != "sdl") {
        std::fprintf(stderr, "the demo under Xvfb ran on the %s backend, not on SDL\n", backend->c_str());
        return 1;
    }
    std::string why;
    const std::optional<XwdImage> fb = read_xwd(fbdir + "/Xvfb_screen0", &why);
    in_write.reset();  // the demo ends once its input closes
    const int demo_exit = demo.wait(kEndMs);
    xvfb.stop();
    if (!fb) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    if (fb->width < static_cast<uint32_t>(kWidth) || fb->height < static_cast<uint32_t>(kHeight)) {
        std::fprintf(stderr, "the X screen is smaller than the demo's screen\n");
        return 1;
    }
    if (mask_bits(fb->masks[0]) > 10 || mask_bits(fb->masks[1]) > 10 || mask_bits(fb->masks[2]) > 10) {
        std::fprintf(stderr, "the X screen has channels deeper than this check reads\n");
        return 1;
    }
    long bad = compare(
        *want, "X frame buffer",
        [&](int x, int y) {
            const uint32_t p = fb->pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            return pack(channel_of(p, fb->masks[0]), channel_of(p, fb->masks[1]), channel_of(p, fb->masks[2]));
        },
        [&](uint32_t rgb) { return at_depth(rgb, fb->masks); });
    const std::unique_ptr<plat::gfx::Surface> presented = plat::gfx::png_load(sdl_png);
    if (!presented || presented->width() != kWidth || presented->height() != kHeight) {
        std::fprintf(stderr, "the demo's screenshot under Xvfb cannot be read\n");
        return 1;
    }
    bad += compare(
        *want, "SDL screenshot", [&](int x, int y) { return presented->rgb(x, y); }, [](uint32_t rgb) { return rgb; });
    if (demo_exit != 0) {
        std::fprintf(stderr, "the demo under Xvfb ended with %d\n", demo_exit);
        return 1;
    }
    if (bad != 0) {
        std::fprintf(stderr, "%ld pixels differ\n", bad);
        return 1;
    }
    std::printf("the X frame buffer and the demo's screenshot equal the headless rendering (%dx%d)\n", kWidth,
                kHeight);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: windemo_xvfb_check <windemo> <script>\n");
        return 2;
    }
#if !LUMISEL_HAVE_SDL2
    std::printf("SKIP: built without SDL2, there is no display backend to check\n");
    return kSkip;
#endif
    if (!on_path("Xvfb")) {
        std::printf("SKIP: Xvfb is not installed (package xvfb)\n");
        return kSkip;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/windemo-xvfb-XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const int result = check(argv[1], argv[2], dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
