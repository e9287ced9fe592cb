// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/htmlhelp/help_window.cc
#include "platform/htmlhelp/help_window.h"

#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSplitter>
#include <QStringDecoder>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <optional>

#include "core/texts.h"
#include "platform/htmlhelp/chm_file.h"
#include "platform/htmlhelp/sitemap.h"

namespace tto::htmlhelp {
namespace {

// The scheme of the URLs the window gives its pages. It lets loadResource and anchorClicked tell
// the help file's objects apart from outside links.
constexpr char kScheme[] = "chm";
// The item data slot that holds an entry's object path. It is empty when the sitemap names no
// object the file holds.
constexpr int kPathRole = Qt::UserRole;
constexpr QSize kUsualSize(820, 560);

// Text taken from the help file: UTF-8 when it is valid UTF-8, else the
// single-byte text older help compilers write.
QString FromFileText(const std::string& bytes) {
  // A decoder is used because it reports invalid bytes through hasError.
  QStringDecoder utf8(QStringConverter::Utf8);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  // Latin-1 maps every byte to one character, so this fallback cannot fail.
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString Ui(const char* text) { return QString::fromUtf8(text); }

// The print button's glyph: a printer with a sheet coming out.
QIcon PrinterGlyph() {
  // The pixmap matches the tool bar's 24x24 icon size. Coordinates ending in .5 put the one-pixel
  // pen on pixel centres, so the edges stay sharp with antialiasing.
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.0));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 2.5, 11, 8));  // the sheet going in
  p.setBrush(QColor(0xB0, 0xB0, 0xB8));
  p.drawRoundedRect(QRectF(2.5, 9.5, 19, 9), 2, 2);  // the body
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 15.5, 11, 7));  // the printed sheet
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.0));
  p.drawLine(QPointF(8.5, 18.0), QPointF(15.5, 18.0));
  p.drawLine(QPointF(8.5, 20.0), QPointF(13.5, 20.0));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x20, 0xA0, 0x20));
  p.drawEllipse(QPointF(18.0, 12.5), 1.0, 1.0);
  return QIcon(pixmap);
}

}  // namespace

// Draws topic pages and serves what they refer to (images, style sheets,
// other pages) from the help file.
class TopicBrowser : public QTextBrowser {
 public:
  // The browser starts with no help file, and resource requests return nothing until SetFile gives
  // it one.
  explicit TopicBrowser(QWidget* parent) : QTextBrowser(parent) {}
  void SetFile(const ChmFile* chm) { chm_ = chm; }

  // Pages, images and style sheets all come as the object's bytes.
  QVariant loadResource(int /*type*/, const QUrl& name) override {
    // Relative references are resolved against the page's own URL, so "img/a.gif" inside
    // "chm:/doc/p.htm" reads "/doc/img/a.gif".
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    // Anything outside the help file, or asked for before a file is set, yields an empty QVariant,
    // which the browser takes as not found.
    if (chm_ == nullptr || url.scheme() != kScheme) return {};
    // FullyDecoded turns "%20" back into spaces before Find looks the name up.
    const std::string path = chm_->Find(url.path(QUrl::FullyDecoded).toStdString());
    if (path.empty()) return {};
    const std::optional<std::string> bytes = chm_->Read(path);
    if (!bytes) return {};
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
  }

 private:
  // This pointer is not owned here. The window clears it in its destructor.
  const ChmFile* chm_ = nullptr;
};

HelpWindow::HelpWindow(std::string help_file) : help_file_(std::move(help_file)) {
  setObjectName("HtmlHelpWindow");
  // The program ends when its main window closes, open help or not.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle("Ayuda");
  // Its usual size; smaller where the screen is (Present).
  resize(kUsualSize);

  tabs_ = new QTabWidget;
  contents_ = new QTreeWidget;
  contents_->setObjectName("HtmlHelpContents");
  contents_->setHeaderHidden(true);
  index_ = new QListWidget;
  index_->setObjectName("HtmlHelpIndex");
  tabs_->addTab(contents_, QString::fromUtf8("Contenido"));
  tabs_->addTab(index_, QString::fromUtf8("Índice"));

  // The browser is created without a parent, and the splitter adopts it below.
  browser_ = new TopicBrowser(nullptr);
  browser_->setObjectName("HtmlHelpTopic");
  // The browser does not follow links itself. anchorClicked sends them through OpenPage or to the
  // desktop.
  browser_->setOpenLinks(false);

  // The buttons above, with their texts under their glyphs.
  auto* buttons = new QToolBar;
  buttons->setObjectName("HtmlHelpButtons");
  buttons->setAccessibleName(Ui(Tx("Botones de la ayuda")));
  buttons->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  buttons->setIconSize(QSize(24, 24));
  // The action is returned so that its enabled state can change later. WindowShortcut makes the
  // keys work wherever the focus is in this window.
  auto add_button = [&](const char* name, const QIcon& glyph, const QString& text,
                        const QString& tip, const QKeySequence& keys) {
    QAction* action = buttons->addAction(glyph, text);
    action->setObjectName(name);
    action->setToolTip(tip);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
  };
  back_ = add_button("HtmlHelpBack", style()->standardIcon(QStyle::SP_ArrowBack),
                     Ui(Tx("Atrás")), Ui(Tx("Vuelve a la página vista antes de esta")),
                     QKeySequence(Qt::ALT | Qt::Key_Left));
  forward_ = add_button("HtmlHelpForward", style()->standardIcon(QStyle::SP_ArrowForward),
                        Ui(Tx("Adelante")), Ui(Tx("Va a la página vista después de esta")),
                        QKeySequence(Qt::ALT | Qt::Key_Right));
  print_ = add_button("HtmlHelpPrint", PrinterGlyph(), Ui(Tx("Imprimir")),
                      Ui(Tx("Imprime la página que se muestra")), QKeySequence::Print);
  connect(back_, &QAction::triggered, this, [this] { GoBack(); });
  connect(forward_, &QAction::triggered, this, [this] { GoForward(); });
  connect(print_, &QAction::triggered, this, [this] { Print(); });
  connect(browser_, &QTextBrowser::historyChanged, this, [this] { UpdateHistoryButtons(); });
  // Called once here so both history buttons start disabled, before any page is shown.
  UpdateHistoryButtons();

  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->addWidget(tabs_);
  splitter->addWidget(browser_);
  // Extra width goes to the page. 230 plus 590 makes the usual width of 820.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({230, 590});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 4);
  layout->setSpacing(0);
  layout->addWidget(buttons);
  layout->addWidget(splitter);

  // A contents entry opens its page when it is clicked, when Enter is
  // pressed on it, and when it becomes the current entry by the keyboard;
  // not when the window marks the entry of a page it opened.
  auto open_contents_entry = [this](QTreeWidgetItem* item) {
    // The flag set by SelectContentsEntry keeps this from reopening the page that just marked the
    // entry. An entry without a path opens nothing.
    if (item == nullptr || marking_contents_entry_) return;
    const QString path = item->data(0, kPathRole).toString();
    if (!path.isEmpty()) OpenPage(path.toStdString());
  };
  connect(contents_, &QTreeWidget::itemClicked, this, open_contents_entry);
  connect(contents_, &QTreeWidget::itemActivated, this, open_contents_entry);
  connect(contents_, &QTreeWidget::currentItemChanged, this, open_contents_entry);
  auto open_index_entry = [this](QListWidgetItem* item) {
    const QString path = item->data(kPathRole).toString();
    if (!path.isEmpty()) OpenPage(path.toStdString());
  };
  connect(index_, &QListWidget::itemClicked, this, open_index_entry);
  connect(index_, &QListWidget::itemActivated, this, open_index_entry);
  // Links are resolved against the page on show. Any other scheme goes to the desktop's handler.
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    const QUrl target = browser_->source().resolved(link);
    if (target.scheme() != kScheme) {
      QDesktopServices::openUrl(target);
      return;
    }
    std::string path = target.path(QUrl::FullyDecoded).toStdString();
    // The fragment is put back after "#" so OpenPage can split it off again and scroll to the
    // anchor.
    if (target.hasFragment()) path += "#" + target.fragment(QUrl::FullyDecoded).toStdString();
    OpenPage(path);
  });
}

// Clears the browser's pointer to the help file first, so no resource load made while the window
// is torn down reaches the file.
HelpWindow::~HelpWindow() { browser_->SetFile(nullptr); }

bool HelpWindow::EnsureOpen() {
  // The file is opened lazily on the first request and then kept. After a failure chm_ stays null,
  // so the next request tries again.
  if (chm_ != nullptr) return true;
  chm_ = ChmFile::Open(help_file_);
  const QString name = QString::fromLocal8Bit(help_file_.c_str());
  if (chm_ == nullptr) {
    // A path that exists but is not a help file gets a different message from a path that is
    // missing.
    ShowMessage(QFileInfo::exists(name)
                    ? QString::fromUtf8("%1 no es un archivo de ayuda.").arg(name)
                    : QString::fromUtf8("No se encuentra el archivo de ayuda %1.").arg(name));
    return false;
  }
  browser_->SetFile(chm_.get());
  // The title from #SYSTEM replaces "Ayuda" only when the file has one.
  if (!chm_->Title().empty()) setWindowTitle(FromFileText(chm_->Title()));
  LoadSitemaps();
  return true;
}

void HelpWindow::ShowMessage(const QString& text) {
  // The message is escaped, so a file name with "<" or "&" shows as plain text.
  browser_->setHtml("<p>" + text.toHtmlEscaped() + "</p>");
  // Records that the view no longer shows the browser's source page. GoBack, OpenPage and
  // UpdateHistoryButtons use this to restore that page.
  showing_message_ = true;
  UpdateHistoryButtons();
  Present();
}

void HelpWindow::GoBack() {
  // When a message covers a page, Back first shows that page again rather than stepping back in
  // history.
  if (showing_message_ && browser_->source().isValid()) {
    showing_message_ = false;
    browser_->reload();
  } else {
    browser_->backward();
  }
  // The contents tree follows the page that the history step reached.
  SelectContentsEntry(browser_->source().path());
  UpdateHistoryButtons();
}

void HelpWindow::GoForward() {
  showing_message_ = false;
  browser_->forward();
  SelectContentsEntry(browser_->source().path());
  UpdateHistoryButtons();
}

void HelpWindow::UpdateHistoryButtons() {
  // Back is also enabled when a message covers a page it can restore.
  back_->setEnabled(browser_->isBackwardAvailable() ||
                    (showing_message_ && browser_->source().isValid()));
  forward_->setEnabled(browser_->isForwardAvailable());
}

void HelpWindow::Print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(windowTitle());
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle(Ui(Tx("Imprimir la página")));
  // A cancelled dialog prints nothing.
  if (dialog.exec() != QDialog::Accepted) return;
  browser_->print(&printer);
}

void HelpWindow::LoadSitemaps() {
  // Clearing first means a second load does not add the entries twice.
  contents_->clear();
  index_->clear();
  // A std::function is needed so the lambda can call itself for nested entries.
  std::function<void(const std::vector<SitemapEntry>&, QTreeWidgetItem*)> add_contents =
      [&](const std::vector<SitemapEntry>& entries, QTreeWidgetItem* parent) {
        for (const SitemapEntry& entry : entries) {
          auto* item = parent != nullptr ? new QTreeWidgetItem(parent)
                                         : new QTreeWidgetItem(contents_);
          item->setText(0, FromFileText(entry.name));
          // Find gives an empty path for a local name the file lacks, so such an entry shows but
          // opens nothing.
          item->setData(0, kPathRole, QString::fromStdString(chm_->Find(entry.local)));
          add_contents(entry.children, item);
        }
      };
  std::function<void(const std::vector<SitemapEntry>&, int)> add_index =
      [&](const std::vector<SitemapEntry>& entries, int depth) {
        for (const SitemapEntry& entry : entries) {
          // The index is a flat list: nesting shows as four spaces per level, which ShowKeyword
          // trims away when it matches.
          auto* item = new QListWidgetItem(QString(depth * 4, ' ') + FromFileText(entry.name));
          item->setData(kPathRole, QString::fromStdString(chm_->Find(entry.local)));
          index_->addItem(item);
          add_index(entry.children, depth + 1);
        }
      };
  // A sitemap is parsed only when the file names it and it can be read. The contents tree is shown
  // fully expanded.
  if (auto hhc = chm_->Read(chm_->ContentsFile()); hhc && !chm_->ContentsFile().empty()) {
    add_contents(ParseSitemap(*hhc), nullptr);
    contents_->expandAll();
  }
  if (auto hhk = chm_->Read(chm_->IndexFile()); hhk && !chm_->IndexFile().empty()) {
    add_index(ParseSitemap(*hhk), 0);
  }
}

void HelpWindow::ShowDefaultTopic() {
  if (!EnsureOpen()) return;
  tabs_->setCurrentWidget(contents_);
  contents_->setFocus();  // the arrows go through the contents at once
  std::string topic = chm_->DefaultTopic();
  // With no default topic, the first contents entry that has a path, in tree order, is used.
  for (QTreeWidgetItemIterator it(contents_); topic.empty() && *it != nullptr; ++it) {
    topic = (*it)->data(0, kPathRole).toString().toStdString();
  }
  if (topic.empty()) {
    ShowMessage(QString::fromUtf8("El archivo de ayuda no tiene páginas."));
    return;
  }
  OpenPage(topic);
}

bool HelpWindow::ShowTopic(const std::string& topic) {
  if (!EnsureOpen()) return false;
  return OpenPage(topic);
}

bool HelpWindow::ShowContext(uint32_t context) {
  if (!EnsureOpen()) return false;
  const std::string topic = chm_->TopicForContext(context);
  if (topic.empty()) {
    // An unknown context still shows the default topic, but the caller is told it failed.
    ShowDefaultTopic();
    return false;
  }
  OpenPage(topic);
  return true;
}

void HelpWindow::ShowKeyword(const QString& keyword) {
  if (!EnsureOpen()) return;
  tabs_->setCurrentWidget(index_);
  index_->setFocus();
  const QString wanted = keyword.trimmed();
  QListWidgetItem* found = nullptr;
  // Exact matches come first (exact = 1), then prefix matches. For "print", an entry "Print" wins
  // over an earlier "Printers", and "Printers" is taken only when no entry matches exactly.
  for (int exact = 1; exact >= 0 && found == nullptr; --exact) {
    for (int row = 0; row < index_->count() && found == nullptr; ++row) {
      QListWidgetItem* item = index_->item(row);
      const QString name = item->text().trimmed();
      if (exact ? name.compare(wanted, Qt::CaseInsensitive) == 0
                : name.startsWith(wanted, Qt::CaseInsensitive)) {
        found = item;
      }
    }
  }
  const QString path = found != nullptr ? found->data(kPathRole).toString() : QString();
  if (path.isEmpty()) {
    index_->clearSelection();
    ShowDefaultTopic();
    // ShowDefaultTopic switched to the contents tab. The index comes back because a keyword was
    // asked for.
    tabs_->setCurrentWidget(index_);
    index_->setFocus();
    return;
  }
  index_->setCurrentItem(found);
  index_->scrollToItem(found);
  OpenPage(path.toStdString());
}

bool HelpWindow::OpenPage(const std::string& page) {
  // "/a.htm#sec" splits into the object "/a.htm" and the fragment "sec". Without "#", substr takes
  // the whole name.
  const std::size_t hash = page.find('#');
  const std::string path = chm_->Find(page.substr(0, hash));
  if (path.empty()) {
    ShowMessage(QString::fromUtf8("La página %1 no está en el archivo de ayuda.")
                    .arg(FromFileText(page.substr(0, hash))));
    return false;
  }
  QUrl url;
  url.setScheme(kScheme);
  url.setPath(QString::fromStdString(path));
  if (hash != std::string::npos) url.setFragment(QString::fromStdString(page.substr(hash + 1)));
  // The browser does not load again the page it has; a message may stand in
  // its place.
  if (showing_message_ && url == browser_->source()) {
    browser_->reload();
  } else {
    browser_->setSource(url, QTextDocument::HtmlResource);
  }
  showing_message_ = false;
  UpdateHistoryButtons();
  // Marks the page's entry in the contents, or clears the selection when no entry matches.
  SelectContentsEntry(QString::fromStdString(path));
  Present();
  return true;
}

void HelpWindow::SelectContentsEntry(const QString& path) {
  // The flag stays true until return, so the currentItemChanged this causes does not reopen the
  // page. The old value is restored when the function returns.
  const QScopedValueRollback marking(marking_contents_entry_, true);
  for (QTreeWidgetItemIterator it(contents_); *it != nullptr; ++it) {
    // The comparison ignores case, so an entry holding "/A.HTM" is marked for the page "/a.htm".
    if ((*it)->data(0, kPathRole).toString().compare(path, Qt::CaseInsensitive) == 0) {
      contents_->setCurrentItem(*it);
      return;
    }
  }
  contents_->clearSelection();
}

void HelpWindow::FitToScreen() {
  // The screen the user works on: the one under the pointer.
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  // Falls back to the window's own screen when the pointer is over no screen.
  if (screen == nullptr) screen = this->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  // At most nine tenths of the free area. A free area of 1920x1040 allows 1728x936, which leaves
  // 820x560 unchanged, while a free area 600 pixels high cuts the height to 540.
  const QSize most(available.width() * 9 / 10, available.height() * 9 / 10);
  resize(size().boundedTo(most));
  // Whole on that screen, frame and all; centred when it was not.
  const QRect frame = frameGeometry();
  // A frame that already lies wholly on the screen stays where it is.
  if (!available.contains(frame)) {
    QRect centred = frame;
    centred.moveCenter(available.center());
    move(centred.topLeft());
  }
}

void HelpWindow::Present() {
  // Fitting happens only while the window is hidden, so an open window keeps the size and place
  // the user gave it.
  if (!isVisible()) FitToScreen();
  show();
  // Raising and activating bring a window that is already open to the front.
  raise();
  activateWindow();
}

}  // namespace tto::htmlhelp
