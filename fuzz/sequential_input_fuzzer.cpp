// Feeds arbitrary bytes to the settings reader as the launcher reads them: a file of items,
// two texts, three integers and a text, stopping at the first failed read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "forms/error.h"
#include "forms/sequential_input.h"
#include "forms/text.h"

namespace {

constexpr int kFileNumber = 1;

// A read that fails must leave its target as it was.
template <typename T, typename Read>
bool ReadKeeps(Read read, T& target, const T& sentinel) {
  target = sentinel;
  try {
    read(target);
    return true;
  } catch (const forms::Error&) {
    if (target != sentinel) __builtin_trap();
    return false;
  }
}

void ReadSettings(const std::string& path) {
  forms::SequentialInput input;
  input.Open(path, kFileNumber);
  const forms::Text textSentinel = u"\u2603unchanged";
  const std::int16_t numberSentinel = 12345;
  auto text = [&](forms::Text& t) { input.InputText(kFileNumber, t); };
  auto number = [&](std::int16_t& n) { input.InputInteger(kFileNumber, n); };
  forms::Text target, name, skin;
  std::int16_t red = 0, green = 0, blue = 0;
  const bool all = ReadKeeps(text, target, textSentinel) && ReadKeeps(text, name, textSentinel) &&
                   ReadKeeps(number, red, numberSentinel) &&
                   ReadKeeps(number, green, numberSentinel) &&
                   ReadKeeps(number, blue, numberSentinel) && ReadKeeps(text, skin, textSentinel);
  if (all) {
    input.Close(kFileNumber);
    if (input.IsOpen(kFileNumber)) __builtin_trap();
    (void)forms::EncodeUtf8(forms::UpperCase(skin));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An anonymous in-memory file, opened again by name as the launcher opens kaldu.ini.
  const int fd = memfd_create("kaldu.ini", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written == size) ReadSettings("/proc/self/fd/" + std::to_string(fd));
  close(fd);
  return 0;
}
