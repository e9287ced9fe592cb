// SPDX-License-Identifier: GPL-3.0-or-later
// install-host-launcher on a Wine prefix laid out by the test: the host's
// folder found through the prefix's drives whatever its letter case, an
// earlier launcher replaced rather than doubled, and the failures said.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "shell/host_launcher_install.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so the checks below compare the exact content written,
// including the trailing newline.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class LauncherInstallTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps separate runs from sharing one folder, and remove_all clears anything
    // an earlier run left there.
    dir_ = fs::temp_directory_path() / ("launcher_install_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "prefix" / "dosdevices");
    fs::create_directories(dir_ / "prefix" / "drive_c" / "Archivos" / "tempario");
    // The c: link points at drive_c, as in a Wine prefix, so a drive letter resolves through
    // dosdevices; no d: link exists, and the failure cases rely on that.
    fs::create_directory_symlink("../drive_c", dir_ / "prefix" / "dosdevices" / "c:");
    fs::create_directories(dir_ / "bin");
    // The launcher's content is checked after the copy, and the program's path is what ends up in
    // the .path file.
    std::ofstream(dir_ / "bin" / "TransTempexOrve.exe", std::ios::binary) << "MZ launcher";
    std::ofstream(dir_ / "bin" / "transtempexorve") << "#!/bin/sh\n";
    install_.prefix = dir_ / "prefix";
    install_.launcher = dir_ / "bin" / "TransTempexOrve.exe";
    install_.program = dir_ / "bin" / "transtempexorve";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each call clears both streams so the checks see only this install's output; it returns the
  // install's status, which these tests expect to be 0 on success and 1 on failure.
  int Install(const std::string& folder) {
    install_.folder = folder;
    out_.str("");
    err_.str("");
    return tto::InstallHostLauncher(install_, out_, err_);
  }

  fs::path dir_;
  tto::LauncherInstall install_;
  std::ostringstream out_, err_;
};

TEST_F(LauncherInstallTest, WindowsPathIsFoundIgnoringLetterCaseAndAnEarlierLauncherReplaced) {
  const fs::path folder = dir_ / "prefix" / "drive_c" / "Archivos" / "tempario";
  // An upper-case copy is already in the folder; the install must overwrite it rather than add a
  // second file spelled the launcher's way.
  std::ofstream(folder / "TRANSTEMPEXORVE.EXE") << "old";
  // Mixed case and a trailing backslash must still resolve to drive_c/Archivos/tempario.
  ASSERT_EQ(Install("c:\\ARCHIVOS\\Tempario\\"), 0) << err_.str();
  EXPECT_EQ(Read(folder / "TRANSTEMPEXORVE.EXE"), "MZ launcher");
  EXPECT_FALSE(fs::exists(folder / "TransTempexOrve.exe"));
  EXPECT_EQ(Read(folder / "TransTempexOrve.path"), (dir_ / "bin" / "transtempexorve").string() + "\n");
  EXPECT_NE(out_.str().find("Instalado"), std::string::npos);
  // A Unix path inside the prefix names the same folder.
  ASSERT_EQ(Install(folder.string()), 0) << err_.str();
}

TEST_F(LauncherInstallTest, FailuresSayWhat) {
  struct Failure {
    const char* folder;
    const char* what;
    void (*spoil)(tto::LauncherInstall&);
  };
  // "C:\Tempario" fails because only Archivos exists under drive_c, and D: fails because there is
  // no d: link.
  const Failure failures[] = {
      {"C:\\Tempario", "no existe en el prefijo de Wine", [](tto::LauncherInstall&) {}},
      {"D:\\Archivos", "no existe en el prefijo de Wine", [](tto::LauncherInstall&) {}},
      {"/no/such/folder", "no existe en el prefijo de Wine", [](tto::LauncherInstall&) {}},
      {"C:\\Archivos", "no hay ningún prefijo de Wine",
       [](tto::LauncherInstall& i) { i.prefix /= "missing"; }},
      {"C:\\Archivos", "no se ha compilado", [](tto::LauncherInstall& i) { i.launcher.clear(); }},
  };
  for (const Failure& f : failures) {
    // Calling SetUp again rebuilds the prefix and resets install_ after the previous entry spoiled
    // it.
    SetUp();
    f.spoil(install_);
    EXPECT_EQ(Install(f.folder), 1) << f.folder;
    EXPECT_NE(err_.str().find(f.what), std::string::npos) << err_.str();
    // No failure may leave a launcher behind in Archivos.
    EXPECT_FALSE(fs::exists(dir_ / "prefix" / "drive_c" / "Archivos" / "TransTempexOrve.exe"));
  }
}

TEST_F(LauncherInstallTest, LauncherIsFoundBesideTheToolOrInItsLibFolder) {
  // The tool's own path need not exist; the launcher beside it in bin is found.
  EXPECT_EQ(tto::FindLauncherFiles(dir_ / "bin" / "transtempexorve-cli").launcher,
            dir_ / "bin" / "TransTempexOrve.exe");
  fs::create_directories(dir_ / "usr" / "bin");
  fs::create_directories(dir_ / "usr" / "lib" / "transtempexorve");
  fs::copy_file(dir_ / "bin" / "TransTempexOrve.exe",
                dir_ / "usr" / "lib" / "transtempexorve" / "TransTempexOrve.exe");
  const tto::LauncherInstall found = tto::FindLauncherFiles(dir_ / "usr" / "bin" / "transtempexorve-cli");
  EXPECT_EQ(found.launcher, dir_ / "usr" / "lib" / "transtempexorve" / "TransTempexOrve.exe");
  // Only the launcher was copied into usr/lib, and the test expects no program path to be filled
  // in.
  EXPECT_TRUE(found.program.empty());
}

}  // namespace
