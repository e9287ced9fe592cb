// SPDX-License-Identifier: GPL-3.0-or-later
// File: runs/history_restore.cc
//
// Undoing a run: every file it replaced is put back whole and the files it
// created are removed, as one run under the run lock that is itself
// recorded. Everything is checked and written into temporary files first;
// only then are they renamed into place, so a failure before that point
// (a kept copy gone, a table held, a full disk) changes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string_view>

#include "core/errors.h"
#include "core/orve_path.h"
#include "core/run_lock.h"
#include "core/text_file.h"
#include "core/texts.h"
#include "platform/dbf/replace.h"
#include "runs/history.h"
#include "runs/history_files.h"

namespace tto::history {

namespace fs = std::filesystem;

namespace {

using files::OwnFd;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// The files of one table (its .DBF and .MDX in any letter case), or one
// other file; restored together.
struct Group {
  fs::path folder;
  std::string table;  // the table's name; empty for another file
  fs::path file;      // the other file
  std::vector<const FileRecord*> records;

  std::vector<fs::path> Current() const {
    std::vector<fs::path> current;
    if (table.empty()) {
      struct stat st {};
      if (::lstat(file.c_str(), &st) == 0) current.push_back(file);
      return current;
    }
    for (const char* extension : {".DBF", ".MDX"}) {
      for (fs::path& path : FindIgnoringCase(folder, table + extension)) {
        current.push_back(std::move(path));
      }
    }
    return current;
  }
};

std::vector<Group> GroupsOf(const Entry& entry) {
  std::map<std::string, Group> groups;
  for (const FileRecord& record : entry.files) {
    const std::string extension = Upper(record.path.extension().string());
    const bool table = extension == ".DBF" || extension == ".MDX";
    const std::string stem = Upper(record.path.stem().string());
    const std::string key =
        table ? record.path.parent_path().string() + "/" + stem + ".DBF" : record.path.string();
    Group& group = groups[key];
    group.folder = record.path.parent_path();
    if (table) {
      group.table = stem;
    } else {
      group.file = record.path;
    }
    group.records.push_back(&record);
  }
  std::vector<Group> list;
  for (auto& [key, group] : groups) list.push_back(std::move(group));
  return list;
}

// The error of a restore that has changed nothing.
[[noreturn]] void NothingChanged(const std::string& what, Advice advice) {
  throw Error(what + ". " + Tx("No se ha cambiado nada"), advice);
}

[[noreturn]] void NothingChanged(const char* pattern,
                                 std::initializer_list<std::string_view> values, Advice advice) {
  NothingChanged(Fill(pattern, values), advice);
}

// Locks a table's file as a run that replaces it would: another program
// that holds any lock on it keeps the restore out.
OwnFd LockTableFile(const fs::path& path, const std::string& table) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  const bool writable = fd >= 0;
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    NothingChanged(Tx("No se puede abrir '%s': %s"), {path.string(), SystemErrorText(error)},
                   AdviceForSystemError(error));
  }
  OwnFd held(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return held;
  const dbf::LockResult result = dbf::LockWhole(fd, true, writable ? F_WRLCK : F_RDLCK);
  if (result == dbf::LockResult::kHeld) {
    NothingChanged(Tx("La tabla %s ('%s') está en uso por otro programa"), {table, path.string()},
                   Advice::kCloseProgram);
  }
  return held;
}

// A kept file on its way back: written and synced into a temporary file
// beside its place, renamed over it at the end.
struct Pending {
  fs::path temporary, target;
  OwnFd fd;
  Count count;
};

void RemoveTemporaries(std::vector<Pending>& pending) {
  for (Pending& p : pending) {
    if (!p.temporary.empty()) ::unlink(p.temporary.c_str());
  }
}

Pending Prepare(const fs::path& kept, const fs::path& target) {
  Pending pending;
  pending.target = target;
  OwnFd source(::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat st {};
  if (source.get() < 0 || ::fstat(source.get(), &st) != 0) {
    const int error = errno;
    NothingChanged(Tx("No se puede leer la copia '%s': %s"),
                   {kept.string(), SystemErrorText(error)}, AdviceForSystemError(error));
  }
  // The name a killed table replacement's temporary file has, so that the
  // runs remove one that a killed restore left.
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    NothingChanged(Tx("No se puede escribir en '%s': %s"),
                   {target.parent_path().string(), SystemErrorText(error)},
                   AdviceForSystemError(error));
  }
  pending.temporary = pattern;
  pending.fd = OwnFd(fd);
  dbf::UpgradeToWrite(fd);  // a live run's temporary file is locked
  ::fchmod(fd, st.st_mode & 07777);
  if (const std::string fault = files::CopyAndSync(source.get(), fd); !fault.empty()) {
    const int error = errno;
    ::unlink(pending.temporary.c_str());
    NothingChanged(Tx("No se puede escribir '%s': %s"), {target.string(), fault},
                   AdviceForSystemError(error));
  }
  pending.count = files::CountRecords(kept);
  return pending;
}

}  // namespace

RestoreResult Restore(const fs::path& work_folder, int number, const Clock& clock,
                      std::chrono::milliseconds lock_wait) {
  struct stat st {};
  if (::stat(work_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    NothingChanged(Tx("No existe la carpeta de trabajo '%s'"), {work_folder.string()},
                   Advice::kNameWorkFolder);
  }
  const RunLock lock(work_folder, lock_wait);
  const std::vector<Entry> entries = ReadEntries(work_folder);
  const Entry* found = nullptr;
  for (const Entry& entry : entries) {
    if (entry.number == number) found = &entry;
  }
  if (found == nullptr) {
    NothingChanged(NoSuchRun(work_folder, number), Advice::kNone);
  }
  const Entry& entry = *found;
  const std::vector<Group> groups = GroupsOf(entry);

  // Everything that is needed must be there before anything changes.
  std::vector<fs::path> targets;
  std::set<fs::path> seen;
  for (const Group& group : groups) {
    if (!fs::is_directory(group.folder)) {
      NothingChanged(Tx("No existe la carpeta '%s'"), {group.folder.string()}, Advice::kCheckFile);
    }
    for (const FileRecord* record : group.records) {
      if (!record->before.present()) continue;
      const fs::path kept = entry.folder / record->kept_name();
      struct stat kept_st {};
      if (::stat(kept.c_str(), &kept_st) != 0 || !S_ISREG(kept_st.st_mode)) {
        NothingChanged(Tx("Falta la copia de '%s' en '%s': el proceso %s no se puede deshacer"),
                       {record->path.string(), entry.folder.string(), std::to_string(number)},
                       Advice::kCheckFile);
      }
      if (seen.insert(record->path).second) targets.push_back(record->path);
    }
    for (const fs::path& path : group.Current()) {
      if (seen.insert(path).second) targets.push_back(path);
    }
  }

  std::vector<OwnFd> locks;
  for (const Group& group : groups) {
    if (group.table.empty()) continue;
    for (const fs::path& path : group.Current()) locks.push_back(LockTableFile(path, group.table));
  }

  RunRecord record = RunRecord::Keep(work_folder, RunKind::kRestore, "", number, targets, clock());
  RestoreResult result;
  result.number = record.number();
  std::vector<Pending> pending;
  try {
    for (const Group& group : groups) {
      for (const FileRecord* file : group.records) {
        if (!file->before.present()) continue;
        pending.push_back(Prepare(entry.folder / file->kept_name(), file->path));
      }
    }
    // Now the files change: the kept ones take their places, and the ones
    // that the run created go.
    std::set<fs::path> folders;
    for (Pending& p : pending) {
      if (::rename(p.temporary.c_str(), p.target.c_str()) != 0) {
        const int error = errno;
        throw Error(
            Fill(Tx("No se puede sustituir '%s': %s"), {p.target.string(), SystemErrorText(error)}),
            AdviceForSystemError(error));
      }
      p.temporary.clear();
      folders.insert(p.target.parent_path());
      result.files.push_back({p.target, p.count});
    }
    for (const Group& group : groups) {
      for (const fs::path& path : group.Current()) {
        bool restored = false;
        for (const FileRecord* file : group.records) {
          restored = restored || (file->before.present() && file->path == path);
        }
        if (restored) continue;
        if (::unlink(path.c_str()) != 0) {
          const int error = errno;
          throw Error(
              Fill(Tx("No se puede borrar '%s': %s"), {path.string(), SystemErrorText(error)}),
              AdviceForSystemError(error));
        }
        folders.insert(path.parent_path());
        result.files.push_back({path, Count{}});
      }
    }
    for (const fs::path& folder : folders) {
      if (const std::string fault = files::SyncFolder(folder); !fault.empty()) {
        throw Error(
            Fill(Tx("No se puede sincronizar la carpeta '%s': %s"), {folder.string(), fault}));
      }
    }
  } catch (...) {
    RemoveTemporaries(pending);
    record.End(false);
    throw;
  }
  record.End(true);
  return result;
}

}  // namespace tto::history
