// SPDX-License-Identifier: GPL-3.0-or-later
// The history under faults, injected by the write-fault library
// (faults/write_faults.cc): a disk that fills up or fails, or a sync that
// fails, at each step of keeping what a run replaces (the entry, a copy
// across file systems), of settling and pruning after the run, and of a
// restore. Every table is left either as it was or complete, nothing is
// left open, and the history stays readable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/run_lock.h"
#include "runs/history.h"
#include "tests/test_support.h"

namespace tto {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const fs::path kSample = fs::path(TTO_SOURCE_DIR) / "examples";

struct Outcome {
  int status = 0;
  std::string out, err, open_fds;
};

// The tool with the fault library preloaded and `env` set, with no
// descriptor beyond the standard three inherited (ctest's log, the test's
// pipes), so that what it reports open at exit is its own.
Outcome Cli(const std::string& args, const std::string& env = "") {
  const TempDir scratch;
  WriteFile(scratch / "close.sh",
            "for fd in /proc/$$/fd/*; do n=${fd##*/}; "
            "if [ \"$n\" -gt 2 ]; then eval \"exec $n>&-\"; fi; done; exec \"$@\"\n");
  Outcome r;
  r.out = testing::RunCommand(
      "bash '" + (scratch / "close.sh").string() + "' env -u TRANSTEMPEXORVE_HISTORY LD_PRELOAD=" +
          std::string(TTO_WRITE_FAULTS) +
          " TTO_FAULT_FDS='" + (scratch / "fds").string() + "' " + env + " " + TTO_CLI + " " +
          args + " 2>'" + (scratch / "err").string() + "'",
      &r.status);
  r.err = ReadFile(scratch / "err");
  r.open_fds = ReadFile(scratch / "fds");
  return r;
}

std::string In(const fs::path& work) { return " --work-folder '" + work.string() + "'"; }

// The sizes of the writes under `folder` by the tool with `args`, in order,
// from the library's log.
std::vector<long long> Writes(const std::string& args, const fs::path& folder) {
  const TempDir scratch;
  const Outcome r = Cli(args, "TTO_FAULT_DIR='" + fs::canonical(folder).string() +
                                  "' TTO_FAULT_LOG='" + (scratch / "log").string() + "'");
  EXPECT_LE(r.status, 1) << r.err;
  std::istringstream log(ReadFile(scratch / "log"));
  std::vector<long long> writes;
  long long bytes = 0;
  std::string path;
  while (log >> bytes && std::getline(log, path)) writes.push_back(bytes);
  return writes;
}

long long Sum(const std::vector<long long>& writes) {
  long long total = 0;
  for (const long long bytes : writes) total += bytes;
  return total;
}

struct Fault {
  std::string kind;
  long long after;
};

std::vector<Fault> FaultsWithin(long long begin, long long end) {
  std::vector<Fault> faults;
  for (const long long at : {begin, begin + (end - begin) / 2, end - 1}) {
    for (const char* kind : {"enospc", "eio", "short"}) faults.push_back({kind, at});
  }
  faults.push_back({"fsync", begin});
  return faults;
}

std::string FaultEnv(const fs::path& folder, const Fault& fault) {
  return "TTO_FAULT_DIR='" + fs::canonical(folder).string() +
         "' TTO_FAULT_AFTER=" + std::to_string(fault.after) + " TTO_FAULT_KIND=" + fault.kind;
}

using Files = std::map<std::string, std::string>;
Files FilesOf(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != kRunLockFileName && name != history::kFolderName) {
      files[name] = ReadFile(entry.path());
    }
  }
  return files;
}

std::set<std::string> EntryNames(const fs::path& work) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(work / history::kFolderName)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// The sample school's tables, and the tables of a later run from last
// year's folder (PROFT without its last teacher), with that run's entry.
struct Tables {
  Tables() {
    fs::create_directories(old);
    std::string teachers = ReadFile(kSample / "orve/orve_prof.txt");
    const std::size_t trailer = teachers.rfind("\r\n", teachers.size() - 3) + 2;
    const std::size_t last = teachers.rfind("\r\n", trailer - 3) + 2;
    WriteFile(old / "orve_prof.txt", teachers.erase(last, trailer - last));
    fs::create_directories(work);
    EXPECT_EQ(Cli("export '" + (kSample / "orve").string() + "'" + In(work)).status, 0);
    sample = FilesOf(work);
    EXPECT_EQ(Cli("export '" + old.string() + "'" + In(work)).status, 1);
    last_year = FilesOf(work);
  }
  // A work folder as it stood after the run from last year's folder.
  void CopyTo(const fs::path& to) const {
    fs::copy(work, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  TempDir root;
  fs::path old = root / "old", work = root / "work";
  Files sample, last_year;
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

TEST(HistoryFaults, KeepingAndSettlingAnExport) {
  const Tables& t = TheTables();
  const std::string run = "export '" + (kSample / "orve").string() + "'";
  long long total = 0, kept = 0;
  {
    const TempDir work;
    t.CopyTo(work.path());
    const std::vector<long long> writes =
        Writes(run + In(work.path()), work / history::kFolderName);
    // The entry as kept is the first write, the settled entry the second.
    ASSERT_EQ(writes.size(), 2u);
    kept = writes[0];
    total = Sum(writes);
  }
  std::vector<Fault> faults = FaultsWithin(0, kept);
  for (const Fault& fault : FaultsWithin(kept, total)) faults.push_back(fault);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.kind + " after " + std::to_string(fault.after) + " bytes");
    const TempDir work;
    t.CopyTo(work.path());
    const Outcome r = Cli(run + In(work.path()), FaultEnv(work / history::kFolderName, fault));
    EXPECT_EQ(r.open_fds, "");
    if (fault.after < kept) {
      // Nothing replaced, nothing new in the history.
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("No se puede guardar en el historial lo que este proceso sustituye ('" +
                           (work / history::kFolderName).string()),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("No se ha cambiado nada"), std::string::npos);
      EXPECT_EQ(FilesOf(work.path()), t.last_year);
      EXPECT_EQ(EntryNames(work.path()), (std::set<std::string>{"1", "2"}));
    } else {
      // The run went through; its entry stays as kept, to be settled.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(FilesOf(work.path()), t.sample);
    }
    const Outcome list = Cli("history" + In(work.path()));
    EXPECT_EQ(list.status, 0) << list.err;
    // The next run settles what this one left, and can undo it.
    ASSERT_EQ(Cli(run + In(work.path())).status, 0);
    EXPECT_EQ(Cli("restore 2" + In(work.path())).status, 0);
    EXPECT_EQ(FilesOf(work.path()), t.sample);
  }
}

TEST(HistoryFaults, KeepingATimetableFileByACopy) {
  const Tables& t = TheTables();
  struct stat shm {
  }, tmp{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(t.work.c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system for the import folder";
  }
  std::string earlier = "0earlier\r\n";
  for (int i = 0; i < 4000; ++i) earlier += "1 an earlier lesson\r\n";
  char pattern[] = "/dev/shm/tto-history-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path orve = pattern;
  fs::copy_file(kSample / "orve/orve_asignat.txt", orve / "orve_asignat.txt");
  const std::string run = "import '" + orve.string() + "'";
  for (const Fault& fault : FaultsWithin(0, static_cast<long long>(earlier.size()))) {
    SCOPED_TRACE(fault.kind + " after " + std::to_string(fault.after) + " bytes");
    const TempDir work;
    t.CopyTo(work.path());
    fs::copy_file(kSample / "tempario/SOLUC.DBF", work / "SOLUC.DBF");
    WriteFile(orve / "ORVE_HORARIO.TXT", earlier);
    const Outcome r = Cli(run + In(work.path()), FaultEnv(work / history::kFolderName, fault));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("No se puede guardar en el historial"), std::string::npos) << r.err;
    EXPECT_EQ(r.open_fds, "");
    EXPECT_EQ(ReadFile(orve / "ORVE_HORARIO.TXT"), earlier);
    EXPECT_EQ(EntryNames(work.path()), (std::set<std::string>{"1", "2"}));
    EXPECT_EQ(Cli("history" + In(work.path())).status, 0);
  }
  // Without a fault the copy is kept and put back.
  const TempDir work;
  t.CopyTo(work.path());
  fs::copy_file(kSample / "tempario/SOLUC.DBF", work / "SOLUC.DBF");
  ASSERT_EQ(Cli(run + In(work.path())).status, 0);
  EXPECT_NE(ReadFile(orve / "ORVE_HORARIO.TXT"), earlier);
  ASSERT_EQ(Cli("restore 3" + In(work.path())).status, 0);
  EXPECT_EQ(ReadFile(orve / "ORVE_HORARIO.TXT"), earlier);
  fs::remove_all(orve);
}

TEST(HistoryFaults, Restoring) {
  const Tables& t = TheTables();
  long long total = 0;
  {
    const TempDir work;
    t.CopyTo(work.path());
    total = Sum(Writes("restore 2" + In(work.path()), work.path()));
  }
  for (const Fault& fault : FaultsWithin(0, total)) {
    SCOPED_TRACE(fault.kind + " after " + std::to_string(fault.after) + " bytes");
    const TempDir work;
    t.CopyTo(work.path());
    const Outcome r = Cli("restore 2" + In(work.path()), FaultEnv(work.path(), fault));
    EXPECT_EQ(r.open_fds, "");
    const Files now = FilesOf(work.path());
    if (r.status == 0) {
      EXPECT_EQ(now, t.sample);
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(work.path().string()), std::string::npos) << r.err;
      EXPECT_EQ(now, t.last_year) << "a table changed, or a temporary file was left";
    }
    EXPECT_EQ(Cli("history" + In(work.path())).status, 0);
    // Whatever the fault left, the run can still be undone.
    EXPECT_EQ(Cli("restore 2" + In(work.path())).status, 0);
    EXPECT_EQ(FilesOf(work.path()), t.sample);
  }
}

}  // namespace
}  // namespace tto
