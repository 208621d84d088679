/*
 * Starts programs as child processes with captured output, runs a private Xvfb display with an
 * optional openbox on it, and inspects and drives that display through Xlib. The server object
 * owns the Xvfb process, the Xlib connection and the window manager process, and has to take them
 * down in that reverse order. X errors reach one process-wide callback, which files them with the
 * connection they belong to; guarded requests then sync and compare serial numbers to turn them
 * into a failed result with a stored text. Waits poll against steady-clock deadlines and end in an
 * empty result, a failed assertion or an exception.
 */
#include "x_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Property reads ask for up to this many 32-bit units (64 MiB).
constexpr long kMaxPropertyLongs = 1L << 24;
// Tree walks stop here so a pathological hierarchy cannot recurse forever.
constexpr int kMaxTreeDepth = 32;
constexpr Duration kPollStep(20);
constexpr Duration kProcessPollStep(5);
// How long a destroyed Process may take to end after SIGTERM before SIGKILL follows.
constexpr Duration kTerminateGrace(3000);

std::string Hex(unsigned long value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// The unit is right because Duration counts milliseconds; poll() below relies on that as well.
std::string Ms(Duration duration) { return std::to_string(duration.count()) + " ms"; }

// Sleeps one step but not past the deadline: with 7 ms left and a step of 20 ms it sleeps 7 ms.
// Callers test their condition before the deadline, so they get one last look after this shortened
// sleep.
void SleepUntilNextPoll(Clock::time_point deadline, Duration step) {
  const auto now = Clock::now();
  if (now < deadline) {
    std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
  }
}

// The caller owns the new directory and removes it with RemoveTree. An empty TMPDIR counts as
// unset and gives /tmp.
std::string MakeTempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
  // NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("e2e: cannot create a directory like " + pattern + ": " +
                             std::strerror(errno));
  }
  return buffer.data();
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("e2e: cannot write " + path);
}

void RemoveTree(const std::string& path) {
  // An empty path belongs to an owner that never made a directory, such as an XServer without a
  // window manager. Errors are dropped because this runs in destructors and while another
  // exception is being prepared.
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Starts from the test's own environment and lets each extra entry replace those of the same name,
// so the last of several duplicates wins. The entry has to have a name before the equals sign; its
// value may be empty.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  for (const std::string& entry : extra) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw std::invalid_argument("e2e::Process: environment entry \"" + entry +
                                  "\" is not NAME=value");
    }
    // The prefix keeps the equals sign, so "PATH=/x" removes "PATH=/usr/bin" but leaves "PATHS=1"
    // alone.
    const std::string prefix = entry.substr(0, equals + 1);
    std::erase_if(env, [&](const std::string& existing) { return existing.starts_with(prefix); });
    env.push_back(entry);
  }
  return env;
}

std::optional<std::string> EnvironmentValue(const std::vector<std::string>& env,
                                            const std::string& name) {
  const std::string prefix = name + "=";
  for (const std::string& entry : env) {
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  }
  return std::nullopt;
}

bool IsExecutableFile(const std::string& path) {
  std::error_code ec;
  // Directories carry the execute bit too, so the permission test alone would accept them.
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// Looks the program up in the child's PATH, not the test's, because tests
// pass PATH overrides to the child.
std::string ResolveExecutable(const std::string& program, const std::vector<std::string>& env) {
  if (program.empty()) {
    throw std::invalid_argument("e2e::Process: empty program name");
  }
  // As in a shell, a name with a slash is not searched for. It is made absolute against the test's
  // directory here, because the child changes to working_dir before the program is executed and a
  // relative path would then point elsewhere.
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    const std::string path = std::filesystem::absolute(program, ec).string();
    if (ec || !IsExecutableFile(path)) {
      throw std::runtime_error("e2e::Process: \"" + program + "\" is not an executable file");
    }
    return path;
  }
  const std::string search = EnvironmentValue(env, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  // The comparison includes the end so that a trailing empty entry is still visited. For
  // "/usr/bin:" the second round has start = 8 + 1 = 9, equal to the size, and yields an empty
  // entry; the next start, 10, ends the loop.
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string dir = search.substr(start, end - start);
    // An empty PATH entry means the current directory.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    if (IsExecutableFile(candidate)) {
      std::error_code ec;
      const auto absolute = std::filesystem::absolute(candidate, ec);
      return ec ? candidate : absolute.string();
    }
    start = end + 1;
  }
  throw std::runtime_error("e2e::Process: \"" + program + "\" not found in PATH=" + search);
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the given
// strings, so that vector must stay alive and unchanged until the spawn call is over.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string Latin1ToUtf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough for the
      // upper half: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Scales one colour channel of a TrueColor pixel to 8 bits.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  // A zero mask has no lowest set bit; countr_zero would return the full width of the type, and
  // shifting by that is undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long value = (pixel & mask) >> shift;
  // Wider channels lose their low bits: a 10-bit 1023 is shifted by 2 and gives 255.
  if (bits >= 8) return static_cast<uint32_t>(value >> (bits - 8));
  const unsigned long max = (1UL << bits) - 1;
  // Narrower channels are stretched so that their maximum becomes 255, with half the divisor added
  // to round to nearest. In 5 bits, 31 gives 7920 / 31 = 255 and 16 gives 4095 / 31 = 132.
  return static_cast<uint32_t>((value * 255 + max / 2) / max);
}

std::string RectText(int x, int y, int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

}  // namespace

// Calls done at least once, even with a zero timeout, and again after the last sleep. The
// condition is tested before the clock, so success at the deadline still counts.
testing::AssertionResult WaitUntil(const std::function<bool()>& done, Duration timeout,
                                   const std::string& what, Duration step) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (done()) return testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "timed out after " << Ms(timeout) << " waiting for " << what;
    }
    SleepUntilNextPoll(deadline, step);
  }
}

// ---------------------------------------------------------------------------
// ExitStatus, Process

std::string ExitStatus::Describe() const {
  if (kind == Kind::kExited) return "exit code " + std::to_string(value);
  const char* name = strsignal(value);
  return "signal " + std::to_string(value) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  return out << status.Describe();
}

// Launches the program with stdin from /dev/null and its output going to two files in a private
// directory. Files, unlike pipes, cannot fill up and block the child, and they can be read at any
// time.
Process::Process(ProcessOptions options) : options_(std::move(options)) {
  if (options_.argv.empty()) {
    throw std::invalid_argument("e2e::Process: empty argv");
  }
  std::vector<std::string> env = BuildEnvironment(options_.env);
  // This runs before the capture directory exists, so a bad program name or environment entry
  // throws with nothing to clean up.
  const std::string executable = ResolveExecutable(options_.argv[0], env);

  capture_dir_ = MakeTempDir("e2e-process-");
  stdout_path_ = capture_dir_ + "/stdout";
  stderr_path_ = capture_dir_ + "/stderr";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // dup2 onto itself clears close-on-exec, so the child keeps the fd.
  for (int fd : options_.inherit_fds) {
    posix_spawn_file_actions_adddup2(&actions, fd, fd);
  }
  if (!options_.working_dir.empty()) {
    // File actions run in the order they were added, so the output files are opened before the
    // directory changes.
    posix_spawn_file_actions_addchdir_np(&actions, options_.working_dir.c_str());
  }
  // Own process group, so destruction also reaches programs it started;
  // default signal dispositions and mask, whatever the test runner set.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Zero makes the child the leader of a new group whose id is its own pid, which is what
  // kill(-pid_, ...) in the destructor depends on.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);

  // The array needs writable strings, so a copy is used; options_.argv stays intact for Describe.
  std::vector<std::string> argv = options_.argv;
  std::vector<char*> argv_pointers = CStrings(argv);
  std::vector<char*> env_pointers = CStrings(env);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
  const int rc = posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv_pointers.data(),
                             env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    pid_ = -1;
    // The destructor does not run for an object whose constructor throws, so the directory has to
    // go here.
    RemoveTree(capture_dir_);
    std::string where =
        options_.working_dir.empty() ? std::string() : " in " + options_.working_dir;
    throw std::runtime_error("e2e::Process: cannot start " + executable + where + ": " +
                             std::strerror(rc));
  }
}

// Asks the whole group to end with SIGTERM, allows kTerminateGrace, then forces it with SIGKILL.
// The capture files go last, so read Stdout and Stderr while the object still exists.
Process::~Process() {
  if (pid_ > 0) {
    if (!status_) {
      kill(-pid_, SIGTERM);
      try {
        if (!Wait(kTerminateGrace)) {
          kill(-pid_, SIGKILL);
          int wait_status = 0;
          // Collects the killed child so that it does not remain a zombie; a signal that
          // interrupts the call just repeats it.
          while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
          }
        }
      } catch (const std::exception& e) {
        // Wait can throw, and an exception leaving a destructor would terminate the test program,
        // so it is only reported.
        std::fprintf(stderr, "e2e: while stopping %s: %s\n", Describe().c_str(), e.what());
      }
    }
    // Whatever the child started and left behind in its group.
    kill(-pid_, SIGKILL);
  }
  RemoveTree(capture_dir_);
}

// Stores the final status. Any other kind of status, such as a stopped child, leaves status_
// empty, and IsRunning then still answers true.
void Process::Reap(int wait_status) {
  if (WIFEXITED(wait_status)) {
    status_ = ExitStatus::Exited(WEXITSTATUS(wait_status));
  } else if (WIFSIGNALED(wait_status)) {
    status_ = ExitStatus::Signaled(WTERMSIG(wait_status));
  }
}

// Polls without blocking and collects the child as soon as it has ended. Its pid can be waited for
// successfully just once, so the result is kept in status_ and later calls answer from there.
bool Process::IsRunning() {
  if (status_) return false;
  int wait_status = 0;
  pid_t result;
  do {
    result = waitpid(pid_, &wait_status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return true;
  if (result < 0) {
    throw std::runtime_error("e2e::Process: waitpid for " + Describe() + ": " +
                             std::strerror(errno));
  }
  Reap(wait_status);
  return !status_;
}

// Returns nothing if the child is still running at the deadline. A zero timeout makes a single
// check, which is how callers fetch the status after IsRunning has said false.
std::optional<ExitStatus> Process::Wait(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (IsRunning()) {
    if (Clock::now() >= deadline) return std::nullopt;
    SleepUntilNextPoll(deadline, kProcessPollStep);
  }
  return status_;
}

void Process::Kill(int signal) {
  // The signal goes to the process alone, not to its group. After the child has been collected its
  // pid may belong to some other process, so nothing is sent then.
  if (!status_ && pid_ > 0) kill(pid_, signal);
}

// Gives what has reached the file so far; while the child runs, text still in its own buffers is
// missing.
std::string Process::Stdout() const { return ReadWholeFile(stdout_path_); }

std::string Process::Stderr() const { return ReadWholeFile(stderr_path_); }

std::string Process::Describe() const {
  return std::filesystem::path(options_.argv[0]).filename().string() + " (pid " +
         std::to_string(pid_) + ")";
}

// ---------------------------------------------------------------------------
// Rect, Image

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
  return out << RectText(rect.x, rect.y, rect.width, rect.height);
}

// Works with exclusive right and bottom edges: {0, 0, 10, 5} and {20, 3, 5, 10} give edges 25 and
// 13, so {0, 0, 25, 13}. An empty list gives a default Rect.
Rect BoundingBox(const std::vector<Rect>& rects) {
  if (rects.empty()) return Rect{};
  int left = rects[0].x;
  int top = rects[0].y;
  int right = rects[0].x + rects[0].width;
  int bottom = rects[0].y + rects[0].height;
  for (const Rect& r : rects) {
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  return Rect{left, top, right - left, bottom - top};
}

bool ShapeContains(const std::vector<Rect>& rects, int x, int y) {
  return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.Contains(x, y); });
}

uint32_t Image::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) {
    throw std::out_of_range("e2e::Image::At(" + std::to_string(x) + ", " + std::to_string(y) +
                            ") outside " + std::to_string(width) + "x" + std::to_string(height));
  }
  // Pixels lie row by row: in an image 4 wide, (1, 2) is element 2 * 4 + 1 = 9.
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

// ---------------------------------------------------------------------------
// XClient

// Routes Xlib's process-wide error callback to the XClient owning the
// display. The XClient is found through an entry on the display's own
// extension-data list, so no state lives outside the objects.
class XErrorRouter {
 public:
  static void Attach(Display* display, XClient* client) {
    // Xlib releases the list entry with free, so it has to come from calloc and not from new. The
    // zeroed fields also leave no stray pointers in it.
    auto* data = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));
    if (data == nullptr) throw std::bad_alloc();
    data->number = XAddExtension(display)->extension;
    // This pointer does two jobs: it keeps Xlib from freeing the XClient, which it would do if
    // there were no callback, and its address is the mark by which Find recognises the entry.
    data->free_private = &Forget;
    data->private_data = reinterpret_cast<XPointer>(client);
    XEDataObject object;
    object.display = display;
    XAddToExtensionList(XEHeadOfExtensionList(object), data);
    // The handler is shared by the whole process, so attaching another client merely installs the
    // same function again. It replaces Xlib's default, which would end the test program at the
    // first error.
    XSetErrorHandler(&OnError);
  }

 private:
  // Xlib frees the list entry itself on XCloseDisplay; the XClient is not
  // Xlib's to free.
  static int Forget(XExtData* /*data*/) { return 0; }

  // Walks the display's list past entries that other code may have added. Null means that the
  // display has no XClient attached.
  static XClient* Find(Display* display) {
    XEDataObject object;
    object.display = display;
    for (XExtData* data = *XEHeadOfExtensionList(object); data != nullptr; data = data->next) {
      if (data->free_private == &Forget) {
        return reinterpret_cast<XClient*>(data->private_data);
      }
    }
    return nullptr;
  }

  static std::string Text(Display* display, const XErrorEvent& event) {
    char error[256] = "";
    XGetErrorText(display, event.error_code, error, sizeof error);
    const std::string code = std::to_string(event.request_code);
    char request[256] = "";
    // Core requests are found under their number. When the lookup gives the empty default, as for
    // extension requests, the text falls back to the codes, for example "request 130.5".
    XGetErrorDatabaseText(display, "XRequest", code.c_str(), "", request, sizeof request);
    std::string text = error;
    text += " in ";
    text += request[0] != '\0' ? std::string(request)
                               : "request " + code + "." + std::to_string(event.minor_code);
    text += " on resource " + Hex(event.resourceid);
    return text;
  }

  // Xlib calls this while it reads from the connection, and a handler must not send requests on
  // that display. So it only records the error; Guarded looks at the record later.
  static int OnError(Display* display, XErrorEvent* event) {
    XErrorRecord record;
    record.serial = event->serial;
    record.error_code = event->error_code;
    record.request_code = event->request_code;
    record.minor_code = event->minor_code;
    record.resource = event->resourceid;
    record.text = Text(display, *event);
    if (XClient* client = Find(display)) {
      client->errors_.push_back(std::move(record));
    } else {
      // Another connection of the test process: report, but keep running.
      std::fprintf(stderr, "e2e: X error: %s\n", record.text.c_str());
    }
    return 0;
  }
};

// Retries until the server accepts connections. At least one attempt is made, even when the
// timeout is zero.
XClient::XClient(const std::string& display_name, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while ((display_ = XOpenDisplay(display_name.c_str())) == nullptr) {
    if (Clock::now() >= deadline) {
      throw std::runtime_error("e2e::XClient: cannot connect to X display \"" + display_name +
                               "\" (waited " + Ms(timeout) + ")");
    }
    SleepUntilNextPoll(deadline, kPollStep);
  }
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  try {
    XErrorRouter::Attach(display_, this);
  } catch (...) {
    // A throwing constructor gets no destructor call, so the connection must be closed here.
    XCloseDisplay(display_);
    throw;
  }
}

XClient::~XClient() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

// Asking the server costs a round trip, and an atom keeps its value while the server runs, so
// results are cached. Passing False creates the atom if it does not exist yet.
Atom XClient::GetAtom(const std::string& name) {
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  const Atom atom = XInternAtom(display_, name.c_str(), False);
  atoms_.emplace(name, atom);
  return atom;
}

void XClient::Fail(const std::string& message) { last_failure_ = message; }

// Runs the requests and reports whether they caused an X error. Errors arrive later than the calls
// that cause them, so XSync first waits until the server has handled everything sent. On failure
// the reason is left in last_failure_.
bool XClient::Guarded(const std::string& what, const std::function<bool()>& requests) {
  const unsigned long first = NextRequest(display_);
  const size_t known = errors_.size();
  const bool ok = requests();
  XSync(display_, False);
  for (size_t i = known; i < errors_.size(); ++i) {
    // Errors from requests sent before this call may also arrive during the sync. With first =
    // 120, an error with serial 118 is passed over and one with serial 121 is reported.
    if (errors_[i].serial >= first) {
      Fail(what + ": " + errors_[i].text);
      return false;
    }
  }
  // The callback can fail without any X error, and then this general text is all there is.
  if (!ok) Fail(what + ": request failed");
  return ok;
}

// A missing property is not a failure: the result then has type None and no data. An empty
// optional means that the request failed, for instance because the window is gone. Data lands in
// bytes for format 8 and in items for 16 and 32.
std::optional<XClient::RawProperty> XClient::ReadProperty(Window window,
                                                          const std::string& atom_name) {
  const Atom atom = GetAtom(atom_name);
  RawProperty property;
  const bool ok = Guarded("reading " + atom_name + " of window " + Hex(window), [&] {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom, 0, kMaxPropertyLongs, False, AnyPropertyType,
                           &type, &format, &count, &remaining, &data) != Success) {
      return false;
    }
    property.type = type;
    property.format = format;
    if (data != nullptr) {
      if (format == 8) {
        property.bytes.assign(data, data + count);
      } else if (format == 16) {
        const auto* values = reinterpret_cast<const unsigned short*>(data);
        property.items.assign(values, values + count);
      } else if (format == 32) {
        // Xlib hands format-32 data back as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
          // On systems with 64-bit longs a value with its top bit set may come back sign-extended;
          // the mask restores the 32 bits that were stored.
          property.items.push_back(values[i] & 0xFFFFFFFFUL);
        }
      }
      XFree(data);
    }
    return true;
  });
  if (!ok) return std::nullopt;
  return property;
}

bool XClient::HasProperty(Window window, const std::string& atom_name) {
  const auto property = ReadProperty(window, atom_name);
  // False covers both a missing property and a window that has vanished.
  return property && property->type != None;
}

// The server lists children from the bottom of the stack to the top. A window without children
// gives an empty vector, which differs from the empty optional of a failed request.
std::optional<std::vector<Window>> XClient::Children(Window window) {
  std::vector<Window> children;
  const bool ok = Guarded("listing children of window " + Hex(window), [&] {
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &root, &parent, &list, &count) == 0) {
      return false;
    }
    if (list != nullptr) {
      children.assign(list, list + count);
      XFree(list);
    }
    return true;
  });
  if (!ok) return std::nullopt;
  return children;
}

// Window managers put WM_STATE on the client windows they manage, often inside a frame of their
// own. All children at one level are tested before any of them is entered, so the search prefers a
// client nearer to the frame.
std::optional<Window> XClient::FindClientBelow(Window window, int depth) {
  if (depth > kMaxTreeDepth) return std::nullopt;
  const auto children = Children(window);
  if (!children) return std::nullopt;
  for (Window child : *children) {
    if (HasProperty(child, "WM_STATE")) return child;
  }
  for (Window child : *children) {
    if (auto client = FindClientBelow(child, depth + 1)) return client;
  }
  return std::nullopt;
}

// Prefers _NET_WM_NAME and falls back to WM_NAME. A window with neither gives an empty string; an
// empty optional means that it could not be read.
std::optional<std::string> XClient::WindowName(Window window) {
  for (const char* atom : {"_NET_WM_NAME", "WM_NAME"}) {
    const auto property = ReadProperty(window, atom);
    if (!property) return std::nullopt;
    if (property->type == None || property->format != 8) continue;
    // The STRING type is Latin-1 by convention and is converted; bytes of any other type are
    // passed on as they are.
    if (property->type == XA_STRING) return Latin1ToUtf8(property->bytes);
    return std::string(property->bytes.begin(), property->bytes.end());
  }
  return std::string();
}

// Visits the window first and then its children. Other non-empty names are gathered for the
// caller's failure message. Windows that vanish during the walk are skipped, since the tree may
// change at any time.
void XClient::CollectNamed(Window window, const std::string& title, int depth,
                           std::vector<Window>* matches, std::vector<std::string>* seen) {
  if (depth > kMaxTreeDepth) return;
  if (const auto name = WindowName(window)) {
    if (*name == title) {
      matches->push_back(window);
    } else if (!name->empty()) {
      seen->push_back(*name);
    }
  }
  if (const auto children = Children(window)) {
    for (Window child : *children) {
      CollectNamed(child, title, depth + 1, matches, seen);
    }
  }
}

// Searches the whole tree, mapped or not, unlike WaitForWindow, which sees only viewable windows.
std::optional<Window> XClient::FindWindowByName(const std::string& title, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    std::vector<Window> matches;
    std::vector<std::string> seen;
    CollectNamed(root_, title, 0, &matches, &seen);
    for (Window match : matches) {
      // A frame can carry the same title as the client in it, so a match with WM_STATE wins;
      // without one the first match in tree order is taken.
      if (HasProperty(match, "WM_STATE")) return match;
    }
    if (!matches.empty()) return matches.front();
    if (Clock::now() >= deadline) {
      // The set sorts the names and removes duplicates, so the message stays short.
      std::set<std::string> names(seen.begin(), seen.end());
      std::string listed;
      for (const std::string& name : names) {
        listed += (listed.empty() ? "\"" : ", \"") + name + "\"";
      }
      Fail("no window named \"" + title + "\" appeared within " + Ms(timeout) +
           "; named windows: [" + listed + "]");
      return std::nullopt;
    }
    SleepUntilNextPoll(deadline, kPollStep);
  }
}

testing::AssertionResult XClient::WaitMapped(Window window, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    XWindowAttributes attributes;
    // A window that is gone will not become viewable, so the wait ends at once instead of using up
    // the timeout.
    if (!Guarded("attributes of window " + Hex(window),
                 [&] { return XGetWindowAttributes(display_, window, &attributes) != 0; })) {
      return testing::AssertionFailure()
             << "window " << Hex(window)
             << " vanished while waiting for it to be mapped: " << last_failure_;
    }
    // Viewable means that the window and its ancestors are mapped. IsUnviewable in the message
    // below means that the window is mapped but some ancestor is not.
    if (attributes.map_state == IsViewable) {
      return testing::AssertionSuccess();
    }
    if (Clock::now() >= deadline) {
      Fail("timed out after " + Ms(timeout) + " waiting for window " + Hex(window) +
           " to become viewable (map state " +
           (attributes.map_state == IsUnmapped ? "IsUnmapped" : "IsUnviewable") + ")");
      return testing::AssertionFailure() << last_failure_;
    }
    SleepUntilNextPoll(deadline, kPollStep);
  }
}

bool XClient::Viewable(Window window) {
  XWindowAttributes attributes;
  return Guarded("attributes of window " + Hex(window),
                 [&] { return XGetWindowAttributes(display_, window, &attributes) != 0; }) &&
         attributes.map_state == IsViewable;
}

std::optional<Rect> XClient::Geometry(Window window) {
  Rect rect;
  const bool ok = Guarded("geometry of window " + Hex(window), [&] {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent, which may be a window manager's
    // frame. Translating the window's own origin gives root coordinates: a borderless client at
    // (1, 20) in a borderless frame at (100, 200) yields (101, 220).
    if (!XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child)) {
      return false;
    }
    rect = Rect{x, y, attributes.width, attributes.height};
    return true;
  });
  if (!ok) return std::nullopt;
  return rect;
}

std::optional<pid_t> XClient::WindowPid(Window window) {
  const auto values = GetCardinalProperty(window, "_NET_WM_PID");
  if (!values) return std::nullopt;
  if (values->empty()) {
    Fail("_NET_WM_PID of window " + Hex(window) + " is empty");
    return std::nullopt;
  }
  return static_cast<pid_t>(values->front());
}

// Goes through the root's children and replaces a frame by the client inside it. A window with no
// WM_STATE in or below it, as when no manager runs, stands for itself. Windows that vanish on the
// way are left out, so the list can be incomplete but holds no half-read entries.
std::vector<WindowInfo> XClient::ListMappedWindows() {
  std::vector<WindowInfo> result;
  const auto top_level = Children(root_);
  if (!top_level) return result;
  for (Window window : *top_level) {
    Window client = window;
    if (!HasProperty(window, "WM_STATE")) {
      if (const auto below = FindClientBelow(window, 0)) client = *below;
    }
    XWindowAttributes attributes;
    if (!Guarded("attributes of window " + Hex(client),
                 [&] { return XGetWindowAttributes(display_, client, &attributes) != 0; })) {
      continue;  // vanished meanwhile
    }
    // Input-only windows show nothing on the screen and are left out along with unmapped ones.
    if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) {
      continue;
    }
    const auto name = WindowName(client);
    const auto geometry = Geometry(client);
    if (!name || !geometry) continue;
    result.push_back(WindowInfo{client, *name, *geometry});
  }
  return result;
}

std::optional<WindowInfo> XClient::WaitForWindow(const std::string& title, Duration timeout) {
  return WaitForWindow([&](const WindowInfo& info) { return info.name == title; }, timeout,
                       "named \"" + title + "\"");
}

// Returns the first match in stacking order from the bottom, so a predicate that fits several
// windows gets the lowest. On timeout the failure text lists the windows seen in the last round.
std::optional<WindowInfo> XClient::WaitForWindow(
    const std::function<bool(const WindowInfo&)>& match, Duration timeout,
    const std::string& what) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const std::vector<WindowInfo> windows = ListMappedWindows();
    for (const WindowInfo& info : windows) {
      if (match(info)) return info;
    }
    if (Clock::now() >= deadline) {
      std::ostringstream listed;
      for (const WindowInfo& info : windows) {
        listed << (listed.tellp() > 0 ? ", " : "") << Hex(info.window) << " \"" << info.name
               << "\" " << info.geometry;
      }
      Fail("no mapped top-level window " + what + " within " + Ms(timeout) + "; mapped windows: [" +
           listed.str() + "]");
      return std::nullopt;
    }
    SleepUntilNextPoll(deadline, kPollStep);
  }
}

// Reads from the root window, so the result is what the screen shows, including whatever overlaps
// the region. The region must have a positive size and lie wholly on the screen.
Image XClient::Capture(int x, int y, int width, int height) {
  const int screen_width = DisplayWidth(display_, screen_);
  const int screen_height = DisplayHeight(display_, screen_);
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > screen_width ||
      y + height > screen_height) {
    throw std::invalid_argument("e2e::XClient::Capture: region " + RectText(x, y, width, height) +
                                " is not inside the " + std::to_string(screen_width) + "x" +
                                std::to_string(screen_height) + " screen");
  }
  XImage* raw = nullptr;
  if (!Guarded("capturing " + RectText(x, y, width, height), [&] {
        raw = XGetImage(display_, root_, x, y, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), AllPlanes, ZPixmap);
        return raw != nullptr;
      })) {
    // An X error can make Guarded fail although an image was returned, and no owner holds it yet.
    if (raw != nullptr) XDestroyImage(raw);
    throw std::runtime_error("e2e::XClient::Capture: " + last_failure_);
  }
  const auto destroy = [](XImage* image) { XDestroyImage(image); };
  std::unique_ptr<XImage, decltype(destroy)> image(raw, destroy);
  // Channel turns a zero mask into 0, so without this check such a visual would give wrong colours
  // in silence.
  if (image->red_mask == 0 || image->green_mask == 0 || image->blue_mask == 0) {
    throw std::runtime_error("e2e::XClient::Capture: root visual is not TrueColor (depth " +
                             std::to_string(image->depth) + ")");
  }
  Image result;
  result.width = width;
  result.height = height;
  result.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image.get(), column, row);
      // Packs to 0xRRGGBB whatever the server's layout: with 5-6-5 masks the pixel 0xF800 becomes
      // 0xFF0000.
      result.pixels.push_back(Channel(pixel, image->red_mask) << 16 |
                              Channel(pixel, image->green_mask) << 8 |
                              Channel(pixel, image->blue_mask));
    }
  }
  return result;
}

// Compares each capture with the one before it, not with the first, so a region that changes and
// then rests is accepted. The clock is read before each sleep, so the last comparison may come
// about one interval after the deadline, and a zero timeout fails without comparing.
std::optional<Image> XClient::WaitStable(int x, int y, int width, int height, Duration timeout,
                                         Duration interval) {
  const auto deadline = Clock::now() + timeout;
  Image previous = Capture(x, y, width, height);
  while (true) {
    if (Clock::now() >= deadline) {
      Fail("screen region " + RectText(x, y, width, height) + " did not settle within " +
           Ms(timeout) + " (no two captures " + Ms(interval) + " apart were equal)");
      return std::nullopt;
    }
    std::this_thread::sleep_for(interval);
    Image current = Capture(x, y, width, height);
    if (current == previous) return current;
    previous = std::move(current);
  }
}

void XClient::RequireXTest() {
  // The server is asked once and the answer kept, but a missing extension throws on each call.
  if (!has_xtest_) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    has_xtest_ = XTestQueryExtension(display_, &event_base, &error_base, &major, &minor) != 0;
  }
  if (!*has_xtest_) {
    throw std::runtime_error("e2e::XClient: the XTEST extension is missing");
  }
}

// The sync returns when the server has processed the motion. The program under test may still have
// the event waiting in its queue, so its effects have to be waited for separately.
void XClient::MoveTo(int x, int y) {
  RequireXTest();
  XTestFakeMotionEvent(display_, screen_, x, y, CurrentTime);
  XSync(display_, False);
}

// The button stays down until Release is called, so moves in between act as a drag.
void XClient::Press(unsigned int button) {
  RequireXTest();
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XSync(display_, False);
}

void XClient::Release(unsigned int button) {
  RequireXTest();
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
}

void XClient::Click(int x, int y, unsigned int button) {
  MoveTo(x, y);
  Press(button);
  Release(button);
}

// Presses and releases the one key that carries the keysym, with no modifier held. Choose keysyms
// that the key gives without Shift.
void XClient::PressKey(KeySym keysym) {
  RequireXTest();
  const KeyCode keycode = XKeysymToKeycode(display_, keysym);
  if (keycode == 0) {
    // XKeysymToString allocates (and never frees) names of Unicode keysyms.
    const bool unicode = (keysym & 0xFF000000UL) == 0x01000000UL;
    const char* name = unicode ? nullptr : XKeysymToString(keysym);
    throw std::invalid_argument("e2e::XClient::PressKey: no key produces keysym " + Hex(keysym) +
                                (name != nullptr ? std::string(" (") + name + ")" : std::string()));
  }
  XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
  XSync(display_, False);
  XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  XSync(display_, False);
}

// Sends the message that a window manager sends when its close button is used. It is a request,
// not a kill: true means that it was sent, and the program decides what follows.
bool XClient::RequestClose(Window window) {
  const Atom protocols = GetAtom("WM_PROTOCOLS");
  const Atom deleteWindow = GetAtom("WM_DELETE_WINDOW");
  return Guarded("RequestClose", [&] {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    return XSendEvent(display_, window, False, NoEventMask, &event) != 0;
  });
}

// The rectangles are in the window's own coordinates. Bounding, clip and input shapes can be asked
// for; any other kind is a mistake in the test and throws.
std::optional<std::vector<Rect>> XClient::ShapeRectangles(Window window, int kind) {
  if (kind != ShapeBounding && kind != ShapeClip && kind != ShapeInput) {
    throw std::invalid_argument("e2e::XClient::ShapeRectangles: unknown shape kind " +
                                std::to_string(kind));
  }
  if (!has_shape_) {
    int event_base = 0;
    int error_base = 0;
    has_shape_ = XShapeQueryExtension(display_, &event_base, &error_base) != 0;
  }
  if (!*has_shape_) {
    Fail("the SHAPE extension is missing");
    return std::nullopt;
  }
  std::vector<Rect> rects;
  const bool ok = Guarded("shape of window " + Hex(window), [&] {
    int count = 0;
    int ordering = 0;
    XRectangle* list = XShapeGetRectangles(display_, window, kind, &count, &ordering);
    for (int i = 0; i < count && list != nullptr; ++i) {
      rects.push_back(Rect{list[i].x, list[i].y, list[i].width, list[i].height});
    }
    if (list != nullptr) XFree(list);
    // A null list may stand for an empty region as well as an error, so the decision is left to
    // Guarded, which sees the X error.
    return true;
  });
  if (!ok) return std::nullopt;
  return rects;
}

std::optional<std::string> XClient::GetStringProperty(Window window, const std::string& atom) {
  const auto property = ReadProperty(window, atom);
  if (!property) return std::nullopt;
  // ReadProperty treats a missing property as success, so its absence has to be turned into a
  // failure here.
  if (property->type == None) {
    Fail("window " + Hex(window) + " has no " + atom);
    return std::nullopt;
  }
  const Atom utf8 = GetAtom("UTF8_STRING");
  if (property->format != 8 || (property->type != utf8 && property->type != XA_STRING)) {
    char* type_name = XGetAtomName(display_, property->type);
    Fail(atom + " of window " + Hex(window) + " has type " +
         (type_name != nullptr ? type_name : "?") + ", not a string");
    if (type_name != nullptr) XFree(type_name);
    return std::nullopt;
  }
  if (property->type == XA_STRING) return Latin1ToUtf8(property->bytes);
  return std::string(property->bytes.begin(), property->bytes.end());
}

std::optional<std::vector<uint32_t>> XClient::GetCardinalProperty(Window window,
                                                                  const std::string& atom) {
  const auto property = ReadProperty(window, atom);
  if (!property) return std::nullopt;
  if (property->type == None) {
    Fail("window " + Hex(window) + " has no " + atom);
    return std::nullopt;
  }
  if (property->type != XA_CARDINAL || property->format != 32) {
    Fail(atom + " of window " + Hex(window) + " is not a 32-bit CARDINAL list");
    return std::nullopt;
  }
  // The items were masked to 32 bits when they were read, so the narrowing loses nothing.
  return std::vector<uint32_t>(property->items.begin(), property->items.end());
}

std::optional<WmClass> XClient::GetWmClass(Window window) {
  const auto property = ReadProperty(window, "WM_CLASS");
  if (!property) return std::nullopt;
  if (property->type != XA_STRING || property->format != 8) {
    Fail("window " + Hex(window) + " has no STRING WM_CLASS");
    return std::nullopt;
  }
  // Two NUL-terminated strings: instance, then class.
  const std::string bytes(property->bytes.begin(), property->bytes.end());
  const size_t end = bytes.find('\0');
  WmClass result;
  // For "foo\0Bar\0" the first NUL is at 3, giving "foo" and then "Bar". Without any NUL the whole
  // text becomes the instance and the class stays empty.
  result.instance = bytes.substr(0, end);
  if (end != std::string::npos) {
    const std::string rest = bytes.substr(end + 1);
    result.class_name = rest.substr(0, rest.find('\0'));
  }
  return result;
}

bool XClient::HasMotifNoDecorations(Window window) {
  constexpr unsigned long kDecorationsFlag = 1UL << 1;
  const auto property = ReadProperty(window, "_MOTIF_WM_HINTS");
  if (!property) return false;
  // flags, functions, decorations, input mode, status
  if (property->type == None || property->format != 32 || property->items.size() < 3) {
    Fail("window " + Hex(window) + " has no usable _MOTIF_WM_HINTS");
    return false;
  }
  // The flag says that the decorations field counts, and zero there asks for none. Items 2, 0, 0
  // give true; 0, 0, 0 give false because the field is not marked as set.
  return (property->items[0] & kDecorationsFlag) != 0 && property->items[2] == 0;
}

// ---------------------------------------------------------------------------
// XServer

namespace {

// Reads the display number Xvfb writes to the -displayfd pipe once it
// accepts connections.
std::optional<int> ReadDisplayNumber(int fd, Process& xvfb, Clock::time_point deadline,
                                     Duration timeout, std::string* problem) {
  // A read may return just part of the line, so the text is gathered until the newline arrives:
  // "1" followed by "2\n" must give 12, not 1.
  std::string text;
  while (true) {
    const size_t newline = text.find('\n');
    if (newline != std::string::npos) {
      try {
        return std::stoi(text.substr(0, newline));
      } catch (const std::exception&) {
        *problem = "Xvfb wrote \"" + text + "\" instead of a display number";
        return std::nullopt;
      }
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      *problem = "Xvfb did not report a display number within " + Ms(timeout);
      return std::nullopt;
    }
    pollfd descriptor{fd, POLLIN, 0};
    const auto wait = std::chrono::duration_cast<Duration>(deadline - now);
    // Waits at most 100 ms at a time so that the death of Xvfb is noticed soon. The added
    // millisecond makes up for the fraction cut off by the cast, which would otherwise make poll
    // return at once near the deadline.
    const int ready =
        poll(&descriptor, 1, static_cast<int>(std::min<Duration::rep>(wait.count() + 1, 100)));
    if (ready < 0 && errno != EINTR) {
      *problem = std::string("poll: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (ready > 0) {
      char buffer[64];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        text.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got == 0) {
        // End of file means that no process holds the write end any more, usually because Xvfb is
        // ending. The short wait lets its exit status get into the message.
        const auto status = xvfb.Wait(Duration(500));
        *problem = "Xvfb closed the display pipe without a display number" +
                   (status ? " and ended with " + status->Describe() : std::string());
        return std::nullopt;
      }
    }
    if (!xvfb.IsRunning()) {
      *problem =
          "Xvfb ended with " + xvfb.Wait(Duration(0))->Describe() + " before accepting connections";
      return std::nullopt;
    }
  }
}

// Format-32 values of a property of the given type; empty if absent or if
// the window is gone (the error lands in the connection's XClient).
std::vector<unsigned long> ReadIds(Display* display, Window window, Atom atom, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> ids;
  // If the property has another type, the call succeeds but returns no data, so the actual type is
  // compared too.
  if (XGetWindowProperty(display, window, atom, 0, kMaxPropertyLongs, False, type, &actual_type,
                         &format, &count, &remaining, &data) == Success &&
      actual_type == type && format == 32 && data != nullptr) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    ids.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return ids;
}

std::string WithStderr(const std::string& message, const Process& process) {
  const std::string err = process.Stderr();
  return message + "; " + process.Describe() + " stderr:\n" + (err.empty() ? "(empty)" : err);
}

}  // namespace

XServer::XServer() : XServer(XServerOptions{}) {}

// Starts Xvfb, learns its display number through a pipe and connects to it, all under one
// deadline. Xvfb picks a free number itself, so several servers can run side by side.
XServer::XServer(const XServerOptions& options) : options_(options) {
  const auto deadline = Clock::now() + options_.start_timeout;
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of other children. Process clears the flag in Xvfb's copy of
  // the write end, because that descriptor is listed in inherit_fds.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("e2e::XServer: pipe2: ") + std::strerror(errno));
  }
  std::vector<std::string> argv = {
      "Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
      std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x" +
          std::to_string(options_.depth),
      "-nolisten", "tcp",
      // Keep RESOURCE_MANAGER and other root properties when clients leave.
      "-noreset"};
  if (options_.dpi) {
    argv.push_back("-dpi");
    argv.push_back(std::to_string(*options_.dpi));
  }
  try {
    xvfb_ = std::make_unique<Process>(ProcessOptions{.argv = argv, .inherit_fds = {pipe_fds[1]}});
  } catch (...) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    throw;
  }
  // The test must give up its own write end; while it was open, the pipe would never report end of
  // file if Xvfb died.
  close(pipe_fds[1]);
  std::string problem;
  const auto number =
      ReadDisplayNumber(pipe_fds[0], *xvfb_, deadline, options_.start_timeout, &problem);
  close(pipe_fds[0]);
  if (!number) {
    // xvfb_ is already a complete member, so the exception also stops the server.
    throw std::runtime_error(WithStderr("e2e::XServer: " + problem, *xvfb_));
  }
  display_number_ = *number;
  try {
    client_ = std::make_unique<XClient>(
        DisplayName(),
        std::max(Duration(0), std::chrono::duration_cast<Duration>(deadline - Clock::now())));
  } catch (const std::exception& e) {
    throw std::runtime_error(WithStderr(e.what(), *xvfb_));
  }
  if (options_.dpi) {
    // The -dpi option affects the size the screen reports, while many toolkits read this resource
    // instead, so both are given the same value.
    SetResource("Xft.dpi:\t" + std::to_string(*options_.dpi) + "\n");
  }
}

// Clients go before the server. Xlib ends the whole process when a connection breaks under it, so
// the display has to be closed while Xvfb is still alive.
XServer::~XServer() {
  window_manager_.reset();
  client_.reset();
  xvfb_.reset();
  RemoveTree(wm_dir_);
}

// Drops the harness's own connection first, so that only the program under test feels the loss.
// client_ is empty afterwards, so calls that use it are no longer allowed.
void XServer::Crash() {
  window_manager_.reset();
  client_.reset();
  xvfb_->Kill(SIGKILL);
}

std::string XServer::DisplayName() const { return ":" + std::to_string(display_number_); }

std::vector<std::string> XServer::ClientEnv() const { return {"DISPLAY=" + DisplayName()}; }

// Replaces the whole property, so resources set earlier, Xft.dpi among them, are lost unless they
// are repeated in the text.
void XServer::SetResource(const std::string& resources) {
  Display* display = client_->display();
  const Window root = client_->root();
  XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(display, False);
  const auto stored = client_->GetStringProperty(root, "RESOURCE_MANAGER");
  // GetStringProperty returns UTF-8, so the text should be plain ASCII to compare equal.
  if (!stored || *stored != resources) {
    throw std::runtime_error(
        "e2e::XServer::SetResource: RESOURCE_MANAGER "
        "did not take the new value: " +
        client_->LastFailure());
  }
}

// Returns once openbox has announced itself, has managed a probe window and has forgotten it
// again, so that a window mapped afterwards is managed from the start. The steps share one
// deadline, and a second call throws.
void XServer::StartWindowManager(Duration timeout) {
  if (window_manager_) {
    throw std::logic_error("e2e::XServer: window manager already started");
  }
  const auto deadline = Clock::now() + timeout;
  wm_dir_ = MakeTempDir("e2e-openbox-");
  const std::string rc = wm_dir_ + "/rc.xml";
  // Every setting at openbox's built-in default; no user or system config.
  WriteWholeFile(rc,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n");
  std::vector<std::string> env = ClientEnv();
  // These point into the private directory, so openbox neither reads nor writes the user's own
  // files.
  env.push_back("XDG_CONFIG_HOME=" + wm_dir_ + "/config");
  env.push_back("XDG_CACHE_HOME=" + wm_dir_ + "/cache");
  window_manager_ = std::make_unique<Process>(
      ProcessOptions{.argv = {"openbox", "--sm-disable", "--config-file", rc}, .env = env});

  Display* display = client_->display();
  const Window root = client_->root();
  const auto wait_for = [&](const std::string& what, const std::function<bool()>& done) {
    while (!done()) {
      // Without this check an openbox that fails to start would use up the whole timeout, and its
      // exit status would not be reported.
      if (!window_manager_->IsRunning()) {
        throw std::runtime_error(WithStderr("e2e::XServer: openbox ended with " +
                                                window_manager_->Wait(Duration(0))->Describe() +
                                                " while waiting for " + what,
                                            *window_manager_));
      }
      if (Clock::now() >= deadline) {
        throw std::runtime_error(
            WithStderr("e2e::XServer: timed out after " + Ms(timeout) + " waiting for " + what,
                       *window_manager_));
      }
      SleepUntilNextPoll(deadline, kPollStep);
    }
  };

  // The root property must name a window whose own property names itself.
  const Atom check = client_->GetAtom("_NET_SUPPORTING_WM_CHECK");
  const auto supporting_window = [&](Window window) -> std::optional<Window> {
    const auto ids = ReadIds(display, window, check, XA_WINDOW);
    if (ids.size() != 1) return std::nullopt;
    return static_cast<Window>(ids[0]);
  };
  wait_for("openbox to set _NET_SUPPORTING_WM_CHECK", [&] {
    const auto window = supporting_window(root);
    // A property left behind by an earlier manager names a window that no longer exists, so its
    // second lookup comes back empty and does not match.
    return window && supporting_window(*window) == window;
  });

  // Openbox announces itself before it handles map requests, and drops
  // those sent in between; re-map a probe window until openbox manages it.
  const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XStoreName(display, probe, "e2e window manager probe");
  const Atom wm_state = client_->GetAtom("WM_STATE");
  wait_for("openbox to manage a newly mapped window", [&] {
    XMapWindow(display, probe);
    XSync(display, False);
    // The WM_STATE property has the atom WM_STATE as its type too, hence the same argument twice.
    // Viewable alone is not enough, as it does not show that openbox has taken the window on.
    return client_->Viewable(probe) && !ReadIds(display, probe, wm_state, wm_state).empty();
  });
  XDestroyWindow(display, probe);
  XSync(display, False);
  const Atom client_list = client_->GetAtom("_NET_CLIENT_LIST");
  // Waiting until the list drops the probe keeps it out of what the tests see. A missing list
  // reads as empty and also counts as done.
  wait_for("openbox to forget its probe window", [&] {
    const auto clients = ReadIds(display, root, client_list, XA_WINDOW);
    return std::find(clients.begin(), clients.end(), probe) == clients.end();
  });
}

}  // namespace e2e
