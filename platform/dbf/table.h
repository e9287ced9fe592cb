// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/table.h
//
// The Tempario table engine: dBase tables (".DBF") in the work folder, as
// the conversions use them. A `Table` is one open table with a current
// record, a pending append or edit, and field access by name or by a
// handle resolved once.
//
// Writing produces dBase III+/IV tables (version 0x03, no production index)
// that the classic driver and every mainstream reader read; reading accepts
// tables that other programs wrote (dBase III to 5, level 7, FoxPro).
// Every failure throws `EngineError` naming the table and the fault.
//
// Record buffer rules:
// - `Append` starts a blank record at the end; `Edit` starts editing the
//   current one. `Set*` write fields of that pending record; `Post` stores it
//   and keeps the current place.
// - `First`, `Next` and `Locate` post a pending record if a field of it was
//   written, and drop it otherwise. `Close` (and the destructor) do the same,
//   then write the table out; a destructor run by an error that unwinds past
//   the table drops the pending record, so the table keeps every record
//   posted before the error and nothing half-written.
//
// Replacing and writing: a re-created table, and a table opened and then
// written, are written into a temporary file beside the table, which takes
// the table's place at `Close` once it is complete and synced. Until then
// other programs see the table as it was; a write that fails (a full disk,
// an I/O error), and a process that ends before `Close`, leave it so.
//
// Locks: a table to be read is in use while another program holds a write
// lock on it; a table to be re-created or written while another program
// holds any lock on it (flock, POSIX record locks, open-file-description
// locks, on any byte range). Design-time components (kExclusive) also shut
// out other readers that take a shared flock.
//
// Memory: records are read and written through a cache of bounded size;
// a pass over a table of any size takes the same memory. The index of a
// Locate takes 8 bytes for each record and, for each key, a slot of 32
// bytes in a table a quarter to half full (holding a key of up to 16 bytes;
// a longer key takes its bytes besides) and, when fields are kept beside the
// keys (`KeepBesideKeys`), 4 bytes per record and their widths plus 1 per key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tto::dbf {

enum class FieldType { kString, kInteger, kBoolean, kFloat };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::kString;
  int width = 0;  // kString only
};

enum class OpenMode {
  kShared,     // read and write, shared advisory lock
  kReadOnly,   // read only, shared advisory lock
  kExclusive,  // read and write, exclusive advisory lock
};

// A field of an open table, resolved once by name with `Table::Field` and
// then used for every record: no name lookup per row. A handle is valid for
// the table that gave it (and for tables of the same layout).
class FieldHandle {
 public:
  FieldHandle() = default;
  int index() const { return index_; }
  bool operator==(const FieldHandle&) const = default;

 private:
  friend class Table;
  explicit FieldHandle(int index) : index_(index) {}
  int index_ = -1;
};

struct OpenOptions {
  OpenMode mode = OpenMode::kShared;
  // The design-time component's name ("wwTableSoluc"); when set, field
  // errors read "wwTableSoluc: Field 'DIA' not found".
  std::string component = {};
};

class Table {
 public:
  // Re-creates NAME.DBF in `folder` empty with `fields` in their order, and
  // opens it; at `Close` it replaces NAME.DBF and removes NAME.MDX (both
  // matched ignoring ASCII case). A table in use fails here, at once.
  static Table Recreate(const std::filesystem::path& folder, std::string_view name,
                        std::span<const FieldDef> fields);
  // Opens NAME.DBF (matched ignoring ASCII case) in `folder`.
  static Table Open(const std::filesystem::path& folder, std::string_view name,
                    const OpenOptions& options = {});

  Table(Table&&) noexcept;
  Table& operator=(Table&&) noexcept;
  ~Table();

  void Close();
  bool IsOpen() const;

  // Navigation over the records that are not marked deleted.
  void First();
  void Next();
  bool Eof() const;
  int RecordCount() const;

  void Append();
  void Edit();
  void Post();

  // The field named `name` (ignoring ASCII case); throws "Field '%s' not
  // found" (after the component's name and ": " for a design-time
  // component, else followed by " in table NAME").
  FieldHandle Field(std::string_view name) const;

  // Writers of the pending record's fields, by name or by handle.
  void SetText(std::string_view field, std::string_view value);  // cut to width
  void SetBool(std::string_view field, bool value);
  void SetFloat(std::string_view field, double value);
  void SetText(FieldHandle field, std::string_view value);
  void SetBool(FieldHandle field, bool value);
  void SetFloat(FieldHandle field, double value);

  // "" for a blank field; numbers in plain decimal; C fields without their
  // trailing spaces.
  std::string GetText(std::string_view field) const;
  std::string GetText(FieldHandle field) const;
  // The same text without a copy. For a text field it points into the record
  // buffer; for other types into a buffer of the field's own. Valid until
  // the table moves, the record is written, or the field is read again.
  std::string_view TextView(FieldHandle field) const;
  // 0 for a blank field; a float is rounded; a text field's decimal text,
  // else "'%s' is not a valid integer value".
  std::int32_t GetInteger(std::string_view field) const;
  std::int32_t GetInteger(FieldHandle field) const;
  // 0 for a blank field.
  double GetFloat(std::string_view field) const;
  double GetFloat(FieldHandle field) const;

  // `fields` joined by ";", one value each: the first record from the start
  // whose fields all equal the values, exactly and case-sensitively, becomes
  // current and the result is true; else false (the current record is then
  // unspecified, as after a failed search).
  bool Locate(std::string_view fields, std::span<const std::string> values);
  bool Locate(std::string_view field, const std::string& value) {
    return Locate(field, std::span<const std::string>(&value, 1));
  }
  // The same with the fields resolved once; the fastest form for a lookup
  // repeated for every row of another table.
  bool Locate(std::span<const FieldHandle> fields, std::span<const std::string_view> values);
  bool Locate(FieldHandle field, std::string_view value) {
    return Locate(std::span<const FieldHandle>(&field, 1),
                  std::span<const std::string_view>(&value, 1));
  }

  // Fields that reads after a `Locate` take, by name (names the table lacks
  // are left out: reading them fails where it would). Every index that a
  // later `Locate` builds keeps their bytes beside each key, from the key's
  // first record, so that reading them from a record that `Locate` found
  // touches no record: a table larger than the block cache is then read
  // once, in order, however many lookups it serves. Reads of other fields,
  // and of any field once the table has been written, go to the record.
  void KeepBesideKeys(std::span<const std::string_view> fields);

  // The table's field names in their order, as stored (upper case for the
  // tables this engine creates).
  std::vector<std::string> FieldNames() const;

  struct Impl;

 private:
  explicit Table(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The folder of the Tempario tables: TRANSTEMPEXORVE_WORK_FOLDER when set,
// else Wine's C:\ZWORK ($WINEPREFIX/drive_c/ZWORK, $HOME/.wine when
// WINEPREFIX is unset). The system never creates it.
std::filesystem::path DefaultWorkFolder();

}  // namespace tto::dbf
