// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/replace.cc
//
// Whole-file locks and the replacement of a table: see replace.h.
#include "platform/dbf/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/orve_path.h"
#include "core/texts.h"

namespace tto::dbf {

namespace fs = std::filesystem;

namespace {


int Flock(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// A range lock over every byte of the file, past its end included.
struct flock WholeRange(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  return range;
}

LockResult SetRange(int fd, short type) {
  struct flock range = WholeRange(type);
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return LockResult::kLocked;
  return errno == EAGAIN || errno == EACCES ? LockResult::kHeld : LockResult::kFailed;
}

// For a file this run may only read: whether another process holds a lock
// that a writer would meet, and a read lock of our own so that others see
// the table in use.
LockResult ProbeAndLockForRead(int fd) {
  if (Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? LockResult::kHeld : LockResult::kFailed;
  }
  struct flock probe = WholeRange(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return LockResult::kFailed;
  if (probe.l_type != F_UNLCK) return LockResult::kHeld;
  return SetRange(fd, F_RDLCK);
}

}  // namespace

EngineFault InUseFault() {
  return {Tx("la tabla está en uso por otro programa"), Advice::kCloseProgram};
}

namespace {

// `what` names the system's error text with "%s".
EngineFault Fault(const char* what, int error) {
  return {Fill(what, {SystemReason(error)}), AdviceForSystemError(error)};
}

// Removes the temporary files of `file_name` that runs ended without
// removing (a process killed while it wrote the table): those that no run
// holds locked and that nobody has written for a minute. A live run locks
// its temporary file as soon as it has created it.
void RemoveStaleTemporaries(const fs::path& folder, const std::string& file_name) {
  const std::string prefix = "." + file_name + ".";
  constexpr std::size_t kSuffix = 6;  // mkstemp's
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() != prefix.size() + kSuffix || name.compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      Fd fd(::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
      struct stat st {};
      if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (std::time(nullptr) - st.st_mtime < 60) continue;
      if (SetRange(fd.get(), F_WRLCK) == LockResult::kLocked) ::unlink(entry.path().c_str());
    }
  } catch (const fs::filesystem_error&) {
    // Left for the next run: the new table does not depend on it.
  }
}

}  // namespace

LockResult LockWhole(int fd, bool exclusive_flock, short range) {
  if (Flock(fd, (exclusive_flock ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? LockResult::kHeld : LockResult::kFailed;
  }
  const LockResult result = SetRange(fd, range);
  if (result != LockResult::kLocked) {
    const int error = errno;
    Flock(fd, LOCK_UN);
    errno = error;
  }
  return result;
}

LockResult UpgradeToWrite(int fd) { return SetRange(fd, F_WRLCK); }

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    folder_ = std::exchange(other.folder_, {});
    target_ = std::exchange(other.target_, {});
    temporary_ = std::exchange(other.temporary_, {});
    temporary_fd_ = std::move(other.temporary_fd_);
    old_paths_ = std::exchange(other.old_paths_, {});
    old_locks_ = std::exchange(other.old_locks_, {});
  }
  return *this;
}

EngineFault Replacement::Begin(const fs::path& folder, const std::string& base) {
  folder_ = folder;
  target_ = folder / (base + ".DBF");
  for (const char* extension : {".DBF", ".MDX"}) {
    for (const fs::path& old : FindIgnoringCase(folder, base + extension)) {
      // O_NONBLOCK: a FIFO in the table's place must not hang the open.
      int fd = ::open(old.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      const bool writable = fd >= 0;
      if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == EISDIR)) {
        fd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      }
      if (fd < 0) {
        if (errno == ENOENT) continue;  // gone since the folder was listed
        return Fault(Tx("no se puede reservar la tabla: %s"), errno);
      }
      Fd held(fd);
      struct stat opened {};
      if (::fstat(fd, &opened) != 0) return Fault(Tx("no se puede reservar la tabla: %s"), errno);
      const LockResult result = writable ? LockWhole(fd, true, F_WRLCK) : ProbeAndLockForRead(fd);
      if (result == LockResult::kHeld) return InUseFault();
      // Only a table's own file must be locked; anything else in its place
      // (a FIFO, a folder) is simply replaced.
      if (result == LockResult::kFailed && S_ISREG(opened.st_mode)) {
        return Fault(Tx("no se puede reservar la tabla: %s"), errno);
      }
      // Another run may have replaced the file between the listing and the
      // lock; then the table is in use.
      struct stat now {};
      if (::lstat(old.c_str(), &now) != 0 || now.st_ino != opened.st_ino ||
          now.st_dev != opened.st_dev) {
        return InUseFault();
      }
      old_paths_.push_back(old);
      old_locks_.push_back(std::move(held));
    }
  }
  RemoveStaleTemporaries(folder, target_.filename().string());
  return CreateTemporary();
}

EngineFault Replacement::CreateTemporary() {
  std::string pattern = (folder_ / ("." + target_.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Fault(Tx("no se puede crear la tabla: %s"), errno);
  temporary_ = pattern;
  temporary_fd_ = Fd(fd);
  SetRange(fd, F_WRLCK);  // a live run's: see RemoveStaleTemporaries
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0644 & ~mask);  // as a table created in place would be
  return {};
}

EngineFault Replacement::BeginCopy(const fs::path& path, int source) {
  folder_ = path.parent_path();
  target_ = path;
  if (EngineFault fault = CreateTemporary(); !fault.empty()) return fault;
  std::string buffer(1 << 20, '\0');
  for (off_t offset = 0;;) {
    ssize_t n;
    do {
      n = Io().pread(source, buffer.data(), buffer.size(), offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int error = errno;
      Abandon();
      return Fault(Tx("no se puede leer la tabla: %s"), error);
    }
    if (n == 0) return {};
    if (!PwriteAll(temporary_fd_.get(), buffer.data(), static_cast<std::size_t>(n), offset)) {
      const int error = errno;
      Abandon();
      return Fault(Tx("no se puede escribir la tabla: %s"), error);
    }
    offset += n;
  }
}

EngineFault Replacement::Commit() {
  if (Io().fsync(temporary_fd_.get()) != 0) {
    const int error = errno;
    Abandon();
    return Fault(Tx("no se puede escribir la tabla: %s"), error);
  }
  if (Io().rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    Abandon();
    return Fault(Tx("no se puede sustituir la tabla: %s"), error);
  }
  temporary_.clear();
  temporary_fd_.Reset();
  for (const fs::path& old : old_paths_) {
    if (old.filename() != target_.filename()) ::unlink(old.c_str());
  }
  old_paths_.clear();
  old_locks_.clear();
  // The rename reaches the disk with the folder.
  Fd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || Io().fsync(folder.get()) != 0) {
    return Fault(
        Tx("la tabla se sustituyó, pero la carpeta de trabajo no se puede asegurar en el "
           "disco: %s"),
        errno);
  }
  return {};
}

void Replacement::Abandon() noexcept {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  temporary_fd_.Reset();
  old_paths_.clear();
  old_locks_.clear();
}

}  // namespace tto::dbf
