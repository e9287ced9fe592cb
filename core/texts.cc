// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/texts.h"

#include <locale.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tto {
namespace {

namespace fs = std::filesystem;

// Where the catalogues are: <prefix>/share/locale for a program installed in
// <prefix>/bin (cmake --install to any prefix, the Debian package), else the
// build tree's, for the programs and tests that run from it.
std::string LocaleFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error && !program.empty()) {
    const fs::path installed = program.parent_path().parent_path() / "share" / "locale";
    if (fs::exists(installed / "en" / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo"), error)) {
      return installed.string();
    }
  }
#ifdef TTO_BUILD_LOCALE_DIR
  return TTO_BUILD_LOCALE_DIR;
#else
  return {};
#endif
}

bool g_texts_ready = false;

// The language part of a locale's name ("es" of "es_ES.UTF-8"); "" for C
// and POSIX.
std::string LocaleLanguage(const char* name) {
  const std::string text = name != nullptr ? name : "";
  if (text.starts_with("C") || text.starts_with("POSIX")) return {};
  return text.substr(0, text.find_first_of("_.@"));
}

}  // namespace

void InitTexts() {
  g_texts_ready = true;
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  const std::string folder = LocaleFolder();
  if (!folder.empty()) ::bindtextdomain(kTextDomain, folder.c_str());
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string TextsLanguage() {
  // The header entry of the catalogue gettext chose (the translation of
  // the empty text); empty when none.
  static constexpr char kHeaderEntry[] = "";
  const std::string_view header = ::dgettext(kTextDomain, kHeaderEntry);
  constexpr std::string_view kKey = "Language: ";
  const std::size_t at = header.find(kKey);
  if (header.empty() || at == std::string_view::npos) return "es";
  const std::size_t start = at + kKey.size();
  const std::size_t end = header.find('\n', start);
  std::string language(header.substr(start, end == std::string_view::npos ? end : end - start));
  return language.empty() ? "es" : language;
}

std::string SystemReason(int error) {
  if (g_texts_ready && TextsLanguage() == "es" &&
      LocaleLanguage(std::setlocale(LC_MESSAGES, nullptr)) != "es") {
    static const locale_t spanish = [] {
      for (const char* name : {"es_ES.UTF-8", "es_ES.utf8", "es_ES", "es_ES@euro"}) {
        if (const locale_t found = ::newlocale(LC_MESSAGES_MASK, name, nullptr)) return found;
      }
      return locale_t{};
    }();
    if (spanish != locale_t{}) return ::strerror_l(error, spanish);
  }
  return std::strerror(error);
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> list(values);
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t index = next;
    if (j + 1 < text.size() && text[j] >= '1' && text[j] <= '9' && text[j + 1] == '$') {
      index = static_cast<std::size_t>(text[j] - '1');
      j += 2;
    }
    if (j < text.size() && text[j] == 's') {
      if (index < list.size()) out += list[index];
      next = index + 1;
      i = j;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace tto
