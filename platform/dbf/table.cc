// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/table.cc
//
// The dBase engine behind table.h: opening, re-creating and closing a
// table, the current record and the pending record of an append or edit
// (field access and Locate are table_fields.cc's; the state both share,
// table_impl.h's). The bytes of the header
// and of field values are format.cc's, the records' file work
// record_file.cc's, locks and the replacement of a table replace.cc's, the
// index of Locate locate_index.cc's.
//
// A table is never held whole: records are read through a bounded cache of
// blocks, so that a pass over a table of any size takes the same memory.
// A re-created table is written into a temporary file of its own, which
// replaces the table only when it is complete and synced (at Close); until
// then the old table stays as it was, and a failed write leaves it so.
#include "platform/dbf/table.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <utility>

#include "core/errors.h"
#include "core/orve_path.h"
#include "core/texts.h"
#include "platform/dbf/format.h"
#include "platform/dbf/table_impl.h"

namespace tto::dbf {

namespace fs = std::filesystem;

namespace {

void CheckWorkFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw EngineError(Fill(Tx("La carpeta de trabajo «%s» no existe"), {folder.string()}),
                      Advice::kNameWorkFolder);
  }
}


}  // namespace

// Reads and checks the header and the field descriptors, and sets up the
// records' cache. Nothing of the records is read yet.
void Table::Impl::Load() {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) FailSystem(Tx("no se puede leer la tabla: %s"), errno);
  const auto file_size = static_cast<std::size_t>(st.st_size);
  if (file_size < 32) {
    Fail(Fill(Tx("el archivo (%s bytes) es demasiado corto para una cabecera dBase"),
              {std::to_string(file_size)}));
  }
  char first[32];
  if (!PreadAll(fd.get(), first, sizeof first, 0)) {
    FailSystem(Tx("no se puede leer la cabecera: %s"), errno);
  }
  const std::size_t header_length = ReadLe16(first + 8);
  std::string head(std::max<std::size_t>(std::min(header_length, file_size), 32), '\0');
  if (!PreadAll(fd.get(), head.data(), head.size(), 0)) {
    FailSystem(Tx("no se puede leer la cabecera: %s"), errno);
  }
  head.resize(std::max<std::size_t>(head.size(), 69), '\0');  // room for the level-7 prefix
  layout = ParseHeader(head.data(), file_size, *this);
  file = RecordFile(fd.get(), layout.header_length, layout.record_length, layout.count);
}

void Table::Impl::Close() {
  if (closed) return;
  closed = true;
  // Whatever happens below, the temporary file (after a commit there is
  // none), the descriptor and the cache go.
  struct Release {
    Impl& t;
    ~Release() {
      t.replacement.Abandon();
      t.fd.Reset();
      t.indexes.clear();
      t.file = RecordFile();
    }
  } release{*this};
  if (broken) return;
  Settle();
  Flush();
  if (replacing) {
    const EngineFault fault = replacement.Commit();
    if (!fault.empty()) Fail(fault);
  }
}

// --- Table ------------------------------------------------------------------

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&& other) noexcept {
  if (this != &other) {
    if (impl_) {
      try {
        impl_->Close();
      } catch (const std::exception&) {
        // A move must not throw; the explicit Close reports write failures.
      }
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Table::~Table() {
  if (!impl_) return;
  try {
    // An error that unwinds past the table interrupts the record being
    // written: it is dropped, and the table keeps only what was posted.
    if (std::uncaught_exceptions() > 0) impl_->pending = Impl::Pending::kNone;
    impl_->Close();
  } catch (const std::exception&) {
    // A destructor must not throw; an explicit Close reports the failure.
  }
}

Table Table::Recreate(const fs::path& folder, std::string_view name,
                      std::span<const FieldDef> fields) {
  CheckWorkFolder(folder);
  auto impl = std::make_unique<Impl>();
  impl->name = std::string(name);
  const std::string base = tto::AsciiUpper(name);
  impl->path = folder / (base + ".DBF");

  // The layout first, so that a bad field list leaves the old table alone.
  impl->layout = NewLayout(fields, *impl);
  const EngineFault fault = impl->replacement.Begin(folder, base);
  if (!fault.empty()) impl->Fail(fault);
  impl->replacing = true;
  const int fd = impl->replacement.temporary_fd();
  std::string header = HeaderBytes(impl->layout);
  header += kEofMarker;
  if (!PwriteAll(fd, header.data(), header.size(), 0)) {
    // The temporary goes with impl.
    impl->FailSystem(Tx("no se puede crear la tabla: %s"), errno);
  }
  impl->file = RecordFile(fd, impl->layout.header_length, impl->layout.record_length, 0);
  impl->live_count = 0;
  impl->current = -1;
  impl->eof = true;
  return Table(std::move(impl));
}

Table Table::Open(const fs::path& folder, std::string_view name, const OpenOptions& options) {
  CheckWorkFolder(folder);
  auto impl = std::make_unique<Impl>();
  impl->name = std::string(name);
  impl->component = options.component;
  const std::string file_name = tto::AsciiUpper(name) + ".DBF";
  const std::vector<fs::path> found = FindIgnoringCase(folder, file_name);
  impl->path = found.empty() ? folder / file_name : found.front();
  if (found.empty()) impl->Fail(Tx("la tabla no existe"), Advice::kMissingTable);

  impl->read_only = options.mode == OpenMode::kReadOnly;
  int fd = -1;
  if (!impl->read_only) {
    fd = ::open(impl->path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) impl->read_only = true;
  }
  // O_NONBLOCK: a FIFO in the table's place must not hang the open; it has
  // no effect on regular files.
  if (impl->read_only) fd = ::open(impl->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) impl->FailSystem(Tx("no se puede abrir la tabla: %s"), errno);
  impl->fd = Fd(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) impl->FailSystem(Tx("no se puede leer la tabla: %s"), errno);
  if (!S_ISREG(st.st_mode)) impl->Fail(Tx("no es un archivo normal"), Advice::kCheckFile);
  // A reader meets only writers; the lock is raised to a writer's when the
  // table is first written.
  switch (LockWhole(fd, options.mode == OpenMode::kExclusive, F_RDLCK)) {
    case LockResult::kLocked:
      break;
    case LockResult::kHeld:
      impl->Fail(InUseFault());
    case LockResult::kFailed:
      impl->FailSystem(Tx("no se puede reservar la tabla: %s"), errno);
  }
  impl->Load();
  impl->current = impl->NextLive(0);
  impl->eof = impl->current < 0;
  return Table(std::move(impl));
}

void Table::Close() {
  if (impl_) impl_->Close();
}

bool Table::IsOpen() const { return impl_ && !impl_->closed; }

void Table::First() { Checked(impl_).First(); }
void Table::Next() { Checked(impl_).Next(); }
bool Table::Eof() const { return Checked(impl_).eof; }
int Table::RecordCount() const { return static_cast<int>(Checked(impl_).LiveCount()); }

void Table::Append() {
  Impl& t = Checked(impl_);
  t.CheckWritable();
  t.Settle();
  t.buffer.assign(t.layout.record_length, ' ');
  t.buffer_written = false;
  t.pending = Impl::Pending::kAppend;
}

void Table::Edit() {
  Impl& t = Checked(impl_);
  t.CheckWritable();
  if (t.pending == Impl::Pending::kEdit) return;
  t.Settle();
  if (t.current < 0) t.FailUse(Tx("no hay ningún registro actual que editar"));
  t.buffer.assign(t.RecordAt(static_cast<std::uint32_t>(t.current)), t.layout.record_length);
  t.buffer_written = false;
  t.pending = Impl::Pending::kEdit;
}

void Table::Post() { Checked(impl_).Post(); }

fs::path DefaultWorkFolder() {
  if (const char* over = std::getenv("TRANSTEMPEXORVE_WORK_FOLDER"); over != nullptr && *over) {
    return over;
  }
  fs::path prefix;
  if (const char* wine = std::getenv("WINEPREFIX"); wine != nullptr && *wine) {
    prefix = wine;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw != nullptr ? pw->pw_dir : "";
    }
    prefix = fs::path(home) / ".wine";
  }
  fs::path drive_c = prefix / "drive_c";
  // Wine's drive is case-insensitive: C:\ZWORK may be stored as "zwork".
  std::vector<fs::path> found = FindIgnoringCase(drive_c, "ZWORK");
  return found.empty() ? drive_c / "ZWORK" : found.front();
}

}  // namespace tto::dbf
