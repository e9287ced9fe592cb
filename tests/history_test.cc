// SPDX-License-Identifier: GPL-3.0-or-later
// The history of a work folder through the command-line tool: runs over
// the sample school and restores of each, the files compared byte for byte
// at every step; what `history N` counts; the history turned off; history
// folders that are not as we left them; restores that must change nothing.
#include "runs/history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/run_lock.h"
#include "tests/test_support.h"

namespace tto {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFile;

const fs::path kSample = fs::path(TTO_SOURCE_DIR) / "examples";

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CliResult {
  int status = 0;
  std::string out, err;
};

// The tool with `args`; `env` ("NAME=value ...") set, and the history's
// size unset unless given there.
CliResult Cli(const std::string& args, const std::string& env = "") {
  const TempDir scratch;
  CliResult result;
  result.out = RunCommand("env -u TRANSTEMPEXORVE_HISTORY " + env + " " + TTO_CLI + " " + args +
                              " 2>" + Quote((scratch / "err").string()),
                          &result.status);
  result.err = ReadFile(scratch / "err");
  return result;
}

std::string Work(const fs::path& work) { return " --work-folder " + Quote(work.string()); }

// Every file of a folder by name, with its bytes; the run lock and the
// history left out.
using Files = std::map<std::string, std::string>;
Files FilesOf(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == kRunLockFileName || name == history::kFolderName) continue;
    files[name] = ReadFile(entry.path());
  }
  return files;
}

// Last year's teachers: the sample's without PGM and LRA, SMC under another
// name, and a new teacher ZZZ.
std::string LastYearsTeachers() {
  std::string text = ReadFile(kSample / "orve/orve_prof.txt");
  const auto drop = [&](const std::string& start) {
    const std::size_t at = text.find("\r\n" + start);
    text.erase(at + 2, text.find("\r\n", at + 2) - at);
  };
  drop("1PGM ");
  drop("1LRA ");
  const std::size_t smc = text.find("\r\n1SMC ") + 7;
  text.replace(smc, 8, "Sanchis ");
  const std::size_t trailer = text.rfind("\r\n", text.size() - 3) + 2;
  text.insert(trailer, "1ZZZ Nuevo Nuevo, Ana\r\n");
  return text;
}

// The sample school, a folder holding only last year's teachers, an import
// folder (on another file system when one is at hand, so that its file is
// kept by a copy) and a work folder.
struct School {
  School() {
    fs::create_directories(old);
    WriteFile(old / "orve_prof.txt", LastYearsTeachers());
    if (struct stat a{}, b{}; ::stat("/dev/shm", &a) == 0 && ::stat(root.path().c_str(), &b) == 0 &&
                              a.st_dev != b.st_dev && ::access("/dev/shm", W_OK) == 0) {
      char pattern[] = "/dev/shm/tto-history-XXXXXX";
      if (::mkdtemp(pattern) != nullptr) import_folder = pattern;
    }
    if (import_folder.empty()) import_folder = root / "import";
    fs::create_directories(import_folder);
    fs::create_directories(work);
    fs::copy_file(kSample / "orve/orve_asignat.txt", import_folder / "orve_asignat.txt");
    fs::copy_file(kSample / "tempario/SOLUC.DBF", work / "SOLUC.DBF");
    WriteFile(import_folder / "ORVE_HORARIO.TXT", "last week's timetable\r\n");
  }
  ~School() {
    std::error_code ec;
    if (import_folder.string().starts_with("/dev/shm/")) fs::remove_all(import_folder, ec);
  }
  CliResult Run(const std::string& what, const std::string& env = "") const {
    return Cli(what + Work(work), env);
  }
  CliResult Export(const fs::path& orve, const std::string& env = "") const {
    return Run("export " + Quote(orve.string()), env);
  }
  CliResult Import(const std::string& env = "") const {
    return Run("import " + Quote(import_folder.string()), env);
  }
  // The tables and the import folder's timetable file.
  Files Now() const {
    Files files = FilesOf(work);
    files["ORVE_HORARIO.TXT"] = ReadFile(import_folder / "ORVE_HORARIO.TXT");
    return files;
  }

  TempDir root;
  fs::path sample = kSample / "orve";
  fs::path old = root / "old";
  fs::path import_folder;
  fs::path work = root / "work";
};

TEST(History, RunsAndRestoresOverTheSampleSchool) {
  const School school;
  std::map<std::string, Files> seen = {{"start", school.Now()}};
  struct Step {
    const char* what;
    std::string command;  // "export sample", "export old", "import", "restore N"
    const char* expect;   // the files as they were at an earlier step; else new
    const char* name;     // what this step's files are called
  } steps[] = {
      {"export into an empty work folder", "export sample", nullptr, "sample"},
      {"export from last year's folder", "export old", nullptr, "old"},
      {"restore of the wrong export", "restore 2", "sample", "restored"},
      {"restore of the restore", "restore 3", "old", nullptr},
      {"import", "import", nullptr, "imported"},
      {"restore of the import", "restore 5", "old", nullptr},
      {"restore of that restore", "restore 6", "imported", nullptr},
      {"restore of the first export: its tables go", "restore 1", "no tables", nullptr},
      {"restore of that restore", "restore 8", "imported", nullptr},
  };
  seen["no tables"] = {{"SOLUC.DBF", seen["start"]["SOLUC.DBF"]}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    CliResult r;
    if (step.command == "export sample") {
      r = school.Export(school.sample);
    } else if (step.command == "export old") {
      r = school.Export(school.old);
      EXPECT_EQ(r.status, 1);  // the other files are missing
    } else if (step.command == "import") {
      r = school.Import();
    } else {
      r = school.Run(step.command);
      EXPECT_NE(r.out.find("Deshecho el proceso"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(r.status == 0 || step.command == "export old") << r.err;
    EXPECT_EQ(r.err, "");
    Files now = school.Now();
    if (std::string(step.expect ? step.expect : "") == "no tables") {
      now.erase("ORVE_HORARIO.TXT");
      EXPECT_EQ(now, seen["no tables"]);
    } else if (step.expect != nullptr) {
      EXPECT_TRUE(now == seen[step.expect]) << "not as after " << step.expect;
    }
    if (step.name != nullptr) {
      if (std::string(step.name) == "old" || std::string(step.name) == "imported") {
        EXPECT_NE(now, seen["sample"]);
      }
      seen[step.name] = now;
    }
  }
  // The wrong export replaced PROFT alone; the import its timetable file.
  const CliResult list = school.Run("history");
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_LT(list.out.find("9  "), list.out.find("\n8  ")) << "newest first";
  const std::size_t second = list.out.find("\n2  ");
  ASSERT_NE(second, std::string::npos) << list.out;
  EXPECT_NE(list.out.find("exportación desde " + school.old.string(), second), std::string::npos);
  EXPECT_NE(list.out.find("    PROFT.DBF: antes 15 registros; después 14 registros\n", second),
            std::string::npos)
      << list.out;
  // The import's lessons, as its file's trailer counts them, are its lines.
  const std::string imported = seen["imported"]["ORVE_HORARIO.TXT"];
  int lessons = 0;
  for (std::size_t at = 0; at < imported.size(); at = imported.find('\n', at) + 1) {
    lessons += imported[at] == '1';
  }
  EXPECT_GT(lessons, 0);
  const std::size_t fifth = list.out.find("\n5  ");
  EXPECT_NE(
      list.out.find("    " + (school.import_folder / "ORVE_HORARIO.TXT").string() +
                        ": antes 0 registros; después " + std::to_string(lessons) + " registros\n",
                    fifth),
      std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\n3  "), std::string::npos);
  EXPECT_NE(list.out.find("restauración del proceso 2"), std::string::npos);
}

// An error that ends an export after it re-created tables: the entry is
// kept, and restoring it brings back every table it replaced.
TEST(History, ARunThatAnErrorEndedCanBeUndone) {
  const School school;
  ASSERT_EQ(school.Export(school.old).status, 1);
  const Files before = school.Now();
  const TempDir bad;
  for (const auto& entry : fs::directory_iterator(school.sample)) {
    fs::copy_file(entry.path(), bad.path() / entry.path().filename());
  }
  std::string hours = ReadFile(bad / "orve_asignatcurso.txt");
  const std::size_t at = hours.find("LCL                 3\r\n");
  ASSERT_NE(at, std::string::npos);
  hours[at + 20] = 'x';
  WriteFile(bad / "orve_asignatcurso.txt", hours);
  const CliResult r = school.Export(bad.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("'x' is not a valid"), std::string::npos) << r.err;
  const CliResult list = school.Run("history");
  EXPECT_TRUE(list.out.starts_with("2  ")) << list.out;
  EXPECT_NE(list.out.find("(terminada por un error)\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("    ASIGT.DBF: no existía"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("    PROFT.DBF: antes 14 registros; después 15 registros"),
            std::string::npos)
      << list.out;
  ASSERT_EQ(school.Run("restore 2").status, 0);
  EXPECT_EQ(school.Now(), before);
}

TEST(History, ShowsWhatARunAddedRemovedAndChanged) {
  const School school;
  ASSERT_EQ(school.Export(school.sample).status, 0);
  school.Export(school.old);
  const CliResult r = school.Run("history 2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "    PROFT.DBF: 1 añadido, 2 quitados, 1 cambiado\n"
            "        añadidos: ZZZ\n"
            "        quitados: LRA, PGM\n"
            "        cambiados: SMC\n");
  // The first export found no tables: every record is new.
  const CliResult first = school.Run("history 1");
  EXPECT_NE(first.out.find("    PROFT.DBF: 15 añadidos, 0 quitados, 0 cambiados\n"),
            std::string::npos)
      << first.out;
  EXPECT_NE(school.Run("history 3").err.find("No hay ningún proceso 3"), std::string::npos);
}

TEST(History, KeepsTheLastRunsAndNothingWhenOff) {
  const School school;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(school.Export(school.sample, "TRANSTEMPEXORVE_HISTORY=2").status, 0);
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(school.work / history::kFolderName)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"3", "4"}));

  const TempDir work;
  const CliResult r = Cli("export " + Quote(school.sample.string()) + Work(work.path()),
                          "TRANSTEMPEXORVE_HISTORY=0");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(work / history::kFolderName));
  const CliResult restore = Cli("restore 1" + Work(work.path()), "TRANSTEMPEXORVE_HISTORY=0");
  EXPECT_EQ(restore.status, 2);
  EXPECT_NE(restore.err.find("No hay ningún proceso 1"), std::string::npos) << restore.err;
  EXPECT_NE(Cli("history" + Work(work.path()), "TRANSTEMPEXORVE_HISTORY=0").out.find("apagado"),
            std::string::npos);
}

TEST(History, HistoryFoldersNotAsWeLeftThem) {
  const School school;
  ASSERT_EQ(school.Export(school.sample).status, 0);
  const Files tables = FilesOf(school.work);
  const fs::path folder = school.work / history::kFolderName;
  struct Case {
    const char* name;
    void (*make)(const fs::path& folder);
  } cases[] = {
      {"a file in its place", [](const fs::path& f) { WriteFile(f, "not a folder"); }},
      {"a socket in its place", [](const fs::path& f) { testing::MakeUnreadableFile(f); }},
  };
  fs::rename(folder, school.root / "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(folder);
    const CliResult r = school.Export(school.old);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("No se puede usar el historial de la carpeta de trabajo '" +
                         folder.string() + "': no es una carpeta"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FilesOf(school.work), tables) << "a table changed";
    EXPECT_EQ(school.Run("history").status, 2);
    // With the history off the run works as it always did.
    EXPECT_EQ(school.Export(school.old, "TRANSTEMPEXORVE_HISTORY=0").status, 1);
    ASSERT_EQ(school.Export(school.sample, "TRANSTEMPEXORVE_HISTORY=0").status, 0);
    fs::remove(folder);
  }
  fs::rename(school.root / "kept", folder);

  // Entries that are not ours are listed as nothing and never removed.
  fs::create_directories(folder / "notas");
  WriteFile(folder / "notas/leeme.txt", "mine");
  fs::create_directories(folder / "007");
  fs::create_directories(folder / "12");
  WriteFile(folder / "12/entrada", "something else\n");
  fs::create_directories(folder / "13");
  testing::MakeUnreadableFile(folder / "13/entrada");
  WriteFile(folder / "README", "mine");
  ASSERT_EQ(school.Export(school.old, "TRANSTEMPEXORVE_HISTORY=1").status, 1);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"notas", "007", "12", "13", "14", "README"}));
  const CliResult list = school.Run("history");
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.find("\n1"), std::string::npos) << list.out;
  EXPECT_TRUE(list.out.starts_with("14  ")) << list.out;
  ASSERT_EQ(school.Run("restore 14").status, 0);
  EXPECT_EQ(FilesOf(school.work), tables);
}

// A run killed while it kept its files leaves a folder that the next run
// removes; one killed while it worked leaves an entry that the next run
// settles, so that what it replaced can still be put back.
TEST(History, RunsKilledHalfWay) {
  const School school;
  ASSERT_EQ(school.Export(school.sample).status, 0);
  const Files tables = FilesOf(school.work);
  const fs::path folder = school.work / history::kFolderName;
  // As the second run would have left its entry had it been killed while
  // PROFT was being written.
  ASSERT_EQ(school.Export(school.old).status, 1);
  std::string entry = ReadFile(folder / "2/entrada");
  entry.replace(entry.find("state\tended"), 11, "state\trunning");
  WriteFile(folder / "2/entrada", entry);
  fs::create_directories(folder / "3.nuevo");
  WriteFile(folder / "3.nuevo/PROFT.DBF", "half");

  ASSERT_EQ(school.Import().status, 0);
  EXPECT_FALSE(fs::exists(folder / "3.nuevo"));
  const CliResult list = school.Run("history");
  EXPECT_NE(list.out.find("\n2  "), std::string::npos);
  EXPECT_NE(list.out.find("(interrumpida)\n    PROFT.DBF: antes 15 registros; después 14"),
            std::string::npos)
      << list.out;
  ASSERT_EQ(school.Run("restore 2").status, 0);
  EXPECT_EQ(FilesOf(school.work), tables);
}

TEST(History, RestoresThatChangeNothing) {
  const School school;
  ASSERT_EQ(school.Export(school.sample).status, 0);
  ASSERT_EQ(school.Export(school.old).status, 1);
  const Files before = school.Now();
  const fs::path folder = school.work / history::kFolderName;
  const auto entries = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> entries_before = entries();

  // A number that is no run.
  CliResult r = school.Run("restore 7");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No hay ningún proceso 7 en el historial de '" + school.work.string()),
            std::string::npos)
      << r.err;
  EXPECT_EQ(school.Run("restore x").status, 64);

  // A table that another program holds.
  {
    const int fd = ::open((school.work / "ASIGT.DBF").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    r = school.Run("restore 1");
    ::close(fd);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("La tabla ASIGT"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("está en uso por otro programa"), std::string::npos) << r.err;
  }

  // Another run at work on the folder.
  {
    const int fd = ::open((school.work / kRunLockFileName).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    r = school.Run("restore 2");
    ::close(fd);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("está usando la carpeta de trabajo"), std::string::npos) << r.err;
  }

  // A run whose kept files are gone.
  fs::remove(folder / "2/PROFT.DBF");
  r = school.Run("restore 2");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Falta la copia de '" + (school.work / "PROFT.DBF").string() + "'"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("No se ha cambiado nada"), std::string::npos) << r.err;

  EXPECT_EQ(school.Now(), before);
  EXPECT_EQ(entries(), entries_before) << "a failed restore left an entry";
}

}  // namespace
}  // namespace tto
