// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/errors.h"
#include "core/text_file.h"
#include "core/texts.h"

namespace tto {
namespace {

// Pause between tries while another run holds the lock; with a five-second wait that is about 250
// tries.
constexpr auto kRetryEvery = std::chrono::milliseconds(20);

// `message` names the folder with "%s".
[[noreturn]] void Fail(const std::filesystem::path& folder, const char* message, Advice advice,
                       const std::string& detail = {}) {
  throw Error(Fill(message, {folder.string(), detail}), advice);
}

// Opens (creating it when missing) the lock file; -1 when the folder lets
// us do neither.
int OpenLockFile(const std::filesystem::path& folder) {
  const std::string path = (folder / kRunLockFileName).string();
  for (;;) {
    // O_NOFOLLOW refuses a symbolic link of that name, and O_NONBLOCK keeps a named pipe of that
    // name from blocking the open; read-write comes first because creating the file needs it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      // Without write permission an existing lock file can still be opened read-only, and flock
      // works on such a descriptor.
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      // ENOENT here means the file is absent and could not be created, so the run goes on
      // unlocked.
      if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ENOENT)) {
        return -1;
      }
    }
    if (fd >= 0) {
      struct stat st {};
      // Anything that fstat does not confirm as a regular file is closed and reported as an error
      // naming the folder.
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      ::close(fd);
      Fail(folder,
           Tx("La carpeta de trabajo «%s» tiene algo que no es un archivo con el nombre %s"),
           Advice::kNameWorkFolder, kRunLockFileName);
    }
    // An interrupted open is retried; any other errno leaves the loop by throwing.
    if (errno == EINTR) continue;
    if (errno == ELOOP) {
      Fail(folder, Tx("La carpeta de trabajo «%s» tiene un enlace con el nombre %s"),
           Advice::kNameWorkFolder, kRunLockFileName);
    }
    const int error = errno;
    Fail(folder, Tx("No se puede reservar la carpeta de trabajo «%s»: %s"),
         AdviceForSystemError(error), SystemErrorText(error));
  }
}

}  // namespace

RunLock::RunLock(const std::filesystem::path& work_folder, std::chrono::milliseconds wait) {
  struct stat st {};
  // A work folder that cannot be examined leaves fd_ at -1, so held() is false and the run goes on
  // unlocked.
  if (::stat(work_folder.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    Fail(work_folder, Tx("La carpeta de trabajo «%s» no es una carpeta"),
         Advice::kNameWorkFolder);
  }
  const int fd = OpenLockFile(work_folder);
  if (fd < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // LOCK_NB makes each try return at once, so the deadline can be checked between tries.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      // A file system without flock: run unlocked, as before locks existed.
      ::close(fd);
      return;
    }
    // The deadline is checked only after a failed try, so a zero wait still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      Fail(work_folder,
           Tx("Otra ejecución de transTempexOrve está usando la carpeta de trabajo «%s»"),
           Advice::kWaitOtherRun);
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
}

RunLock::~RunLock() {
  // Closing the descriptor releases the flock; the lock file stays in the folder.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tto
