// SPDX-License-Identifier: GPL-3.0-or-later
// File: core/texts.h
//
// The program's own texts. They are written in Spanish in the code and
// translated by GNU gettext (domain "transtempexorve", catalogues in po/);
// Spanish is what a locale without a catalogue sees, C and POSIX included.
//
//   Tx("No se puede leer el archivo")            one text
//   TxN("%d registro", "%d registros", count)    a text with a count
//
// xgettext gathers both by name. The texts that the host and stored scripts
// match (the window's fixed texts, the runs' messages and the historical
// error texts) are never written through these: they stay as they are in
// every locale.
#pragma once

#include <libintl.h>

namespace tto {

inline constexpr char kTextDomain[] = "transtempexorve";

inline const char* Tx(const char* msgid) { return ::dgettext(kTextDomain, msgid); }

inline const char* TxN(const char* singular, const char* plural, unsigned long count) {
  return ::dngettext(kTextDomain, singular, plural, count);
}

}  // namespace tto
