#pragma once
// A back end that records what the run time asks of the platform.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "forms/backend.h"
#include "forms/form.h"
#include "forms/native_window.h"
#include "launcher/frm_kaldu.h"

class RecordingBackend final : public forms::Backend, public forms::NativeWindow {
 public:
  explicit RecordingBackend(std::filesystem::path directory) : directory_(std::move(directory)) {
    forms::RegisterNativeWindow(this);
  }
  ~RecordingBackend() override { forms::UnregisterNativeWindow(this); }

  float twipsX = 15.0f;
  float twipsY = 15.0f;
  bool created = false;
  bool shown = false;
  bool unloaded = false;
  int invalidations = 0;
  int pointerReleases = 0;
  int moves = 0;
  std::vector<int> releasesAtMove;  // pointerReleases when each move began
  std::vector<std::optional<forms::Shape>> shapes;
  std::vector<std::string> messageBoxes;
  std::vector<std::string> pictureLoads;  // every picture file asked for, in order

  float TwipsPerPixelX() const override { return twipsX; }
  float TwipsPerPixelY() const override { return twipsY; }
  forms::Text ProgramDirectory() const override { return forms::DecodeUtf8(directory_.string()); }
  forms::ByteFallback TextFallback() const override { return forms::Latin1Byte; }
  forms::PicturePtr LoadPicture(const forms::Text& path) override {
    pictureLoads.push_back(forms::EncodeUtf8(path));
    return forms::Backend::LoadPicture(path);
  }
  void CreateFormWindow(forms::Form&) override { created = true; }
  HWND WindowHandle() const override { return const_cast<RecordingBackend*>(this); }
  void ShowFormWindow() override { shown = true; }
  void Invalidate(const forms::Control&) override { ++invalidations; }
  void RunMessageLoop() override {}
  void Unload() override { unloaded = true; }
  void ShowMessageBox(const std::string& message) override { messageBoxes.push_back(message); }

  void ApplyShape(const std::optional<forms::Shape>& shape) override { shapes.push_back(shape); }
  void ReleasePointer() override { ++pointerReleases; }
  void BeginMove() override {
    ++moves;
    releasesAtMove.push_back(pointerReleases);
  }

 private:
  std::filesystem::path directory_;
};

// A fresh program directory for one test.
class ProgramDirectory {
 public:
  ProgramDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kaldu-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ProgramDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

// The launcher's window on a recording back end, in a program directory of its own.
struct LauncherOnRecorder {
  ProgramDirectory dir;
  RecordingBackend backend{dir.path()};
  forms::Runtime runtime{backend};
  frmKALDU form{runtime};
  int status = -1;

  // Writes kaldu.ini (none at all for nullopt) and runs the start-up to its end.
  void Start(const std::optional<std::string>& ini) {
    if (ini) dir.Write("kaldu.ini", *ini);
    status = runtime.Run(form);
  }
};
