// SPDX-License-Identifier: GPL-3.0-or-later
// File: runs/history_files.cc
#include "runs/history_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/text_file.h"

namespace tto::history::files {

namespace fs = std::filesystem;

namespace {

// Buffer size, 1 MiB, for reading the timetable file and for copying a kept file in CopyAndSync.
constexpr std::size_t kChunk = 1 << 20;

// Keeps writing until every byte is out, since write may take only part of the buffer. EINTR is
// retried. On failure it returns false with errno set; a write that takes nothing is given ENOSPC
// so the caller's SystemErrorText(errno) still has a cause.
bool WriteAllBytes(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Folds only ASCII A to Z, so "orve_horario.txt" equals "ORVE_HORARIO.TXT" while other bytes, such
// as accented letters, must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A table's record count, bytes 4 to 7 of its header.
Count TableRecords(int fd) {
  unsigned char header[8];
  ssize_t n;
  do {
    n = ::pread(fd, header, sizeof header, 0);
  } while (n < 0 && errno == EINTR);
  // A file shorter than 8 bytes, or a failed read, gives a file that is present without a count
  // rather than a wrong number.
  if (n != static_cast<ssize_t>(sizeof header)) return {Count::Kind::kPresent, 0};
  // Little-endian. Bytes 10 27 00 00 give 0x2710, which is 10000. header[7] is widened before the
  // shift so that a high byte of 0x80 or more cannot overflow int.
  const std::int64_t count =
      header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::int64_t>(header[7]) << 24;
  return {Count::Kind::kCounted, count};
}

// The lesson count of the trailer that ends a timetable file we wrote:
// "9", the file's name in 50 columns, the header code in 8, the date and
// time in 12, then the count. Nothing when the file does not end so.
std::optional<std::int64_t> TrailerCount(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  constexpr off_t kTail = 256;
  // Only the last 256 bytes are read. A smaller file is read from its start.
  const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
  std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
  if (::pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) {
    return std::nullopt;
  }
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  const std::size_t start = tail.rfind('\n');
  // With no line end left in the tail, there is no last line that follows another, and the caller
  // counts the lines instead.
  if (start == std::string::npos) return std::nullopt;
  const std::string_view line = std::string_view(tail).substr(start + 1);
  constexpr std::size_t kCountAt = 1 + 50 + 8 + 12;
  // kCountAt is 71, so the count starts in column 71. It must have 1 to 18 digits, which keeps
  // count * 10 within int64.
  if (line.size() <= kCountAt || line.size() > kCountAt + 18 || line[0] != '9') return std::nullopt;
  std::int64_t count = 0;
  // A 71-column prefix followed by "1234" gives 1234. Any non-digit, even a trailing space, gives
  // nothing.
  for (const char c : line.substr(kCountAt)) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  return count;
}

// The lessons of ORVE_HORARIO.TXT: its trailer's count, else the lines that
// hold a lesson (those beginning with "1"; the header begins with "0", the
// trailer with "9"). The trailer spares reading a large file twice a run.
Count LessonLines(int fd) {
  if (const std::optional<std::int64_t> count = TrailerCount(fd)) {
    return {Count::Kind::kCounted, *count};
  }
  // TrailerCount uses pread, which leaves the file offset at 0, so this loop reads from the start.
  std::string buffer(kChunk, '\0');
  std::int64_t lessons = 0;
  // Carried across chunks, so a line cut at a chunk boundary is tested only at its real start.
  bool at_line_start = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A read error gives no count rather than a partial one.
    if (n < 0) return {Count::Kind::kPresent, 0};
    if (n == 0) break;
    const char* p = buffer.data();
    const char* const end = p + n;
    while (p < end) {
      if (at_line_start && *p == '1') ++lessons;
      const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (newline == nullptr) {
        at_line_start = false;
        break;
      }
      p = static_cast<const char*>(newline) + 1;
      at_line_start = true;
    }
  }
  return {Count::Kind::kCounted, lessons};
}

}  // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path, std::size_t limit) {
  // O_NOFOLLOW refuses a symbolic link. O_NONBLOCK keeps a FIFO from blocking the open, and
  // S_ISREG then rejects it.
  OwnFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > limit) {
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    // Catches a file that grows past `limit` after fstat.
    if (text.size() > limit) return std::nullopt;
  }
}

std::string SyncFolder(const fs::path& folder) {
  OwnFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // fsync on the folder makes the creations, renames and removals in it durable. The result is ""
  // or the error text.
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return SystemErrorText(errno);
  return "";
}

std::string WriteAndSync(const fs::path& path, const std::string& data) {
  // O_EXCL makes an existing `path` an error (EEXIST) instead of overwriting it.
  OwnFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return SystemErrorText(errno);
  // Write, fsync, then close, and each is checked, because close may report a failed write. errno
  // is saved before unlink can change it, and the partial file is removed.
  if (!WriteAllBytes(fd.get(), data.data(), data.size()) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    const int error = errno;
    ::unlink(path.c_str());
    return SystemErrorText(error);
  }
  return "";
}

std::string WriteFileAtomically(const fs::path& path, const std::string& data) {
  // The temporary sits in the same folder, so the rename stays on one file system.
  const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".tmp");
  ::unlink(temporary.c_str());  // what a killed run left
  // WriteAndSync creates with O_EXCL, so the leftover must be gone first or this would fail with
  // EEXIST.
  if (std::string fault = WriteAndSync(temporary, data); !fault.empty()) return fault;
  // rename replaces `path` in one step, so a reader sees the old file or the new one, never a
  // partial one.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return SystemErrorText(error);
  }
  return SyncFolder(path.parent_path());
}

// Copies from each descriptor's current offset until end of file. `target` is synced but left
// open; the caller closes it and checks the close.
std::string CopyAndSync(int source, int target) {
  std::string buffer(kChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemErrorText(errno);
    if (n == 0) break;
    if (!WriteAllBytes(target, buffer.data(), static_cast<std::size_t>(n))) {
      return SystemErrorText(errno);
    }
  }
  if (::fsync(target) != 0) return SystemErrorText(errno);
  return "";
}

std::string KeepFile(const fs::path& from, const fs::path& to) {
  // A hard link shares the data of `from`. Only errors that mean no link can be made fall back to
  // a copy; any other error, such as EEXIST or ENOENT, is returned.
  if (::link(from.c_str(), to.c_str()) == 0) return "";
  const int error = errno;
  if (error != EXDEV && error != EPERM && error != EMLINK && error != ENOTSUP &&
      error != EOPNOTSUPP) {
    return SystemErrorText(error);
  }
  OwnFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (source.get() < 0) return SystemErrorText(errno);
  OwnFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (target.get() < 0) return SystemErrorText(errno);
  std::string fault = CopyAndSync(source.get(), target.get());
  // The close is checked only after a good copy, so the first fault is the one reported.
  if (fault.empty() && !target.Close()) fault = SystemErrorText(errno);
  // A partly written `to` is removed. When the open of `to` fails, nothing was created, so nothing
  // is removed.
  if (!fault.empty()) ::unlink(to.c_str());
  return fault;
}

bool IsTimetableFile(const fs::path& path) {
  // Only the file name is compared, in any folder.
  return EqualsIgnoringCase(path.filename().string(), "ORVE_HORARIO.TXT");
}

// "A.dbf" matches. A name without the dot does not.
bool IsTable(const fs::path& path) { return EqualsIgnoringCase(path.extension().string(), ".DBF"); }

Count CountRecords(const fs::path& path) {
  const bool table = IsTable(path), timetable = IsTimetableFile(path);
  if (!table && !timetable) return {Count::Kind::kPresent, 0};
  OwnFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (fd.get() < 0) return {Count::Kind::kPresent, 0};
  return table ? TableRecords(fd.get()) : LessonLines(fd.get());
}

}  // namespace tto::history::files
