#pragma once
// Sequential input of delimited items from a text file, by file number.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "forms/text.h"

namespace forms {

class ItemReader;

class SequentialInput {
 public:
  explicit SequentialInput(ByteFallback fallback = Latin1Byte);
  ~SequentialInput();
  SequentialInput(const SequentialInput&) = delete;
  SequentialInput& operator=(const SequentialInput&) = delete;

  // Opens `path` (UTF-8 file name) read-only. Throws Error when it cannot be opened,
  // is not a regular file, or the number is in use.
  void Open(const std::string& path, int fileNumber);
  // Each read takes the next item; on failure it throws Error and leaves `target` as it was.
  void InputText(int fileNumber, Text& target);
  void InputInteger(int fileNumber, std::int16_t& target);
  void Close(int fileNumber);
  bool IsOpen(int fileNumber) const;

 private:
  ItemReader& Reader(int fileNumber);
  ByteFallback fallback_;
  std::map<int, std::unique_ptr<ItemReader>> open_;
};

}  // namespace forms
