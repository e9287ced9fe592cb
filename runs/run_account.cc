// SPDX-License-Identifier: GPL-3.0-or-later
#include "runs/run_account.h"

#include "core/encoding.h"
#include "core/json_writer.h"

namespace tto {

// run_ is declared before report_, so it is already set when report_ is built from it. The order
// of tables_ becomes the order of "tablas" in Json.
RunAccount::RunAccount(bool import_run)
    : run_(import_run ? "importar" : "exportar"), report_(run_) {
  if (import_run) {
    tables_.push_back({std::string(kImportFile)});
  } else {
    for (const std::string_view table : kExportTables) tables_.push_back({std::string(table)});
  }
}

void RunAccount::Converted(std::string_view table, std::int64_t records_read,
                           std::int64_t rows_written) {
  // A name missing from tables_ still reaches the report but changes no state.
  report_.Converted(table, records_read, rows_written);
  for (Table& t : tables_) {
    if (t.name == table) t.converted = true;
  }
}

void RunAccount::Started(std::string_view table) {
  // Starting a table ends the previous one, which becomes "conservada" unless it was converted. An
  // unknown name leaves current_ null, so the messages that follow have no table. current_ points
  // into tables_, which is filled only in the constructor, so the pointer stays valid.
  if (current_ != nullptr) current_->over = true;
  current_ = nullptr;
  for (Table& t : tables_) {
    if (t.name == table) current_ = &t;
  }
  if (current_ != nullptr) current_->started = true;
}

void RunAccount::Finished() {
  if (current_ != nullptr) current_->over = true;
  current_ = nullptr;
  // Reported as "finalizada". A run ended by an error does not reach Finished.
  finished_ = true;
}

void RunAccount::Message(std::string_view text) {
  messages_.push_back({std::string(text), current_ != nullptr ? current_->name : ""});
}

namespace {

// Writes {"total": n, "motivos": {...}}, where n is the sum over all reasons. Counts of 2 and 3
// give a total of 5.
void ReasonCounts(JsonWriter& json, const std::map<RecordReason, std::int64_t>& counts) {
  std::int64_t total = 0;
  for (const auto& [reason, count] : counts) total += count;
  json.BeginObject().Key("total").Int(total).Key("motivos").BeginObject();
  for (const auto& [reason, count] : counts) json.Key(ReasonKey(reason)).Int(count);
  json.EndObject().EndObject();
}

}  // namespace

std::string RunAccount::Json(const Outcome& outcome) const {
  JsonWriter json;
  json.BeginObject()
      .Key("formato").Int(1)
      .Key("ejecucion").String(run_)
      .Key("centro").OptionalString(outcome.school.empty()
                                        ? std::nullopt
                                        : std::optional(Cp1252ToUtf8(outcome.school)))
      .Key("carpeta_orve").String(outcome.orve_folder)
      .Key("carpeta_trabajo").String(outcome.work_folder)
      .Key("informe").OptionalString(outcome.report_file)
      .Key("resultado").Int(outcome.outcome_code)
      .Key("estado_salida").Int(outcome.exit_status)
      .Key("finalizada").Bool(finished_);

  // In the order they were shown, each with its table or none.
  json.Key("mensajes").BeginArray();
  for (const ShownMessage& m : messages_) {
    json.BeginObject().Key("texto").String(m.text).Key("tabla");
    json.OptionalString(m.table.empty() ? std::nullopt : std::optional(m.table));
    json.EndObject();
  }
  json.EndArray();

  json.Key("error");
  // Without a failure, "error" is null.
  if (!outcome.failure) {
    json.Null();
  } else {
    const RunFailure& f = *outcome.failure;
    WriteJsonError(json, f.text, f.place, f.advice);
  }

  json.Key("tablas").BeginArray();
  for (const Table& t : tables_) {
    // A conversion wins. Otherwise the state comes from Started and Finished. A table that was
    // started but never ended, as when an error stops the run, is "interrumpida". In an export
    // that fails in its third table, the first two are "recreada", the third "interrumpida" and
    // the rest "sin-cambios".
    const char* state = t.converted ? "recreada"
                        : !t.started ? "sin-cambios"
                        : t.over     ? "conservada"
                                     : "interrumpida";
    json.BeginObject().Key("tabla").String(t.name).Key("estado").String(state);
    const RunReport::Counts* counts = nullptr;
    // With no break in the loop, the last entry for the table is used.
    for (const RunReport::Counts& c : report_.conversions()) {
      if (c.table == t.name) counts = &c;
    }
    // A table never converted gets null for all four counts, not zero.
    if (counts == nullptr) {
      json.Key("leidos").Null().Key("escritos").Null().Key("omitidos").Null()
          .Key("sustituidos").Null();
    } else {
      json.Key("leidos").Int(counts->read).Key("escritos").Int(counts->written);
      json.Key("omitidos");
      ReasonCounts(json, counts->left_out);
      json.Key("sustituidos");
      ReasonCounts(json, counts->fallback);
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.text();
}

}  // namespace tto
