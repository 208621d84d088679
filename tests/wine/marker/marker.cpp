// Writes "launched" into launched.txt beside itself and ends.
#include <windows.h>

#include <string>

int main() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A result equal to the buffer size means the path was cut short.
  if (n == 0 || n >= path.size()) return 1;
  path.resize(n);
  // Keeps the last backslash: C:\a\m.exe becomes C:\a\. Without one, npos + 1 wraps to 0 and
  // leaves a bare file name.
  path.resize(path.rfind(L'\\') + 1);
  path += L"launched.txt";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, "launched", 8, &written, nullptr);
  CloseHandle(file);
  return ok && written == 8 ? 0 : 1;
}
