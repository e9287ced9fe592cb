// SPDX-License-Identifier: GPL-3.0-or-later
// File: runs/history.cc
//
// The history's entries and the keeping of a run's files: see history.h.
#include "runs/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "core/orve_path.h"
#include "core/text_file.h"
#include "core/texts.h"
#include "runs/history_files.h"
#include "runs/runs.h"

namespace tto::history {

namespace fs = std::filesystem;

namespace {

constexpr char kFormatLine[] = "transtempexorve history 1";
constexpr char kNewSuffix[] = ".nuevo";
// An entry file longer than this is not ours.
constexpr std::size_t kEntryLimit = 1 << 20;
constexpr char kTimetableFile[] = "ORVE_HORARIO.TXT";

// --- the entry file ----------------------------------------------------------

// Paths are bytes: the characters that end a field or a line are escaped.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\t':
        out += "%09";
        break;
      case '\n':
        out += "%0A";
        break;
      case '\r':
        out += "%0D";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int value = 0;
      const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (ec == std::errc() && end == text.data() + i + 3) {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string CountText(const Count& count) {
  switch (count.kind) {
    case Count::Kind::kAbsent:
      return "-";
    case Count::Kind::kPresent:
      return "*";
    case Count::Kind::kCounted:
      return std::to_string(count.count);
  }
  return "-";
}

std::optional<Count> ParseCount(const std::string& text) {
  if (text == "-") return Count{};
  if (text == "*") return Count{Count::Kind::kPresent, 0};
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return Count{Count::Kind::kCounted, value};
}

constexpr const char* kKindWords[] = {"export", "import", "restore"};
constexpr const char* kStateWords[] = {"running", "ended", "failed", "interrupted"};

// The work folder of an entry's folder (WORK/.transtempexorve.history/N).
fs::path WorkFolderOf(const Entry& entry) { return entry.folder.parent_path().parent_path(); }

// A file of the work folder is named by its name alone, so that a work folder
// copied or moved elsewhere restores into itself; other files by their path.
std::string StoredPath(const fs::path& path, const fs::path& work_folder) {
  return path.parent_path() == work_folder ? path.filename().string() : path.string();
}

std::string Serialise(const Entry& entry) {
  std::ostringstream out;
  out << kFormatLine << '\n';
  out << "number\t" << entry.number << '\n';
  out << "run\t" << kKindWords[static_cast<int>(entry.kind)] << '\n';
  out << "time\t" << entry.time << '\n';
  out << "orve\t" << Escape(entry.orve_folder) << '\n';
  out << "restores\t" << entry.restores << '\n';
  out << "state\t" << kStateWords[static_cast<int>(entry.state)] << '\n';
  for (const FileRecord& file : entry.files) {
    // The file's identity in fixed width, so that an entry's size does not
    // depend on where the file system put the file.
    char identity[40];
    std::snprintf(identity, sizeof identity, "%016llx:%016llx",
                  static_cast<unsigned long long>(file.dev),
                  static_cast<unsigned long long>(file.ino));
    out << "file\t" << CountText(file.before) << '\t' << CountText(file.after) << '\t' << identity
        << '\t' << Escape(StoredPath(file.path, WorkFolderOf(entry))) << '\n';
  }
  return out.str();
}

template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

template <typename T>
bool ParseHex(const std::string& text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

template <std::size_t N>
bool WordIndex(const char* const (&words)[N], const std::string& word, int& index) {
  for (std::size_t i = 0; i < N; ++i) {
    if (word == words[i]) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

// The entry in `text`, or nothing when it is not an entry of ours.
std::optional<Entry> Parse(const std::string& text, const fs::path& work_folder) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kFormatLine) return std::nullopt;
  Entry entry;
  bool has_number = false, has_kind = false, has_state = false;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = SplitTabs(line);
    int index = 0;
    if (f[0] == "number" && f.size() == 2 && ParseNumber(f[1], entry.number)) {
      has_number = true;
    } else if (f[0] == "run" && f.size() == 2 && WordIndex(kKindWords, f[1], index)) {
      entry.kind = static_cast<RunKind>(index);
      has_kind = true;
    } else if (f[0] == "time" && f.size() == 2) {
      entry.time = f[1];
    } else if (f[0] == "orve" && f.size() == 2) {
      entry.orve_folder = Unescape(f[1]);
    } else if (f[0] == "restores" && f.size() == 2 && ParseNumber(f[1], entry.restores)) {
    } else if (f[0] == "state" && f.size() == 2 && WordIndex(kStateWords, f[1], index)) {
      entry.state = static_cast<State>(index);
      has_state = true;
    } else if (f[0] == "file" && f.size() == 5) {
      FileRecord file;
      const auto before = ParseCount(f[1]), after = ParseCount(f[2]);
      const std::size_t colon = f[3].find(':');
      if (!before || !after || colon == std::string::npos ||
          !ParseHex(f[3].substr(0, colon), file.dev) ||
          !ParseHex(f[3].substr(colon + 1), file.ino) || f[4].empty()) {
        return std::nullopt;
      }
      file.before = *before;
      file.after = *after;
      file.path = Unescape(f[4]);
      if (file.path.is_relative()) file.path = work_folder / file.path;
      entry.files.push_back(std::move(file));
    } else {
      return std::nullopt;
    }
  }
  if (!has_number || !has_kind || !has_state) return std::nullopt;
  return entry;
}

// A folder name that is a run's number ("17"), or "N.nuevo" when `fresh`.
std::optional<int> NumberOfName(const std::string& name, bool* fresh = nullptr) {
  std::string digits = name;
  if (fresh != nullptr) *fresh = false;
  if (digits.ends_with(kNewSuffix)) {
    digits.resize(digits.size() - std::string_view(kNewSuffix).size());
    if (fresh == nullptr) return std::nullopt;
    *fresh = true;
  }
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
  int number = 0;
  if (!ParseNumber(digits, number)) return std::nullopt;
  return number;
}

[[noreturn]] void FailHistory(const fs::path& folder, const std::string& why) {
  throw Error(Fill(Tx("No se puede usar el historial de la carpeta de trabajo '%s': %s. Compruebe "
                      "esa carpeta, o ponga TRANSTEMPEXORVE_HISTORY=0 para trabajar sin historial"),
                   {folder.string(), why}),
              Advice::kCheckFile);
}

[[noreturn]] void FailKeeping(const fs::path& folder, const std::string& why) {
  const int error = errno;  // of the call that failed
  throw Error(Fill(Tx("No se puede guardar en el historial lo que este proceso sustituye ('%s': "
                      "%s). No se ha cambiado nada. Libere espacio o dé permiso de escritura en "
                      "esa carpeta, o ponga TRANSTEMPEXORVE_HISTORY=0 para trabajar sin historial"),
                   {folder.string(), why}),
              AdviceForSystemError(error));
}

// The entries of the history folder `folder` with their folders, and the
// numbers of the folders left by runs killed while they kept their files.
struct Listing {
  std::vector<Entry> entries;  // newest first
  std::vector<int> fresh;
  int highest = 0;
};

Listing List(const fs::path& folder) {
  Listing listing;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) FailHistory(folder, SystemErrorText(ec.value()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool fresh = false;
    const std::optional<int> number = NumberOfName(name, &fresh);
    if (!number) continue;
    listing.highest = std::max(listing.highest, *number);
    if (fresh) {
      listing.fresh.push_back(*number);
      continue;
    }
    const std::optional<std::string> text =
        files::ReadWholeFile(it->path() / kEntryFileName, kEntryLimit);
    if (!text) continue;
    std::optional<Entry> entry = Parse(*text, folder.parent_path());
    if (!entry || entry->number != *number) continue;
    entry->folder = it->path();
    listing.entries.push_back(std::move(*entry));
  }
  if (ec) FailHistory(folder, SystemErrorText(ec.value()));
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const Entry& a, const Entry& b) { return a.number > b.number; });
  return listing;
}

// Writes the entry file of `entry` atomically: a temporary file, synced and
// renamed, then the folder synced. Returns "" or the fault.
std::string WriteEntry(const Entry& entry, const fs::path& folder) {
  return files::WriteFileAtomically(folder / kEntryFileName, Serialise(entry));
}

// After the run: which files were replaced, and their counts now. A file
// whose live path still names the inode the run found was not replaced; its
// copy leaves the entry.
void Settle(Entry& entry, State state) {
  std::vector<FileRecord> changed;
  for (FileRecord& file : entry.files) {
    struct stat now {};
    const bool exists = ::lstat(file.path.c_str(), &now) == 0;
    const bool same =
        exists && file.before.present() && now.st_dev == file.dev && now.st_ino == file.ino;
    if (same || (!exists && !file.before.present())) {
      if (file.before.present()) ::unlink((entry.folder / file.kept_name()).c_str());
      continue;
    }
    file.after = exists ? files::CountRecords(file.path) : Count{};
    changed.push_back(std::move(file));
  }
  entry.files = std::move(changed);
  entry.state = state;
}

// Removes an entry's folder. Renamed first to "N.nuevo", so that what a
// failed removal leaves is removed by the next run.
void RemoveEntry(const fs::path& folder) {
  const fs::path fresh = folder.string() + kNewSuffix;
  std::error_code ec;
  if (::rename(folder.c_str(), fresh.c_str()) == 0) fs::remove_all(fresh, ec);
}

// Removes the folders of runs killed while they kept their files, and
// settles the entries of runs killed while they worked. Under the run lock
// no other run is at work.
void Tidy(const fs::path& folder, Listing& listing) {
  for (const int number : listing.fresh) {
    std::error_code ec;
    fs::remove_all(folder / (std::to_string(number) + kNewSuffix), ec);
  }
  listing.fresh.clear();
  for (Entry& entry : listing.entries) {
    if (entry.state != State::kRunning) continue;
    Settle(entry, State::kInterrupted);
    if (entry.files.empty()) {
      RemoveEntry(entry.folder);
    } else {
      WriteEntry(entry, entry.folder);
    }
  }
}

// Keeps the history's newest `size` entries.
void Prune(const fs::path& folder, int size) {
  const Listing listing = List(folder);
  for (std::size_t i = static_cast<std::size_t>(size); i < listing.entries.size(); ++i) {
    RemoveEntry(listing.entries[i].folder);
  }
}

std::string TimeText(const std::tm& now) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  return text;
}

// The history folder of `work_folder`, made when missing.
fs::path OpenFolder(const fs::path& work_folder) {
  const fs::path folder = FolderOf(work_folder);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) FailHistory(folder, SystemErrorText(errno));
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      FailKeeping(folder, SystemErrorText(errno));
    }
    if (::stat(folder.c_str(), &st) != 0) FailHistory(folder, SystemErrorText(errno));
  }
  if (!S_ISDIR(st.st_mode)) FailHistory(folder, Tx("no es una carpeta"));
  return folder;
}

}  // namespace

int Size() {
  const char* text = std::getenv("TRANSTEMPEXORVE_HISTORY");
  int size = 0;
  if (text == nullptr || !ParseNumber(std::string(text), size) || size < 0) return kDefaultSize;
  return size;
}

fs::path FolderOf(const fs::path& work_folder) { return AbsoluteFolder(work_folder) / kFolderName; }

fs::path AbsoluteFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  return absolute;
}

std::vector<Entry> ReadEntries(const fs::path& work_folder) {
  const fs::path folder = FolderOf(work_folder);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    FailHistory(folder, SystemErrorText(errno));
  }
  if (!S_ISDIR(st.st_mode)) FailHistory(folder, Tx("no es una carpeta"));
  return List(folder).entries;
}

RunRecord RunRecord::Keep(const fs::path& work_folder, RunKind kind, std::string orve_folder,
                          int restores, const std::vector<fs::path>& targets, const std::tm& now) {
  RunRecord record;
  if (Size() == 0) return record;
  struct stat st {};
  if (::stat(work_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return record;
  const fs::path folder = OpenFolder(work_folder);
  Listing listing = List(folder);
  Tidy(folder, listing);

  Entry entry;
  entry.number = listing.highest + 1;
  entry.kind = kind;
  entry.time = TimeText(now);
  entry.orve_folder = std::move(orve_folder);
  entry.restores = restores;
  entry.state = State::kRunning;
  entry.folder = folder / std::to_string(entry.number);
  bool anything = false;
  for (const fs::path& target : targets) {
    FileRecord file;
    // Absolute, so that a restore from any folder finds the file.
    file.path = fs::absolute(target).lexically_normal();
    file.after.kind = Count::Kind::kPresent;  // not known yet
    struct stat found {};
    if (::lstat(target.c_str(), &found) == 0 && S_ISREG(found.st_mode)) {
      file.dev = found.st_dev;
      file.ino = found.st_ino;
      file.before = files::CountRecords(target);
      anything = true;
    }
    entry.files.push_back(std::move(file));
  }
  record.work_folder_ = work_folder;
  if (!anything) {
    // Nothing to keep, so nothing to lose: the entry is written after the
    // run, if the run made files, and a disk that cannot take it does not
    // stop the run.
    record.entry_ = std::move(entry);
    return record;
  }
  const fs::path fresh = folder / (std::to_string(entry.number) + kNewSuffix);
  if (::mkdir(fresh.c_str(), 0777) != 0) FailKeeping(fresh, SystemErrorText(errno));
  try {
    for (const FileRecord& file : entry.files) {
      if (!file.before.present()) continue;
      if (const std::string fault = files::KeepFile(file.path, fresh / file.kept_name());
          !fault.empty()) {
        FailKeeping(fresh, fault);
      }
    }
    // The fresh folder becomes an entry only by its rename, so its entry
    // file needs no temporary file of its own; one sync of the folder
    // covers the entry and the links.
    std::string fault = files::WriteAndSync(fresh / kEntryFileName, Serialise(entry));
    if (fault.empty()) fault = files::SyncFolder(fresh);
    if (!fault.empty()) FailKeeping(fresh, fault);
    if (::rename(fresh.c_str(), entry.folder.c_str()) != 0) {
      FailKeeping(entry.folder, SystemErrorText(errno));
    }
    fault = files::SyncFolder(folder);
    if (!fault.empty()) FailKeeping(folder, fault);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(fresh, ec);
    throw;
  }
  record.entry_ = std::move(entry);
  record.on_disk_ = true;
  return record;
}

void RunRecord::End(bool ended_well) noexcept {
  if (!entry_) return;
  try {
    Settle(*entry_, ended_well ? State::kEnded : State::kFailed);
    if (entry_->files.empty()) {
      // The run changed nothing: nothing to undo, and no room taken from
      // the runs that did.
      RemoveEntry(entry_->folder);
    } else if (on_disk_ || ::mkdir(entry_->folder.c_str(), 0777) == 0) {
      const bool written = WriteEntry(*entry_, entry_->folder).empty();
      if (!written && !on_disk_) ::rmdir(entry_->folder.c_str());
      if (written && ended_well) Prune(FolderOf(work_folder_), Size());
    }
  } catch (...) {
    // The entry stays as it was kept; the next run settles it.
  }
  entry_.reset();
}

std::vector<fs::path> ExportTargets(const fs::path& work_folder) {
  std::vector<fs::path> targets;
  for (const std::string_view table : kExportTables) {
    const std::string base(table);
    bool has_own_name = false;
    for (const char* extension : {".DBF", ".MDX"}) {
      for (const fs::path& path : FindIgnoringCase(work_folder, base + extension)) {
        has_own_name = has_own_name || path.filename() == base + ".DBF";
        targets.push_back(path);
      }
    }
    // The name the run creates the table under.
    if (!has_own_name) targets.push_back(work_folder / (base + ".DBF"));
  }
  return targets;
}

std::vector<fs::path> ImportTargets(const std::string& transfer_folder) {
  return {fs::path(ResolveOrvePath(transfer_folder, kTimetableFile))};
}

RunRecord KeepForRun(const RunContext& run, RunKind kind) {
  std::string orve = run.transfer_folder;
  if (orve.size() > 1 && orve.back() == '/') orve.pop_back();
  return RunRecord::Keep(run.work_folder, kind, orve, 0,
                         kind == RunKind::kExport ? ExportTargets(run.work_folder)
                                                  : ImportTargets(run.transfer_folder),
                         // Not the run's clock: the runs read theirs a fixed
                         // number of times, for the files they write.
                         LocalNow());
}

std::string NoSuchRun(const fs::path& work_folder, int number) {
  return Fill(Tx("No hay ningún proceso %s en el historial de '%s' (transtempexorve-cli history "
                 "los muestra)"),
              {std::to_string(number), work_folder.string()});
}

const char* KindText(RunKind kind) {
  switch (kind) {
    case RunKind::kExport:
      return Tx("exportación");
    case RunKind::kImport:
      return Tx("importación");
    case RunKind::kRestore:
      return Tx("restauración");
  }
  return "";
}

const char* StateText(State state) {
  switch (state) {
    case State::kRunning:
      return Tx("en curso");
    case State::kEnded:
      return Tx("terminada");
    case State::kFailed:
      return Tx("terminada por un error");
    case State::kInterrupted:
      return Tx("interrumpida");
  }
  return "";
}

}  // namespace tto::history
