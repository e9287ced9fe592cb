// SPDX-License-Identifier: GPL-3.0-or-later
// File: runs/history_files.h
//
// The file work of the history: keeping a file by a hard link or a synced
// copy, writing a small file atomically, and counting a file's records
// cheaply (a table's header, the lesson lines of ORVE_HORARIO.TXT). Faults
// come back as text ("" is success), for the caller's error.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "runs/history.h"

namespace tto::history::files {

// A file descriptor that closes itself.
class OwnFd {
 public:
  explicit OwnFd(int fd = -1) : fd_(fd) {}
  OwnFd(OwnFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnFd& operator=(OwnFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  OwnFd(const OwnFd&) = delete;
  OwnFd& operator=(const OwnFd&) = delete;
  ~OwnFd() { Close(); }
  int get() const { return fd_; }
  // Closes now; false when the close reports a failure.
  bool Close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The bytes of a regular file of at most `limit` bytes; nothing when it
// cannot be read or is longer.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::size_t limit);

// Creates the file `path` (which must not exist) with `data`, synced.
std::string WriteAndSync(const std::filesystem::path& path, const std::string& data);

// Writes `data` to a temporary file beside `path`, syncs it, renames it
// over `path` and syncs the folder.
std::string WriteFileAtomically(const std::filesystem::path& path, const std::string& data);

std::string SyncFolder(const std::filesystem::path& folder);

// Makes `to` (which must not exist) hold the file `from`: a hard link, or a
// synced copy where no link can be made (another file system).
std::string KeepFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies everything from `source` into `target` (both open, `target`
// empty) and syncs `target`.
std::string CopyAndSync(int source, int target);

// The records of the file at `path`: a dBase table's record count from its
// header, the lesson lines of ORVE_HORARIO.TXT; other files are present
// without a count.
Count CountRecords(const std::filesystem::path& path);

// True for ORVE_HORARIO.TXT in any letter case.
bool IsTimetableFile(const std::filesystem::path& path);
// True for NAME.DBF in any letter case.
bool IsTable(const std::filesystem::path& path);

}  // namespace tto::history::files
