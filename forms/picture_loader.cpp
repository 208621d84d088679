/*
 * Loads a picture in two steps: ReadWholeFile brings the file into memory, then DecodePicture
 * turns the bytes into a shared, immutable picture. Each platform has its own ReadWholeFile, but
 * both open first and then check the file type and size on the open handle, so the checks apply to
 * the very file that is read. Failures leave as forms errors whose code depends on the stage that
 * failed.
 */
#include "forms/picture_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "forms/error.h"
#include "forms/picture_decoder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace forms {
namespace {

std::string CannotLoad(const std::string& path, const std::string& reason) {
  return "cannot load picture " + path + ": " + reason;
}

Error NotAPictureFile(const std::string& path, const std::string& reason) {
  return Error(kInvalidPicture, CannotLoad(path, reason));
}

// A file of exactly the limit passes. Callers check before allocating, so an oversized file costs
// no memory.
void CheckSize(std::uint64_t size, const std::string& path) {
  if (size > kMaxPictureFileBytes) throw NotAPictureFile(path, "the file is too large");
}

#ifdef _WIN32

// The first conversion call only measures and the second fills the string. An empty path returns
// early because the API treats a zero length as an error.
std::wstring Widen(const std::string& path) {
  if (path.empty()) return {};
  const int size = static_cast<int>(path.size());
  const int wideSize =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
  if (wideSize <= 0)
    throw Error(kPathFileAccessError, CannotLoad(path, "the name is not valid UTF-8"));
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), wideSize);
  return wide;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  // CreateFileW stops at the first NUL, so a name containing one would open a different file.
  if (path.size() > 0x7FFFFFFF || wide.find(L'\0') != std::wstring::npos) {
    throw Error(kPathFileAccessError, CannotLoad(path, "bad file name"));
  }
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      throw Error(kFileNotFound, CannotLoad(path, "file not found"));
    }
    throw NotAPictureFile(path, "cannot open the file (system error " + std::to_string(code) + ")");
  }
  // Closes the handle on every way out, including the throws below.
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{handle};
  // Pipes and devices are refused before anything is read from them.
  if (GetFileType(handle) != FILE_TYPE_DISK) throw NotAPictureFile(path, "not a regular file");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size))
    throw Error(kPathFileAccessError, CannotLoad(path, "cannot read the file"));
  CheckSize(static_cast<std::uint64_t>(size.QuadPart), path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  // Reads at most 16 MiB per call. A file that shrank after it was measured ends the loop early,
  // and the resize below drops the unread tail.
  while (done < bytes.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    if (!ReadFile(handle, bytes.data() + done, want, &got, nullptr)) {
      throw Error(kPathFileAccessError, CannotLoad(path, "cannot read the file"));
    }
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

#else

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw Error(kPathFileAccessError, CannotLoad(path, "the name contains a NUL character"));
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer; such files are refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    const int code = errno;
    const std::string reason = std::generic_category().message(code);
    if (code == ENOENT || code == ENOTDIR) throw Error(kFileNotFound, CannotLoad(path, reason));
    throw NotAPictureFile(path, reason);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw Error(kPathFileAccessError, CannotLoad(path, std::generic_category().message(errno)));
  }
  if (S_ISDIR(info.st_mode)) throw NotAPictureFile(path, "it is a directory");
  if (!S_ISREG(info.st_mode)) throw NotAPictureFile(path, "not a regular file");
  CheckSize(static_cast<std::uint64_t>(info.st_size), path);

  // Read to the end, whatever the size was: the file may change while it is read.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    // The buffer starts one byte larger than the reported size, so an unchanged file never has to
    // grow it: for 100 bytes the first read can fill 100 of 101, and the next returns 0. A full
    // buffer means the file has grown.
    if (done == bytes.size()) {
      // Refuses to grow a buffer that is already full at the size limit or beyond it.
      CheckSize(bytes.size() + 1, path);
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      throw Error(kPathFileAccessError, CannotLoad(path, std::generic_category().message(errno)));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

#endif

}  // namespace

// Both reading and decoding allocate according to the file, so running out of memory in either
// becomes a forms error naming it. Other errors pass through unchanged.
PicturePtr LoadPictureFile(const std::string& utf8Path) {
  try {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(utf8Path);
    return std::make_shared<const Picture>(DecodePicture(bytes, utf8Path));
  } catch (const std::bad_alloc&) {
    throw Error(kOutOfMemory, CannotLoad(utf8Path, "out of memory"));
  }
}

}  // namespace forms
