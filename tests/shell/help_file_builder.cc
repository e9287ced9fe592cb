// SPDX-License-Identifier: GPL-3.0-or-later
// File: tests/shell/help_file_builder.cc
#include "tests/shell/help_file_builder.h"

#include <cstdlib>
#include <fstream>

namespace tto::testing {
namespace {

namespace fs = std::filesystem;

// Page wraps a body in a minimal UTF-8 HTML page that uses the title both as the window title and
// as the h1 heading, so the topic's text contains its title.
std::string Page(const std::string& title, const std::string& body) {
  return "<html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body><h1>" + title + "</h1>" + body + "</body></html>";
}

// Item builds one sitemap entry for the .hhc and .hhk files. The name and local values go in
// unescaped, so they cannot hold a double quote.
std::string Item(const std::string& name, const std::string& local) {
  return "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"" + name +
         "\"><param name=\"Local\" value=\"" + local + "\"></OBJECT>\n";
}

}  // namespace

fs::path BuildHelpFile(const fs::path& folder) {
  fs::create_directories(folder);
  // The [ALIAS] section maps IDH_VENTANA to ventana.htm, and [MAP] gives IDH_VENTANA the number 3,
  // so help context 3 reaches ventana.htm.
  Write(folder / "prueba.hhp",
        "[OPTIONS]\nCompiled file=prueba.chm\nContents file=prueba.hhc\n"
        "Index file=prueba.hhk\nDefault topic=inicio.htm\nTitle=Ayuda de prueba\n\n"
        "[FILES]\ninicio.htm\nventana.htm\ntemas/aulas.htm\nlogo.png\n\n"
        "[ALIAS]\nIDH_VENTANA=ventana.htm\n\n[MAP]\n#define IDH_VENTANA 3\n");
  Write(folder / "inicio.htm",
        Page("Inicio", "<p><img src=\"logo.png\"> <a href=\"temas/aulas.htm\">Aulas</a></p>"));
  Write(folder / "ventana.htm", Page("La ventana principal", "<p>Contexto tres.</p>"));
  // Write does not create folders, so "temas" must exist before aulas.htm is written into it.
  fs::create_directories(folder / "temas");
  // "../logo.png" is relative to temas/, so it reaches the same logo.png that inicio.htm links to
  // directly.
  Write(folder / "temas" / "aulas.htm",
        Page("Las aulas", "<p><img src=\"../logo.png\"></p>"));
  // A 1x1 PNG.
  const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90,
      0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8,
      0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00,
      0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  Write(folder / "logo.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
  // In the contents, "Las aulas" sits in an inner list under "Inicio", and "La ventana" is back at
  // the top level.
  Write(folder / "prueba.hhc", "<HTML><BODY><UL>" + Item("Inicio", "inicio.htm") + "<UL>" +
                                   Item("Las aulas", "temas/aulas.htm") + "</UL>" +
                                   Item("La ventana", "ventana.htm") + "</UL></BODY></HTML>");
  Write(folder / "prueba.hhk", "<HTML><BODY><UL>" + Item("Aulas", "temas/aulas.htm") +
                                   Item("Ventana", "ventana.htm") + "</UL></BODY></HTML>");
  // Running from inside the folder lets the project's relative file names resolve there.
  const std::string command = "cd '" + folder.string() +
                              "' && chmcmd --no-html-scan --verbosity 0 prueba.hhp >/dev/null 2>&1";
  // A missing chmcmd also makes the shell return nonzero, so both missing and failing lead to the
  // empty path.
  if (std::system(command.c_str()) != 0) return {};
  return fs::exists(folder / "prueba.chm") ? folder / "prueba.chm" : fs::path();
}

// Binary mode writes the bytes unchanged. If the file cannot be opened, nothing is written and no
// error is reported.
void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tto::testing
