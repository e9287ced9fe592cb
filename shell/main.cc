// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/main.cc
//
// Program start: the application with its help file and title, the main
// window, the event loop.
#include <QApplication>
#include <QTranslator>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/texts.h"
#include "shell/look.h"
#include "shell/main_form.h"
#include "shell/version.h"

namespace {

// The text of --help, in the user's language.
std::string Usage() {
  return tto::Tx(
      "Uso: transtempexorve [MODO IDENTIFICADOR]\n"
      "     transtempexorve --help | --version\n"
      "\n"
      "Abre la ventana que lleva los datos de horarios entre ORVE y Tempario.\n"
      "Con exactamente dos parámetros se abre alojada: se mete en la ventana X11\n"
      "IDENTIFICADOR (hexadecimal, sin prefijo), ofrece solo el proceso que nombra\n"
      "MODO (exportar, importar; cualquier otra palabra ofrece los dos), se cierra\n"
      "tras el proceso y escribe el resultado (1, 0 o -1) en Tempario.ini, sección\n"
      "Transformadores, clave Transformado.\n"
      "\n"
      "Opciones:\n"
      "  --help     este texto\n"
      "  --version  la versión\n"
      "\n"
      "Las tablas están en la carpeta de trabajo: $TRANSTEMPEXORVE_WORK_FOLDER, si no\n"
      "C:\\ZWORK de Wine ($WINEPREFIX/drive_c/ZWORK).\n"
      "\n"
      "Estado de salida:\n"
      "  0      se cerró la ventana (el resultado de un proceso va a Tempario.ini)\n"
      "  1      no hay sesión gráfica (ni DISPLAY ni WAYLAND_DISPLAY)\n"
      "  otro   no se pudo abrir la ventana\n");
}

}  // namespace

int main(int argc, char** argv) {
  tto::InitTexts();
  // The parameters exactly as the caller gave them; the host passes the run
  // mode and its window's handle.
  tto::FormOptions options;
  options.parameters.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Started under Wine by the host's launcher TransTempexOrve.exe, which
  // says where the host reads the ini file (beside the launcher) and where
  // the host window's client area lies. A native host sets neither.
  if (const char* ini = std::getenv("TRANSTEMPEXORVE_INI_FILE"); ini != nullptr && *ini) {
    options.from_launcher = true;
    options.ini_path = ini;
    if (const char* client = std::getenv("TRANSTEMPEXORVE_HOST_CLIENT")) {
      options.host_client_file = client;
    }
  }
  if (options.parameters.size() == 1 && options.parameters[0] == "--help") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (options.parameters.size() == 1 && options.parameters[0] == "--version") {
    std::printf("transtempexorve (transTempexOrve) %s\n", tto::kVersion);
    return 0;
  }

  // Without a graphical session Qt would abort with its own English message;
  // the command-line tool does the same runs. A platform chosen explicitly
  // (offscreen, for example) needs no display.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "transtempexorve: %s\n",
                 tto::Tx("la ventana necesita una sesión gráfica (no hay DISPLAY ni "
                         "WAYLAND_DISPLAY); transtempexorve-cli hace las mismas exportaciones e "
                         "importaciones desde la línea de órdenes (transtempexorve-cli --help)"));
    return 1;
  }

  // The host's handle is an X11 window id: in a Wayland session the window
  // then goes through XWayland, unless the user chose a platform.
  if (options.parameters.size() == 2 && qEnvironmentVariableIsSet("DISPLAY") &&
      !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }

  QApplication app(argc, argv);
  tto::InitTexts();  // Qt has set the locale again, numbers included
  QTranslator qt_texts;
  tto::LoadQtTexts(qt_texts);
  QApplication::setStyle("Fusion");
  QApplication::setFont(tto::WindowFont());
  app.setProperty("helpFile", "ORVE.chm");
  QApplication::setApplicationName(tto::kApplicationTitle);

  tto::TMForm form(std::move(options));
  // The program ends with its window, also when the window is a child of a
  // host window, which Qt does not count as one of the program's windows.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&form, &tto::TMForm::Closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  form.show();
  return app.exec();
}
