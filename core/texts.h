// SPDX-License-Identifier: GPL-3.0-or-later
// File: core/texts.h
//
// The program's own texts. They are written in Spanish in the code and
// translated by GNU gettext (domain "transtempexorve", catalogues in po/);
// Spanish is what a locale without a catalogue sees, C and POSIX included.
//
//   Tx("No se puede leer el archivo")            one text
//   TxN("%d registro", "%d registros", count)    a text with a count
//   Fill(Tx("La tabla %s no existe"), {name})    a text with values
//
// xgettext gathers both by name. The texts that the host and stored scripts
// match (the window's fixed texts, the runs' messages and the historical
// error texts) are never written through these: they stay as they are in
// every locale.
#pragma once

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tto {

inline constexpr char kTextDomain[] = "transtempexorve";

inline const char* Tx(const char* msgid) { return ::dgettext(kTextDomain, msgid); }

inline const char* TxN(const char* singular, const char* plural, unsigned long count) {
  return ::dngettext(kTextDomain, singular, plural, count);
}

// Called once at the start of each program (the window calls it after Qt has
// set up its application, which resets the locale): takes the locale from
// the environment (LC_ALL, LC_MESSAGES, LANG), so that the catalogue and the
// system's error texts (strerror) follow it, keeps numbers in the C locale
// (a point before the decimals, whatever the user's locale), and binds the
// catalogue: the installed share/locale beside the program's bin/ folder,
// else the build tree's locale/ folder. The texts come out in UTF-8.
void InitTexts();

// The language of the texts in use: the catalogue's ("en"), or "es" when no
// catalogue applies (the texts as written).
std::string TextsLanguage();

// The operating system's description of errno `error` (strerror) in the
// language of the program's texts, so that a message never reads half in one
// language and half in another: the locale's own text, except where the
// program's texts are Spanish and the locale's language is not (C, POSIX,
// French...): there the system's Spanish text, when a Spanish locale is
// installed. Before InitTexts, strerror's.
std::string SystemReason(int error);

// `text` with each "%s" replaced by the next value, "%N$s" by the Nth value
// (so that a translation may put them in another order), and "%%" by "%".
std::string Fill(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace tto
