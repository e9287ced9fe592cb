// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/htmlhelp/help_window.h
//
// The help window of the HTML Help module: the help file's contents (its
// .hhc sitemap) as a tree and its index (.hhk) as a list, beside the topic
// page, which is drawn with the pages' images, style sheets and links served
// from the help file. A help file that is missing or is no compiled help
// file shows a short message instead. Above them, the buttons Atrás and
// Adelante (through the pages shown) and Imprimir (the page shown).
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QListWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tto::htmlhelp {

class ChmFile;
class TopicBrowser;

class HelpWindow : public QWidget {
 public:
  // `help_file`: the file's name as the caller gave it (file-system bytes).
  explicit HelpWindow(std::string help_file);
  ~HelpWindow() override;

  // Each shows the window with the page asked for. A context number or
  // keyword that the file lacks shows the default topic, a topic that it
  // lacks a message; the results say whether the page was found.
  void ShowDefaultTopic();
  bool ShowTopic(const std::string& topic);
  bool ShowContext(uint32_t context);
  void ShowKeyword(const QString& keyword);

  // The buttons' actions: the previous and the next page shown, and the
  // print dialog for the page shown.
  void GoBack();
  void GoForward();
  void Print();

 private:
  // Opens the help file when it is not open yet (it may have appeared since).
  bool EnsureOpen();
  void ShowMessage(const QString& text);
  void LoadSitemaps();
  // Shows the page at `page` inside the file, with an optional "#anchor";
  // a page the file lacks shows a message. Result: whether it was found.
  bool OpenPage(const std::string& page);
  void SelectContentsEntry(const QString& path);
  void UpdateHistoryButtons();
  // At most nine tenths of the available screen, and whole on it.
  void FitToScreen();
  void Present();

  std::string help_file_;
  std::unique_ptr<ChmFile> chm_;
  QTabWidget* tabs_;
  QTreeWidget* contents_;
  QListWidget* index_;
  TopicBrowser* browser_;
  QAction* back_;
  QAction* forward_;
  QAction* print_;
  // True while a message stands in place of a page: Atrás then goes back
  // to the page under it, which the browser's history still has on top.
  bool showing_message_ = false;
  // True while the window marks the contents entry of the page it opened.
  bool marking_contents_entry_ = false;
};

}  // namespace tto::htmlhelp
