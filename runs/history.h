// SPDX-License-Identifier: GPL-3.0-or-later
// File: runs/history.h
//
// The history of a work folder: every run keeps the files it replaces, so
// that a run from the wrong folder can be seen and undone.
//
// The history lives in the folder ".transtempexorve.history" of the work
// folder, one numbered folder per run ("17"), holding the files as the run
// found them and the file "entrada" that describes the run. A run, under its
// run lock and before it replaces anything:
//   1. tidies the history: removes the folders of runs killed while they
//      kept their files ("18.nuevo", nothing replaced yet), and settles the
//      entries of runs killed while they worked (state "running");
//   2. hard-links every file it may replace into "N.nuevo" (a synced copy
//      when the link cannot be made, as across file systems), writes the
//      entry (state "running") and renames the folder to "N", all synced.
//      When this fails the run stops with an error before it replaces
//      anything.
// When the run ends (well or by an error) the files that are still the
// live ones (same inode) were not replaced and leave the entry; the entry
// gets the record counts after the run and its state, atomically. After a
// run that ended well, entries beyond the newest TRANSTEMPEXORVE_HISTORY
// (default 10) are removed. TRANSTEMPEXORVE_HISTORY=0 keeps nothing and
// touches no history.
//
// Only entries of ours are ever read as entries or removed: folders named
// by a number that hold an "entrada" we can read. Anything else in the
// history folder is left alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/run_context.h"

namespace tto::history {

inline constexpr char kFolderName[] = ".transtempexorve.history";
inline constexpr char kEntryFileName[] = "entrada";
inline constexpr int kDefaultSize = 10;

// How many runs the history keeps: TRANSTEMPEXORVE_HISTORY when it is a
// whole number, else 10. 0 turns the history off.
int Size();

// A count of records: the file was absent, present without a count (an
// index file), or present with `count` records (a table's records, the
// lesson lines of ORVE_HORARIO.TXT).
struct Count {
  enum class Kind { kAbsent, kPresent, kCounted };
  Kind kind = Kind::kAbsent;
  std::int64_t count = 0;
  bool present() const { return kind != Kind::kAbsent; }
};

// A file that a run may replace or create.
struct FileRecord {
  std::filesystem::path path;  // where it lives
  Count before, after;
  // The identity of the file the run found, to tell whether it was
  // replaced; 0 when there was none.
  dev_t dev = 0;
  ino_t ino = 0;
  // The name of its copy in the entry's folder (when `before` is present).
  std::string kept_name() const { return path.filename().string(); }
};

enum class RunKind { kExport, kImport, kRestore };
enum class State { kRunning, kEnded, kFailed, kInterrupted };

struct Entry {
  int number = 0;
  RunKind kind = RunKind::kExport;
  std::string time;         // "YYYY-MM-DD hh:mm:ss", local time
  std::string orve_folder;  // of an export or import
  int restores = 0;         // of a restore: the run it undid
  State state = State::kRunning;
  std::vector<FileRecord> files;
  std::filesystem::path folder;  // the entry's folder
};

// The history folder of a work folder, absolute.
std::filesystem::path FolderOf(const std::filesystem::path& work_folder);
// `folder` absolute, without "." or ".." and without a trailing "/", as the
// entries name the files of the work folder.
std::filesystem::path AbsoluteFolder(const std::filesystem::path& folder);

// The entries of the work folder's history, newest first; none when there is
// no history folder. Throws `Error` when the history folder cannot be read.
std::vector<Entry> ReadEntries(const std::filesystem::path& work_folder);

// One run's entry while the run works. Inactive (does nothing) when the
// history is off or the work folder does not exist.
class RunRecord {
 public:
  RunRecord() = default;
  RunRecord(RunRecord&&) = default;
  RunRecord& operator=(RunRecord&&) = default;
  // Keeps the existing files among `targets`; throws `Error` naming the
  // history folder when it cannot, having replaced nothing.
  static RunRecord Keep(const std::filesystem::path& work_folder, RunKind kind,
                        std::string orve_folder, int restores,
                        const std::vector<std::filesystem::path>& targets, const std::tm& now);
  // Settles the entry after the run; never throws (a failure leaves the
  // entry as it was kept, settled by the next run). Prunes the history when
  // the run ended well.
  void End(bool ended_well) noexcept;
  // Runs `work`, then settles the entry, also when an error ends it: what
  // the run replaced before the error can be put back.
  template <typename Work>
  void Run(Work&& work) {
    try {
      work();
    } catch (...) {
      End(false);
      throw;
    }
    End(true);
  }
  bool active() const { return entry_.has_value(); }
  int number() const { return entry_ ? entry_->number : 0; }

 private:
  std::filesystem::path work_folder_;
  std::optional<Entry> entry_;
  bool on_disk_ = false;  // the entry's folder exists (it keeps files)
};

// The files that each run may replace.
std::vector<std::filesystem::path> ExportTargets(const std::filesystem::path& work_folder);
std::vector<std::filesystem::path> ImportTargets(const std::string& transfer_folder);

// The entry of an export or import run, kept under the run lock.
RunRecord KeepForRun(const RunContext& run, RunKind kind);

// What a restore did to one file.
struct Restored {
  std::filesystem::path path;
  Count count;  // records put back; absent when the file was removed
};

struct RestoreResult {
  int number = 0;  // the restore's own entry; 0 with the history off
  std::vector<Restored> files;
};

// Puts back every file that run `number` replaced, and removes the files it
// created, as one run under the run lock; itself recorded. Changes nothing
// and throws `Error` when the entry does not exist, a kept file is gone, a
// table is held by another program, or a file cannot be written.
RestoreResult Restore(const std::filesystem::path& work_folder, int number, const Clock& clock,
                      std::chrono::milliseconds lock_wait);

// The records added, removed and changed in one file of a run, matched by
// the table's code (ORVE_HORARIO.TXT: by the lesson's slot, day, teacher
// and group).
struct FileChanges {
  std::filesystem::path path;
  bool compared = false;  // false: no codes to match, or a side is missing
  std::string why_not;    // when not compared
  std::int64_t added = 0, removed = 0, changed = 0;
  std::vector<std::string> first_added, first_removed, first_changed;  // UTF-8
};

// The changes of each file of run `number`: between the file the run found
// and the one it wrote, which is the copy that the next run replacing it
// kept, else the live file. Throws `Error` when there is no such run.
std::vector<FileChanges> Changes(const std::filesystem::path& work_folder, int number);

// The error text for a run number that the history lacks.
std::string NoSuchRun(const std::filesystem::path& work_folder, int number);

// Spanish words for people.
const char* KindText(RunKind kind);
const char* StateText(State state);

}  // namespace tto::history
