#include "forms/sequential_input.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "forms/error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace forms {
namespace {

// An item too large to hold fails its read like any other bad item.
Error OutOfMemory(const std::string& path) {
  return Error(kOutOfMemory, "out of memory reading an item of " + path);
}

constexpr std::size_t kChunkSize = 64 * 1024;

// A message is read as a C string, so an embedded NUL must not cut it short.
std::string Printable(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

std::string OpenFailure(const std::string& path, const std::string& reason) {
  return "cannot open " + path + ": " + reason;
}

#ifdef _WIN32

std::string SystemMessage(DWORD code) {
  char buffer[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  while (length > 0 &&
         (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == '.')) {
    --length;
  }
  if (length == 0) return "system error " + std::to_string(code);
  return std::string(buffer, length);
}

// A read-only Windows file handle.
class File {
 public:
  static File Open(const std::string& path) {
    if (path.size() > 0x7FFFFFFF)
      throw Error(kPathFileAccessError, OpenFailure(path, "file name too long"));
    std::wstring wide;
    if (!path.empty()) {
      const int size = static_cast<int>(path.size());
      const int wideSize =
          MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
      if (wideSize <= 0)
        throw Error(kPathFileAccessError, OpenFailure(path, "file name is not valid UTF-8"));
      wide.resize(static_cast<std::size_t>(wideSize));
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), wideSize);
    }
    if (wide.find(L'\0') != std::wstring::npos) {
      throw Error(kPathFileAccessError,
                  OpenFailure(Printable(path), "file name contains a NUL character"));
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        throw Error(kFileNotFound, OpenFailure(path, SystemMessage(code)));
      }
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw Error(kPathFileAccessError, OpenFailure(path, "Is a directory"));
      }
      throw Error(kPathFileAccessError, OpenFailure(path, SystemMessage(code)));
    }
    File file(handle);
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      throw Error(kPathFileAccessError, OpenFailure(path, "not a regular file"));
    }
    return file;
  }

  File(File&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  File& operator=(File&&) = delete;
  ~File() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  // Returns 0 at end of file.
  std::size_t Read(char* buffer, std::size_t size, const std::string& path) {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
      throw Error(kPathFileAccessError,
                  "cannot read " + path + ": " + SystemMessage(GetLastError()));
    }
    return got;
  }

 private:
  explicit File(HANDLE handle) : handle_(handle) {}
  HANDLE handle_;
};

#else

// A read-only POSIX file descriptor.
class File {
 public:
  static File Open(const std::string& path) {
    // open() would stop at an embedded NUL and open some other file.
    if (path.find('\0') != std::string::npos) {
      throw Error(kPathFileAccessError,
                  OpenFailure(Printable(path), "file name contains a NUL character"));
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int code = errno;
      throw Error(code == ENOENT ? kFileNotFound : kPathFileAccessError,
                  OpenFailure(path, std::generic_category().message(code)));
    }
    File file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      throw Error(kPathFileAccessError, OpenFailure(path, std::generic_category().message(errno)));
    }
    if (S_ISDIR(info.st_mode)) {
      throw Error(kPathFileAccessError, OpenFailure(path, std::generic_category().message(EISDIR)));
    }
    if (!S_ISREG(info.st_mode)) {
      throw Error(kPathFileAccessError, OpenFailure(path, "not a regular file"));
    }
    return file;
  }

  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Returns 0 at end of file.
  std::size_t Read(char* buffer, std::size_t size, const std::string& path) {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) {
        throw Error(kPathFileAccessError,
                    "cannot read " + path + ": " + std::generic_category().message(errno));
      }
    }
  }

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_;
};

#endif

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDelimiter(char c) { return c == ',' || c == '\n' || c == '\r'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Splits one open file into items. Bytes are read a chunk at a time and only
// when an item needs them.
class ItemReader {
 public:
  ItemReader(std::string path, File file)
      : path_(std::move(path)), file_(std::move(file)), buffer_(kChunkSize) {}

  const std::string& path() const { return path_; }

  // The raw bytes of the next item, with its delimiter consumed.
  std::string NextItem() {
    if (!started_) {
      started_ = true;
      if (Ensure(3) && std::memcmp(buffer_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    }
    while (Available() && IsBlank(buffer_[pos_])) ++pos_;
    if (!Available()) throw Error(kInputPastEndOfFile, "input past end of file: " + path_);

    std::string item;
    if (buffer_[pos_] == '"') {
      ++pos_;
      ReadQuoted(item);
      // Whatever follows the closing quote up to the delimiter is not part of the item.
      Scan([](char c) { return IsDelimiter(c); }, nullptr);
    } else {
      Scan([](char c) { return IsDelimiter(c); }, &item);
      while (!item.empty() && IsBlank(item.back())) item.pop_back();
    }
    ConsumeDelimiter();
    return item;
  }

 private:
  // True when at least one unread byte is in the buffer, reading a chunk if needed.
  bool Available() {
    if (pos_ < end_) return true;
    if (eof_) return false;
    pos_ = 0;
    end_ = file_.Read(buffer_.data(), buffer_.size(), path_);
    if (end_ == 0) eof_ = true;
    return end_ > 0;
  }

  // True when `count` unread bytes are in the buffer (count <= chunk size).
  bool Ensure(std::size_t count) {
    while (end_ - pos_ < count && !eof_) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
      const std::size_t got = file_.Read(buffer_.data() + end_, buffer_.size() - end_, path_);
      if (got == 0) eof_ = true;
      end_ += got;
    }
    return end_ - pos_ >= count;
  }

  // Moves up to the first byte for which `stop` holds (or the end of the
  // file), appending the bytes passed over to `out` when it is given.
  template <typename Stop>
  bool Scan(Stop stop, std::string* out) {
    while (Available()) {
      const char* begin = buffer_.data() + pos_;
      const char* end = buffer_.data() + end_;
      const char* p = begin;
      while (p != end && !stop(*p)) ++p;
      if (out != nullptr) out->append(begin, p);
      pos_ += static_cast<std::size_t>(p - begin);
      if (p != end) return true;
    }
    return false;
  }

  // Reads a quoted item's body; the opening quote is already consumed.
  void ReadQuoted(std::string& item) {
    for (;;) {
      if (!Scan([](char c) { return c == '"'; }, &item)) {
        throw Error(kInputPastEndOfFile,
                    "input past end of file: " + path_ + " (closing quote missing)");
      }
      ++pos_;
      if (!Available() || buffer_[pos_] != '"') return;
      item += '"';  // a doubled quote stands for one
      ++pos_;
    }
  }

  void ConsumeDelimiter() {
    if (!Available()) return;
    const char c = buffer_[pos_];
    if (c == ',' || c == '\n') {
      ++pos_;
    } else if (c == '\r') {
      ++pos_;
      if (Available() && buffer_[pos_] == '\n') ++pos_;
    }
  }

  std::string path_;
  File file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
};

namespace {

// The item as it may appear in a message: decoded, and cut when long.
std::string Quoted(std::string_view item, ByteFallback fallback) {
  constexpr std::size_t kMaxShown = 40;
  Text text = DecodeUtf8(item.substr(0, kMaxShown * 4), fallback);
  const bool cut = text.size() > kMaxShown || item.size() > kMaxShown * 4;
  if (text.size() > kMaxShown) {
    std::size_t keep = kMaxShown;
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;  // don't split a pair
    text.resize(keep);
  }
  return "\"" + EncodeUtf8(text) + (cut ? "...\"" : "\"");
}

}  // namespace

SequentialInput::SequentialInput(ByteFallback fallback) : fallback_(fallback) {}

SequentialInput::~SequentialInput() = default;

void SequentialInput::Open(const std::string& path, int fileNumber) {
  if (IsOpen(fileNumber)) {
    throw Error(kFileAlreadyOpen, "file number " + std::to_string(fileNumber) + " is already open");
  }
  File file = File::Open(path);
  open_.emplace(fileNumber, std::make_unique<ItemReader>(path, std::move(file)));
}

void SequentialInput::InputText(int fileNumber, Text& target) {
  ItemReader& reader = Reader(fileNumber);
  Text text;
  try {
    text = DecodeUtf8(reader.NextItem(), fallback_);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(reader.path());
  }
  target = std::move(text);
}

void SequentialInput::InputInteger(int fileNumber, std::int16_t& target) {
  ItemReader& reader = Reader(fileNumber);
  std::string item;
  try {
    item = reader.NextItem();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(reader.path());
  }
  const std::string_view digits = TrimBlanks(item);
  if (digits.empty()) {
    target = 0;
    return;
  }
  const bool negative = digits.front() == '-';
  const std::string_view magnitude = digits.substr(digits.front() == '+' || negative ? 1 : 0);
  bool valid = !magnitude.empty();
  for (char c : magnitude) valid = valid && c >= '0' && c <= '9';
  if (!valid) {
    throw Error(kTypeMismatch, "type mismatch: " + Quoted(item, fallback_) +
                                   " is not an integer (reading " + reader.path() + ")");
  }
  // Stop accumulating once past the range, so any number of digits is safe.
  long value = 0;
  for (char c : magnitude) {
    if (value <= 32768) value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < -32768 || value > 32767) {
    throw Error(kOverflow, "overflow: " + Quoted(digits, fallback_) +
                               " is outside -32768..32767 (reading " + reader.path() + ")");
  }
  target = static_cast<std::int16_t>(value);
}

void SequentialInput::Close(int fileNumber) {
  if (open_.erase(fileNumber) == 0) {
    throw Error(kBadFileNumber, "bad file number: " + std::to_string(fileNumber) + " is not open");
  }
}

bool SequentialInput::IsOpen(int fileNumber) const { return open_.count(fileNumber) != 0; }

ItemReader& SequentialInput::Reader(int fileNumber) {
  const auto it = open_.find(fileNumber);
  if (it == open_.end()) {
    throw Error(kBadFileNumber, "bad file number: " + std::to_string(fileNumber) + " is not open");
  }
  return *it->second;
}

}  // namespace forms
