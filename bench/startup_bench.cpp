// Start-up and responsiveness of kaldu beside the classic shaped-window clients oclock and xeyes,
// all on one private Xvfb with no window manager, the runs of every program interleaved.
//
//   startup_bench KALDU_BINARY WORK_DIR [RUNS]
//
// First frame: from spawning a program until its window is mapped and shows the pixels it
// settles on (read back from the server). Peak memory: the child's VmHWM before it ends. Latency:
// from an XTest move onto the launch picture until the label shows the launch text.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Runs each program in turn against a private Xvfb, measures its first settled frame and peak
// memory, and prints the results as Markdown tables. Bench handles one run at a time: spawn the
// child, wait for a map event on the root window, capture and hash the window's area until it
// stops changing, call an optional callback, then end the child and wait for its window to go.
// Hover latency is measured inside such a callback, while the program is still up. The runs share
// one X connection and its event queue, so they must not overlap.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy because it sorts. An even count averages the two middle values: {1, 2, 4, 9}
// gives (2 + 4) / 2 = 3. An empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Xvfb on a display number of its own choosing; killed with the object.
class Server {
 public:
  Server() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The child inherits the write end under the same descriptor number, so the number can go
    // straight onto the command line.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ) != 0) {
      throw std::runtime_error("cannot start Xvfb");
    }
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, read returns 0 as soon as Xvfb exits early, instead of the
    // loop waiting out its timeout.
    close(fds[1]);
    std::string text;
    char buffer[16];
    pollfd p{fds[0], POLLIN, 0};
    // The number may arrive in pieces, so reading goes on until the newline, with at most 10 s for
    // each wait. The text "7\n" becomes the display name ":7".
    while (text.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + text.substr(0, text.find('\n'));
  }
  ~Server() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct Program {
  std::string label;
  // The first element is also the file to execute; a bare name such as "xeyes" is looked up on
  // PATH.
  std::vector<std::string> argv;
  std::string workingDir;  // empty: the bench's own
};

struct Sample {
  double firstFrameMs = 0;
  long peakKb = 0;
};

// A rectangle in screen pixels, since captures and pointer moves both work on the root window.
struct Area {
  int x, y, width, height;
};

class Bench {
 public:
  explicit Bench(const std::string& display) : displayName_(display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open " + display);
    root_ = DefaultRootWindow(display_);
    // Has to be in place before the first spawn: WaitMapped and End learn of other clients'
    // windows through these events.
    XSelectInput(display_, root_, SubstructureNotifyMask);
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      throw std::runtime_error("no XTest");
    }
    Park();
  }
  ~Bench() { XCloseDisplay(display_); }

  // Spawns the program and measures it to its settled first frame; `whileUp` runs before the
  // program is ended.
  Sample Run(const Program& program, const std::function<void(Window, Area)>& whileUp = {}) {
    Sample sample;
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(program);
    const Window window = WaitMapped(pid);
    const Area area = AreaOf(window);
    // Hash every capture; the first frame is the start of the last unchanged stretch.
    std::vector<std::pair<Clock::time_point, std::uint64_t>> frames;
    Clock::time_point lastChange = Clock::now();
    // Any new hash restarts the 400 ms wait. If the picture changes at 12, 15 and 40 ms and then
    // stays the same, the loop ends at about 440 ms and the result is 40 ms.
    while (Clock::now() - lastChange < 400ms) {
      // Taken before the capture, so the time spent reading the pixels back is not counted.
      const Clock::time_point at = Clock::now();
      const std::uint64_t hash = Hash(Capture(area));
      if (frames.empty() || frames.back().second != hash) {
        frames.emplace_back(at, hash);
        lastChange = at;
      }
      if (at - start > 20s) throw std::runtime_error(program.label + " never settled");
    }
    sample.firstFrameMs = Ms(frames.back().first - start);
    if (whileUp) whileUp(window, area);
    sample.peakKb = End(pid, window);
    return sample;
  }

  // Median time from the pointer's move onto the launch picture until the label shows the
  // launch text, each time starting from the credits text.
  std::vector<double> HoverLatency(Area window, int count) {
    const int left = window.x + 4;
    const int top = window.y + 23;
    // With the window at (0, 0) this area starts at (180, 391). The onLabel point is then (264,
    // 443), 84 pixels in and 52 down, the middle of the 169 x 105 label.
    const Area label{left + 176, top + 368, 169, 105};
    const auto onLaunch = [&] { Move(left + 259, top + 117); };
    const auto onLabel = [&] { Move(left + 260, top + 420); };
    onLaunch();
    // This one hash is the reference for all samples, so it must come from a label that has
    // finished drawing.
    const std::uint64_t launchText = Settled(label);
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
      onLabel();
      // If the label still showed the launch text, the timing loop below would end on its first
      // capture and report a latency near zero.
      if (Settled(label) == launchText) throw std::runtime_error("the credits did not show");
      const Clock::time_point start = Clock::now();
      onLaunch();
      while (Hash(Capture(label)) != launchText) {
        if (Clock::now() - start > 5s) throw std::runtime_error("the launch text did not show");
      }
      // Includes the capture that found the text, so a sample cannot be finer than one read-back
      // from the server.
      samples.push_back(Ms(Clock::now() - start));
    }
    return samples;
  }

 private:
  // The pointer rests in a corner no program's window covers.
  void Park() { Move(1279, 1023); }

  void Move(int x, int y) {
    XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
    // Without the flush the move could stay in Xlib's output buffer until a later request, and the
    // timing would start before the server knew of it.
    XFlush(display_);
  }

  pid_t Spawn(const Program& program) {
    std::vector<std::string> env = {"DISPLAY=" + displayName_};
    for (char** e = environ; *e; ++e) {
      // The inherited DISPLAY is left out, so the child finds a single value, the one naming the
      // private server.
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    }
    // Collected only after env has stopped growing, because a reallocation would leave the
    // pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv = program.argv;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!program.workingDir.empty()) {
      // Changes the directory in the child alone. The program is looked up after the change, so a
      // Program with a workingDir needs an absolute path, as main gives it.
      posix_spawn_file_actions_addchdir_np(&actions, program.workingDir.c_str());
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
  }

  // Returns the first window mapped directly under the root, whichever client owns it, so nothing
  // else may be opening windows at the same time.
  Window WaitMapped(pid_t pid) {
    const Clock::time_point start = Clock::now();
    for (;;) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && event.xmap.event == root_) return event.xmap.window;
      }
      if (Clock::now() - start > 20s) throw std::runtime_error("no window was mapped");
      int status = 0;
      // WNOHANG turns this into a check without waiting. It reports a program that exits before
      // showing a window at once rather than after the full 20 s.
      if (waitpid(pid, &status, WNOHANG) == pid) throw std::runtime_error("the program ended");
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      // Reached only when Xlib's queue is empty, since poll watches the socket and cannot see
      // events already read from it. The 100 ms limit brings control back to the two checks above.
      poll(&p, 1, 100);
    }
  }

  // X reports a position relative to the parent. With no window manager the parent is the root, so
  // x and y are screen coordinates.
  Area AreaOf(Window window) {
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth);
    return {x, y, static_cast<int>(width), static_cast<int>(height)};
  }

  // Reads from the root window, so what shows through the gaps of a shaped window is part of the
  // picture. The area must lie wholly on the screen, or the X request fails. The caller owns the
  // image and normally hands it to Hash.
  XImage* Capture(Area a) {
    XImage* image = XGetImage(display_, root_, a.x, a.y, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("capture failed");
    return image;
  }

  // Mixes the bytes in order, so moved pixels change the result as well as new colours. It also
  // destroys the image, which must not be used afterwards.
  static std::uint64_t Hash(XImage* image) {
    std::uint64_t h = 1469598103934665603ull;
    const std::size_t bytes =
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    for (std::size_t i = 0; i < bytes; ++i) {
      h = (h ^ static_cast<unsigned char>(image->data[i])) * 1099511628211ull;
    }
    XDestroyImage(image);
    return h;
  }

  // Returns the hash of the area once it has stayed the same for 200 ms; each change starts the
  // wait again.
  std::uint64_t Settled(Area a) {
    std::uint64_t last = Hash(Capture(a));
    Clock::time_point since = Clock::now();
    while (Clock::now() - since < 200ms) {
      const std::uint64_t now = Hash(Capture(a));
      if (now != last) {
        last = now;
        since = Clock::now();
      }
    }
    return last;
  }

  // Ends the program and waits until the server has taken its window away.
  long End(pid_t pid, Window window) {
    // Read before the signal, because /proc gives no memory figures for a process that has ended.
    const long peakKb = PeakResidentKb(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const Clock::time_point start = Clock::now();
    bool gone = false;
    // The child's exit does not mean that the server has already removed its window. Draining the
    // queue here also discards this run's leftover events before the next WaitMapped. After 5 s
    // the bench goes on regardless.
    while (!gone && Clock::now() - start < 5s) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        gone = gone || (event.type == DestroyNotify && event.xdestroywindow.window == window);
      }
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      if (!gone) poll(&p, 1, 50);
    }
    Park();
    return peakKb;
  }

  // VmHWM of a running process: a spawned child's ru_maxrss would count the bench's own pages,
  // which it shared until exec.
  static long PeakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // For a line such as "VmHWM:    5120 kB", stol skips the blanks after the six-character
      // prefix and stops at the unit, giving 5120.
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    throw std::runtime_error("no VmHWM for pid " + std::to_string(pid));
  }

  std::string displayName_;
  Display* display_ = nullptr;
  Window root_ = 0;
};

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A kaldu program directory: the binary and its kaldu.ini.
fs::path ProgramDirectory(const fs::path& work, const std::string& name, const fs::path& binary,
                          const std::string& ini) {
  const fs::path dir = work / name;
  fs::create_directories(dir);
  fs::copy_file(binary, dir / "kaldu", fs::copy_options::overwrite_existing);
  WriteFile(dir / "kaldu.ini", ini);
  return dir;
}

// An uncompressed 24-bit bottom-up BMP of a gradient.
void WriteBmp(const fs::path& path, int width, int height) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes (15 +
  // 3) & ~3 = 16.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
  std::string file(54 + imageBytes, '\0');
  // Stores the value low byte first, as BMP headers need on any host: 54 becomes 36 00 00 00 in
  // hex.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, 54 + imageBytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  // This and the next line set the low byte of two-byte fields. The header bytes not written keep
  // the string's zero fill, which also marks the pixels as uncompressed.
  file[26] = 1;
  file[28] = 24;
  put32(34, imageBytes);
  for (int y = 0; y < height; ++y) {
    char* row = &file[54 + static_cast<std::size_t>(y) * rowBytes];
    for (int x = 0; x < width; ++x) {
      // A 24-bit BMP stores blue, green, red. Each value wraps at 256, so the gradient repeats
      // across a large picture.
      row[3 * x] = static_cast<char>(x & 0xFF);
      row[3 * x + 1] = static_cast<char>(y & 0xFF);
      row[3 * x + 2] = static_cast<char>((x + y) & 0xFF);
    }
  }
  WriteFile(path, file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s KALDU_BINARY WORK_DIR [RUNS]\n", argv[0]);
    return 2;
  }
  try {
    const fs::path binary = fs::absolute(argv[1]);
    const fs::path work = fs::absolute(argv[2]);
    // Without the argument there are 30 runs. Zero, a negative number or text that is not a number
    // gives 1, so every result list has at least one entry.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    // Everything already in WORK_DIR is deleted, here and again after a successful run, so it must
    // not name a directory with other contents.
    fs::remove_all(work);
    fs::create_directories(work);

    const std::string settings = "\"README.md\",\"the README\",0,0,160,False\n";
    const fs::path small = ProgramDirectory(work, "small", binary, settings);
    std::string big = settings;
    // Whole lines are added until the file is at least 100 << 20 = 104857600 bytes longer than the
    // small one. Both begin with the same settings line.
    const std::string filler = "\"more, items\",that are never read,12345,-1,True\n";
    while (big.size() < settings.size() + (100u << 20)) big += filler;
    const fs::path large = ProgramDirectory(work, "large-ini", binary, big);
    big.clear();
    big.shrink_to_fit();
    const fs::path skin =
        ProgramDirectory(work, "skin", binary, "\"README.md\",\"the README\",0,0,160,True\n");
    fs::create_directories(skin / "skin");
    // A row takes 4096 * 3 = 12288 bytes and needs no padding, so the file has 54 + 12288 * 4096 =
    // 50331702 bytes.
    WriteBmp(skin / "skin" / "background.bmp", 4096, 4096);

    const std::vector<Program> programs = {
        {"kaldu", {(small / "kaldu").string()}, small.string()},
        {"oclock", {"oclock"}, ""},
        {"xeyes", {"xeyes"}, ""},
        {"kaldu, 100 MB kaldu.ini", {(large / "kaldu").string()}, large.string()},
        {"kaldu, 4096x4096 skin", {(skin / "kaldu").string()}, skin.string()},
    };

    // Declared before bench so that it is destroyed after it: the X connection is closed before
    // the server is stopped.
    Server server;
    Bench bench(server.name());
    std::map<std::string, std::vector<double>> frames;
    std::map<std::string, long> peak;
    for (const Program& p : programs) bench.Run(p);  // warm the file cache once
    for (int round = 0; round < runs; ++round) {
      for (const Program& p : programs) {
        const Sample s = bench.Run(p);
        frames[p.label].push_back(s.firstFrameMs);
        // The first lookup of a label creates a 0, so the maximum works from the first round on.
        // Memory is the highest of all rounds, while frame times are reduced to a median later.
        peak[p.label] = std::max(peak[p.label], s.peakKb);
      }
    }
    std::vector<double> latency;
    // The first entry has to be the plain kaldu, since the offsets in HoverLatency fit its window.
    // This extra run adds nothing to frames or peak.
    bench.Run(programs[0], [&](Window, Area area) { latency = bench.HoverLatency(area, runs); });

    // The label must match a Program label exactly. An unknown one would add an empty list, whose
    // median of 0 would spoil the ratios below.
    auto median = [&](const std::string& label) { return Median(frames[label]); };
    std::printf("%d runs each, interleaved, one Xvfb 1280x1024x24, no window manager\n\n", runs);
    std::printf("| program | first frame, median (ms) | min (ms) | peak RSS (MB) |\n");
    std::printf("|---|---:|---:|---:|\n");
    for (const Program& p : programs) {
      const auto& v = frames[p.label];
      std::printf("| %s | %.1f | %.1f | %.1f |\n", p.label.c_str(), median(p.label),
                  *std::min_element(v.begin(), v.end()), peak[p.label] / 1024.0);
    }
    std::printf("\n| ratio | value |\n|---|---:|\n");
    std::printf("| first frame kaldu / oclock (goal <= 1.0) | %.2f |\n",
                median("kaldu") / median("oclock"));
    std::printf("| peak RSS kaldu / xeyes (goal <= 1.0) | %.2f |\n",
                static_cast<double>(peak["kaldu"]) / static_cast<double>(peak["xeyes"]));
    std::printf("| first frame, 100 MB kaldu.ini / small kaldu.ini | %.2f |\n",
                median("kaldu, 100 MB kaldu.ini") / median("kaldu"));
    std::printf("| first frame, 4096x4096 skin / built-in pictures | %.2f |\n",
                median("kaldu, 4096x4096 skin") / median("kaldu"));
    std::printf(
        "\n| pointer to pixels | median (ms) | min (ms) | max (ms) |\n|---|---:|---:|---:|\n");
    std::printf(
        "| move onto the launch picture until the launch text shows | %.2f | %.2f | %.2f |\n",
        Median(latency), *std::min_element(latency.begin(), latency.end()),
        *std::max_element(latency.begin(), latency.end()));
    fs::remove_all(work);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup_bench: %s\n", e.what());
    return 1;
  }
}
