// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/table_impl.h
//
// The state of an open table behind table.h, shared by the engine's two
// files: table.cc (opening, re-creating, closing, moving through records
// and posting them) and table_fields.cc (reading and writing fields,
// Locate). Private to the engine.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/orve_path.h"
#include "core/records.h"
#include "core/texts.h"
#include "platform/dbf/format.h"
#include "platform/dbf/locate_index.h"
#include "platform/dbf/record_file.h"
#include "platform/dbf/replace.h"
#include "platform/dbf/table.h"

namespace tto::dbf {

namespace fs = std::filesystem;

inline std::string ErrnoText(int error) {
  return error == 0 ? Tx("el archivo se acaba antes de lo esperado") : SystemReason(error);
}

struct Table::Impl final : FaultSink {
  // Identity, for messages.
  std::string name;  // as the caller gave it
  fs::path path;
  std::string component;  // design-time component, or empty

  // The file: an opened table's own, and the temporary file that replaces
  // the table at Close once it is re-created or written.
  Fd fd;
  Replacement replacement;
  bool replacing = false;
  bool read_only = false;
  bool closed = false;
  mutable bool broken = false;  // a write failed: nothing more reaches the table

  Layout layout;
  mutable RecordFile file;
  mutable std::int64_t live_count = -1;  // records not marked deleted; -1: not counted yet
  bool header_dirty = false;

  // Position: `current` is a record index or -1; `eof` follows the dataset
  // rule that moving past the last record keeps it current.
  std::int64_t current = -1;
  bool eof = true;

  // The pending record of an Append or Edit.
  enum class Pending { kNone, kAppend, kEdit } pending = Pending::kNone;
  std::string buffer;
  bool buffer_written = false;

  // Decoded texts handed out as views, one per field, and a buffer for
  // texts that are used at once.
  mutable std::vector<std::string> scratch;
  mutable std::string scratch_one;

  // Locate: one index per list of fields, built at the first search, and
  // the lists of field names already parsed.
  struct Index {
    std::vector<int> fields;
    LocateIndex index;
    // The fields kept beside the keys: their layouts, with offsets into one
    // entry of `kept_bytes` (a blank deletion flag, then the fields' bytes);
    // the entry of each record that is its key's first; whether the entries
    // still hold what the records hold (until the table is first written).
    std::vector<int> kept;
    std::vector<FieldLayout> kept_layout;
    std::size_t kept_size = 1;
    std::string kept_bytes;
    std::vector<std::uint32_t> kept_at;
    bool kept_valid = false;

    const char* KeptEntry(std::uint32_t record) const {
      if (!kept_valid || record >= kept_at.size() || kept_at[record] == LocateIndex::kNone) {
        return nullptr;
      }
      return kept_bytes.data() + static_cast<std::size_t>(kept_at[record]) * kept_size;
    }
  };
  std::vector<Index> indexes;
  // The fields that indexes built from now on keep beside their keys.
  std::vector<int> keep_beside;
  // The index whose kept fields serve reads of the current record, which
  // `Locate` found there; -1 when the record is read from the table.
  std::int64_t located = -1;
  std::vector<std::pair<std::string, std::vector<int>>> parsed_lists;
  std::vector<int> handle_list;
  std::string key;
  std::string old_key;

  // --- messages ---------------------------------------------------------

  std::string Where() const { return Fill(Tx("Tabla %s (%s)"), {name, path.string()}); }
  // The faults that the table's bytes show (format.cc): a damaged table.
  [[noreturn]] void Fail(const std::string& fault) const override {
    Fail(fault, Advice::kRepairTable);
  }
  [[noreturn]] void Fail(const std::string& fault, Advice advice) const {
    throw EngineError(Where() + ": " + fault, advice);
  }
  [[noreturn]] void Fail(const EngineFault& fault) const { Fail(fault.text, fault.advice); }
  // A fault of the engine's own use (a bug, not a state of the files).
  [[noreturn]] void FailUse(const std::string& fault) const { Fail(fault, Advice::kRetry); }
  // A failed system call; `what` names the system's text with "%s".
  [[noreturn]] void FailSystem(const char* what, int error) const {
    Fail(Fill(what, {ErrnoText(error)}),
         error == 0 ? Advice::kRepairTable : AdviceForSystemError(error));
  }

  void CheckOpen() const {
    if (closed) FailUse(Tx("la tabla está cerrada"));
  }

  int FieldIndex(std::string_view field_name) const {
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
      if (EqualsIgnoringAsciiCase(layout.fields[i].name, field_name)) return static_cast<int>(i);
    }
    std::string message = "Field '" + Cp1252ToUtf8(field_name) + "' not found";
    if (!component.empty()) throw EngineError(component + ": " + message, Advice::kRepairTable);
    throw EngineError(message + " in table " + name, Advice::kRepairTable);
  }

  // The field of a handle, checked against this table's layout.
  const FieldLayout& FieldOf(FieldHandle handle) const {
    if (handle.index() < 0 || static_cast<std::size_t>(handle.index()) >= layout.fields.size()) {
      FailUse(Tx("un campo que no es de esta tabla"));
    }
    return layout.fields[static_cast<std::size_t>(handle.index())];
  }

  // --- records through the cache ----------------------------------------

  [[noreturn]] void FailIo(const RecordFile::IoFailure& failure) const {
    if (failure.writing) {
      broken = true;
      FailSystem(Tx("no se pueden escribir los registros: %s"), failure.error);
    }
    FailSystem(Tx("no se pueden leer los registros: %s"), failure.error);
  }

  const char* RecordAt(std::uint32_t index) const {
    try {
      return file.Read(index);
    } catch (const RecordFile::IoFailure& failure) {
      FailIo(failure);
    }
  }

  bool Deleted(std::uint32_t index) const { return RecordAt(index)[0] == '*'; }

  std::uint32_t Count() const { return file.count(); }

  // The bytes fields are read from: the pending buffer, else the current
  // record, else none.
  const char* Source() const {
    if (pending != Pending::kNone) return buffer.data();
    if (current >= 0) return RecordAt(static_cast<std::uint32_t>(current));
    return nullptr;
  }

  Value ReadField(const char* record, const FieldLayout& f, std::string& into) const {
    return ReadValue(record, f, layout.dialect, *this, into);
  }

  // A field of the record that reads see: from the index beside the key
  // that `Locate` found, when the field is kept there, else from `Source`.
  Value ReadCurrent(FieldHandle field, std::string& into) const {
    const FieldLayout& f = FieldOf(field);
    if (located >= 0 && pending == Pending::kNone) {
      const Index& index = indexes[static_cast<std::size_t>(located)];
      const char* entry = index.KeptEntry(static_cast<std::uint32_t>(current));
      for (std::size_t k = 0; entry != nullptr && k < index.kept.size(); ++k) {
        if (index.kept[k] == field.index()) {
          return ReadValue(entry, index.kept_layout[k], layout.dialect, *this, into);
        }
      }
    }
    return ReadField(Source(), f, into);
  }

  std::int64_t LiveCount() const {
    if (live_count < 0) {
      std::int64_t live = 0;
      for (std::uint32_t r = 0; r < Count(); ++r) live += Deleted(r) ? 0 : 1;
      live_count = live;
    }
    return live_count;
  }

  // --- writing ----------------------------------------------------------

  void CheckWritable() {
    if (read_only) Fail(Tx("la tabla está abierta solo para leer"), Advice::kCheckPermissions);
    if (!layout.writable) {
      Fail(Tx("este programa solo escribe tablas dBase III+/IV de campos C, N, F, L y D"));
    }
    if (broken) FailUse(Tx("falló una escritura anterior; la tabla queda como estaba"));
    if (replacing) return;
    switch (UpgradeToWrite(fd.get())) {
      case LockResult::kLocked:
        break;
      case LockResult::kHeld:
        Fail(InUseFault());
      case LockResult::kFailed:
        FailSystem(Tx("no se puede reservar la tabla: %s"), errno);
    }
    // Changes go into a copy that replaces the table at Close, so that a
    // write that fails halfway leaves the table as it was.
    const EngineFault fault = replacement.BeginCopy(path, fd.get());
    if (!fault.empty()) Fail(fault);
    file.Rebind(replacement.temporary_fd());
    replacing = true;
  }

  // The bytes of a field of the pending record, for a setter that sets
  // `buffer_written` once it has stored its value.
  char* PendingField(const FieldLayout& f) {
    if (pending == Pending::kNone) {
      FailUse(Fill(Tx("no se puede escribir el campo %s: no se está añadiendo ni editando "
                      "ningún registro"),
                   {Shown(f)}));
    }
    return buffer.data() + 1 + f.offset;
  }

  // --- the pending record -------------------------------------------------

  // The rule of First, Next, Locate and Close: post a record of which a
  // field was written, drop one that was not.
  void Settle() {
    if (pending == Pending::kNone) return;
    if (buffer_written) {
      Post();
    } else {
      pending = Pending::kNone;
    }
  }

  void Post() {
    if (pending == Pending::kNone) {
      FailUse(Tx("no hay ningún registro añadido o editado que guardar"));
    }
    if (broken) FailUse(Tx("falló una escritura anterior; la tabla queda como estaba"));
    // A write may change the first record of a key: kept fields are read
    // from the records from now on.
    located = -1;
    for (Index& index : indexes) {
      index.kept_valid = false;
      index.kept_bytes = std::string();
      index.kept_at = std::vector<std::uint32_t>();
    }
    try {
      if (pending == Pending::kAppend) {
        file.Append(buffer.data());
        current = Count() - 1;
        if (live_count >= 0) ++live_count;
        for (Index& index : indexes) {
          KeyOf(buffer.data(), index.fields, key);
          index.index.Insert(key, static_cast<std::uint32_t>(current));
        }
      } else {
        const auto at = static_cast<std::uint32_t>(current);
        const char* old = file.Read(at);
        for (Index& index : indexes) {
          if (SameFields(old, buffer.data(), index.fields)) continue;
          KeyOf(old, index.fields, old_key);
          KeyOf(buffer.data(), index.fields, key);
          index.index.Remove(old_key, at);
          index.index.Insert(key, at);
        }
        std::memcpy(file.Write(at), buffer.data(), layout.record_length);
      }
    } catch (const RecordFile::IoFailure& failure) {
      FailIo(failure);
    }
    pending = Pending::kNone;
    eof = false;
    header_dirty = true;
  }

  // Writes what the file lacks: changed records with the end-of-file mark,
  // then the header's date and record count, so that the file is a valid
  // table at every moment (a count below the records that follow it is
  // what every reader expects after an interrupted append).
  void Flush() {
    if (!header_dirty) return;
    try {
      file.Flush();
    } catch (const RecordFile::IoFailure& failure) {
      FailIo(failure);
    }
    char head[8];
    head[0] = static_cast<char>(layout.version);
    PutToday(head + 1);
    PutLe(head + 4, Count(), 4);
    if (!PwriteAll(file.fd(), head, sizeof head, 0)) {
      broken = true;
      FailSystem(Tx("no se puede escribir la cabecera: %s"), errno);
    }
    header_dirty = false;
  }

  // --- navigation and locate --------------------------------------------

  std::int64_t NextLive(std::int64_t from) const {
    for (std::int64_t i = from; i < Count(); ++i) {
      if (!Deleted(static_cast<std::uint32_t>(i))) return i;
    }
    return -1;
  }

  void First() {
    Settle();
    located = -1;
    current = NextLive(0);
    eof = current < 0;
  }

  void Next() {
    Settle();
    located = -1;
    if (eof) return;
    const std::int64_t next = NextLive(current + 1);
    if (next < 0) {
      eof = true;  // the last record stays current
    } else {
      current = next;
    }
  }

  // The key of a record: the texts of the fields, each with its length.
  void KeyOf(const char* record, const std::vector<int>& fields, std::string& out) const {
    out.clear();
    for (int i : fields) {
      AppendKeyPart(out, ReadField(record, layout.fields[static_cast<std::size_t>(i)], scratch_one).text);
    }
  }

  bool SameFields(const char* a, const char* b, const std::vector<int>& fields) const {
    for (int i : fields) {
      const FieldLayout& f = layout.fields[static_cast<std::size_t>(i)];
      if (std::memcmp(a + 1 + f.offset, b + 1 + f.offset, static_cast<std::size_t>(f.width)) != 0) {
        return false;
      }
    }
    return true;
  }

  const std::vector<int>& ParseFieldList(std::string_view field_list) {
    for (const auto& [text, fields] : parsed_lists) {
      if (text == field_list) return fields;
    }
    std::vector<int> fields;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = field_list.find(';', start);
      std::string_view one = field_list.substr(start, end == std::string_view::npos ? end : end - start);
      fields.push_back(FieldIndex(TrimSpaces(one)));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    parsed_lists.emplace_back(std::string(field_list), std::move(fields));
    return parsed_lists.back().second;
  }

  std::size_t IndexOf(const std::vector<int>& fields) {
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      if (indexes[i].fields == fields) return i;
    }
    Index built;
    built.fields = fields;
    built.index.Reserve(Count());
    for (const int i : keep_beside) {
      FieldLayout f = layout.fields[static_cast<std::size_t>(i)];
      f.offset = static_cast<int>(built.kept_size) - 1;
      built.kept_size += static_cast<std::size_t>(f.width);
      built.kept.push_back(i);
      built.kept_layout.push_back(std::move(f));
    }
    built.kept_valid = !built.kept.empty();
    if (built.kept_valid) {
      built.kept_at.assign(Count(), LocateIndex::kNone);
      // Pages that no entry reaches are never touched.
      built.kept_bytes.reserve(Count() * built.kept_size);
    }
    std::uint32_t entries = 0;
    for (std::uint32_t r = 0; r < Count(); ++r) {
      const char* record = RecordAt(r);
      if (record[0] == '*') continue;
      KeyOf(record, fields, key);
      if (!built.index.Insert(key, r) || !built.kept_valid) continue;
      built.kept_at[r] = entries++;
      built.kept_bytes += ' ';
      for (const int i : built.kept) {
        const FieldLayout& f = layout.fields[static_cast<std::size_t>(i)];
        built.kept_bytes.append(record + 1 + f.offset, static_cast<std::size_t>(f.width));
      }
    }
    indexes.push_back(std::move(built));
    return indexes.size() - 1;
  }

  template <typename Values>
  bool Locate(const std::vector<int>& fields, const Values& values) {
    CheckOpen();
    if (fields.size() != values.size()) {
      FailUse(Fill(Tx("se buscó por %s campos con %s valores"),
                   {std::to_string(fields.size()), std::to_string(values.size())}));
    }
    Settle();
    located = -1;
    const std::size_t at = IndexOf(fields);
    key.clear();
    for (const auto& value : values) AppendKeyPart(key, value);
    const std::uint32_t found = indexes[at].index.First(key);
    if (found == LocateIndex::kNone) return false;
    current = found;
    eof = false;
    if (indexes[at].KeptEntry(found) != nullptr) located = static_cast<std::int64_t>(at);
    return true;
  }

  // --- opening and closing ----------------------------------------------

  void Load();
  void Close();
};

// The table's state, or an engine error when it is not open.
inline Table::Impl& Checked(const std::unique_ptr<Table::Impl>& impl) {
  if (!impl) throw EngineError(Tx("La tabla no está abierta"), Advice::kRetry);
  impl->CheckOpen();
  return *impl;
}

}  // namespace tto::dbf
