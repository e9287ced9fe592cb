// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/table_fields.cc
//
// Fields of the table behind table.h: handles, reading and writing values
// of the current or pending record, and Locate with the fields kept beside
// its keys.
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "platform/dbf/format.h"
#include "platform/dbf/table.h"
#include "platform/dbf/table_impl.h"

namespace tto::dbf {

// The handle holds the index of the first field whose name matches ignoring ASCII case; an unknown
// name throws from FieldIndex, and a closed or moved-from table throws from Checked, so a returned
// handle is always in range for this layout.
FieldHandle Table::Field(std::string_view name) const {
  return FieldHandle(Checked(impl_).FieldIndex(name));
}

// The by-name forms resolve the field on every call; a loop over many rows should take a handle
// once with Field and use the handle forms.
void Table::SetText(std::string_view field, std::string_view value) {
  SetText(Field(field), value);
}
void Table::SetBool(std::string_view field, bool value) { SetBool(Field(field), value); }
void Table::SetFloat(std::string_view field, double value) { SetFloat(Field(field), value); }
std::string Table::GetText(std::string_view field) const { return GetText(Field(field)); }
std::int32_t Table::GetInteger(std::string_view field) const { return GetInteger(Field(field)); }
double Table::GetFloat(std::string_view field) const { return GetFloat(Field(field)); }

void Table::SetText(FieldHandle field, std::string_view value) {
  Impl& t = Checked(impl_);
  const FieldLayout& f = t.FieldOf(field);
  // PendingField fails before anything is stored when no Append or Edit is pending; buffer_written
  // is set only after StoreText returns, so Settle later posts the record instead of dropping it.
  StoreText(f, t.PendingField(f), value, t);
  t.buffer_written = true;
}

void Table::SetBool(FieldHandle field, bool value) {
  Impl& t = Checked(impl_);
  const FieldLayout& f = t.FieldOf(field);
  // The pending check comes before the type check, so with no pending record the "not adding or
  // editing" fault is the one reported.
  char* dest = t.PendingField(f);
  if (f.type != 'L') t.Fail(Fill(Tx("el campo %s no es lógico"), {Shown(f)}));
  *dest = value ? 'T' : 'F';
  t.buffer_written = true;
}

void Table::SetFloat(FieldHandle field, double value) {
  Impl& t = Checked(impl_);
  const FieldLayout& f = t.FieldOf(field);
  char* dest = t.PendingField(f);
  // N and F fields are formatted by StoreNumber; a C field takes the number's text through
  // SetText, which sets buffer_written itself and cuts the text to the width.
  if (f.type == 'N' || f.type == 'F') {
    StoreNumber(f, dest, value, t);
    t.buffer_written = true;
  } else if (f.type == 'C') {
    SetText(field, FormatDouble(value));
  } else {
    t.Fail(Fill(Tx("el campo %s no se puede escribir como número"), {Shown(f)}));
  }
}

std::string Table::GetText(FieldHandle field) const {
  const Impl& t = Checked(impl_);
  // scratch_one is shared by every immediate read, so only the returned copy survives the next
  // read.
  return std::string(t.ReadCurrent(field, t.scratch_one).text);
}

std::string_view Table::TextView(FieldHandle field) const {
  const Impl& t = Checked(impl_);
  t.FieldOf(field);
  // One scratch string per field, grown to the field count on first use, so views of different
  // fields stay valid together; reading the same field again overwrites its slot.
  if (t.scratch.size() < t.layout.fields.size()) t.scratch.resize(t.layout.fields.size());
  return t.ReadCurrent(field, t.scratch[static_cast<std::size_t>(field.index())]).text;
}

std::int32_t Table::GetInteger(FieldHandle field) const {
  const Impl& t = Checked(impl_);
  const FieldLayout& f = t.FieldOf(field);
  const Value v = t.ReadCurrent(field, t.scratch_one);
  // A blank gives 0, text is parsed only from C and V fields, and a number is rounded; every other
  // case falls through to the fault below.
  switch (v.kind) {
    case Value::kBlank:
      return 0;
    case Value::kText:
      if (f.type == 'C' || f.type == 'V') {
        std::int32_t result = 0;
        if (!TryStrToInt(v.text, result)) throw EngineError(InvalidIntegerMessage(v.text));
        return result;
      }
      break;
    case Value::kNumber: {
      const double rounded = std::nearbyint(v.number);  // a tie goes to the even neighbour
      // The range is checked before the cast, which would otherwise be undefined: 3e9 fails here,
      // 2147483647.4 rounds to 2147483647 and passes.
      if (rounded < std::numeric_limits<std::int32_t>::min() ||
          rounded > std::numeric_limits<std::int32_t>::max()) {
        t.Fail(Fill(Tx("el valor %s del campo %s está fuera del rango de los enteros"),
                  {v.text, Shown(f)}),
             Advice::kCorrectRecord);
      }
      return static_cast<std::int32_t>(rounded);
    }
    default:
      break;
  }
  t.Fail(Fill(Tx("el campo %s no se puede leer como entero"), {Shown(f)}));
}

double Table::GetFloat(FieldHandle field) const {
  const Impl& t = Checked(impl_);
  const FieldLayout& f = t.FieldOf(field);
  const Value v = t.ReadCurrent(field, t.scratch_one);
  switch (v.kind) {
    case Value::kBlank:
      return 0;
    case Value::kNumber:
      return v.number;
    case Value::kText:
      if (f.type == 'C' || f.type == 'V') {
        double result = 0;
        // The text is parsed without its surrounding spaces, but the fault shows it as read.
        if (!ParseDecimal(TrimSpaces(v.text), result)) {
          throw EngineError(InvalidFloatMessage(v.text));
        }
        return result;
      }
      break;
    default:
      break;
  }
  t.Fail(Fill(Tx("el campo %s no se puede leer como número"), {Shown(f)}));
}

bool Table::Locate(std::string_view fields, std::span<const std::string> values) {
  Impl& t = Checked(impl_);
  // ParseFieldList caches each list by its exact text, so "A;B" and "A; B" parse separately; both
  // give the same indices and so share one index, which IndexOf finds by comparing the vectors.
  return t.Locate(t.ParseFieldList(fields), values);
}

bool Table::Locate(std::span<const FieldHandle> fields, std::span<const std::string_view> values) {
  Impl& t = Checked(impl_);
  // handle_list is reused between calls to avoid allocating; Impl::Locate checks that the counts
  // of fields and values agree.
  t.handle_list.clear();
  for (FieldHandle f : fields) {
    t.FieldOf(f);
    t.handle_list.push_back(f.index());
  }
  return t.Locate(t.handle_list, values);
}

void Table::KeepBesideKeys(std::span<const std::string_view> fields) {
  Impl& t = Checked(impl_);
  // The new list replaces the old one and names the table lacks are skipped; indexes already built
  // keep the fields they were built with.
  t.keep_beside.clear();
  for (const std::string_view name : fields) {
    for (std::size_t i = 0; i < t.layout.fields.size(); ++i) {
      if (EqualsIgnoringAsciiCase(t.layout.fields[i].name, name)) {
        t.keep_beside.push_back(static_cast<int>(i));
        break;
      }
    }
  }
}

std::vector<std::string> Table::FieldNames() const {
  const Impl& t = Checked(impl_);
  std::vector<std::string> names;
  for (const FieldLayout& f : t.layout.fields) names.push_back(f.name);
  return names;
}

}  // namespace tto::dbf
