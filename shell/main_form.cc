// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/main_form.cc
#include "shell/main_form.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QCollator>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStorageInfo>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "core/errors.h"
#include "core/texts.h"
#include "platform/dbf/table.h"
#include "platform/ini/ini_file.h"
#include "shell/app_help.h"
#include "shell/host_embedding.h"
#include "shell/host_handle.h"
#include "shell/look.h"
#include "shell/run_thread.h"

namespace tto {
namespace {

using host_embedding::CloseRequestWatch;
using host_embedding::FromPath;
using host_embedding::HostClientFollower;
using host_embedding::HostWatch;
using host_embedding::NoWindowWithHandle;
using host_embedding::ReadWhole;

// The client area is fixed. The two top panels, 289 and 310 pixels wide, fill the 599-pixel width,
// and the top band of 101 plus the lower panel of 169 fills the 270-pixel height.
constexpr int kClientWidth = 599;
constexpr int kClientHeight = 270;
constexpr int kTopBandHeight = 101;
// This is the help context given to the window and its controls. F1 looks it up on the focused
// widget and its parents.
constexpr int kHelpContext = 3;
const QColor kListBackground(0xF0, 0xFB, 0xFF);

// The run panels' captions: Arial bold at 16 pixels (Liberation Sans is
// metric-compatible with Arial).
QFont CaptionFont() {
  // The families are tried in order, so the second is used only when the first is absent.
  QFont font;
  font.setFamilies({"Liberation Sans", "Arial"});
  font.setPixelSize(16);
  font.setBold(true);
  return font;
}

// adjustSize runs after the font and text are set, so the label's size fits them. A label made
// with empty text, like label2_, starts minimal and is resized when its text changes.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QColor colour, bool bold,
                  QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font = label->font();
  font.setBold(bold);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->setContentsMargins(0, 0, 0, 0);
  label->move(at);
  label->adjustSize();
  return label;
}

// The OK button's glyph: a green check mark.
QIcon CheckMarkGlyph() {
  // The tick is stroked twice, wide and dark and then narrow and light, so it shows with a dark
  // outline.
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath tick;
  tick.moveTo(2.5, 9.5);
  tick.lineTo(7.0, 14.0);
  tick.lineTo(15.5, 3.5);
  p.setPen(QPen(QColor(0x00, 0x60, 0x00), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
  p.setPen(QPen(QColor(0x20, 0xB0, 0x20), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
  return QIcon(pixmap);
}

// The close button's glyph: a door frame with the door standing open.
QIcon DoorGlyph() {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The dark opening and its frame.
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.0));
  p.setBrush(QColor(0x20, 0x20, 0x20));
  p.drawRect(QRectF(5.5, 1.5, 9, 15));
  // The open door, seen at an angle, hinged on the left of the frame.
  QPolygonF door;
  door << QPointF(5.5, 1.5) << QPointF(10.5, 3.5) << QPointF(10.5, 17.0) << QPointF(5.5, 16.5);
  p.setPen(QPen(QColor(0x60, 0x40, 0x10), 1.0));
  p.setBrush(QColor(0xD8, 0xA0, 0x40));
  p.drawPolygon(door);
  // Its knob.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x60, 0x40, 0x10));
  p.drawEllipse(QPointF(9.0, 10.0), 0.9, 0.9);
  return QIcon(pixmap);
}

// A folder glyph for the directory list, open for the directories on the
// path, closed for the subdirectories.
QIcon FolderGlyph(bool open) {
  // The closed glyph is the body plus a tab; the open one adds a lighter flap over the body.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(0x80, 0x60, 0x00));
  p.setBrush(QColor(0xFF, 0xE0, 0x70));
  p.drawRect(1, 4, 13, 9);
  p.drawRect(1, 2, 5, 2);
  if (open) {
    QPolygon flap;
    flap << QPoint(1, 13) << QPoint(4, 7) << QPoint(15, 7) << QPoint(14, 13);
    p.setBrush(QColor(0xFF, 0xF4, 0xB0));
    p.drawPolygon(flap);
  }
  return QIcon(pixmap);
}

// A program text from the catalogue, for Qt.
QString Ui(const char* text) { return QString::fromUtf8(text); }

// The path is stored as bytes, not as a QString, so a name that does not decode in the locale's
// encoding still leads back to the same directory.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kLevelRole = Qt::UserRole + 2;
constexpr int kIndentPerLevel = 8;

// Indents each row of the directory list by its depth.
class DirectoryRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // The row's left edge moves right by its depth times 8. For example, level 3 starts 24 pixels
    // in.
    indented.rect.adjust(index.data(kLevelRole).toInt() * kIndentPerLevel, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width grows by the same indent so the text is not clipped. The height stays at 16 to
    // match the icons.
    size.rwidth() += index.data(kLevelRole).toInt() * kIndentPerLevel;
    size.setHeight(16);
    return size;
  }
};

// Only ASCII letters change, so "IMPORTAR" matches "importar" whatever the locale.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The folder of the program's own executable file.
std::filesystem::path ProgramFolder() {
  // /proc/self/exe names the real executable even when it was started through a link. When it
  // cannot be read, Qt's application folder is used.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path();
  return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}


}  // namespace

// "MS Sans Serif" has a character height of 11 pixels; Liberation Sans at the
// same height comes close to its widths.
QFont WindowFont() {
  QFont font;
  font.setFamilies({"Liberation Sans", "Arial", "DejaVu Sans"});
  font.setPixelSize(11);
  return font;
}

// Leading components are dropped one at a time until the rest fits. For example,
// "/home/u/data/orve" that is too wide tries ".../u/data/orve", then ".../data/orve", then
// ".../orve". If none fits, Qt elides from the left. A path of a single component goes straight to
// the elision.
QString ShortenPath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  const QStringList parts = path.split('/', Qt::SkipEmptyParts);
  for (qsizetype first = 1; first < parts.size(); ++first) {
    const QString candidate =
        "..."
        "/" +
        parts.mid(first).join('/');
    if (metrics.horizontalAdvance(candidate) <= width) return candidate;
  }
  return metrics.elidedText(path, Qt::ElideLeft, width);
}

GradientPanel::GradientPanel(QWidget* parent, QColor start, QColor middle, QColor end)
    : QWidget(parent), start_(start), middle_(middle), end_(end) {}

void GradientPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The gradient runs top to bottom: the end colour at the top, the middle colour halfway, the
  // start colour at the bottom.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0.0, end_);
  gradient.setColorAt(0.5, middle_);
  gradient.setColorAt(1.0, start_);
  painter.fillRect(rect(), gradient);
}

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new DirectoryRowDelegate(this));
  setIconSize(QSize(16, 16));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows wider than the list are cut off rather than scrolled.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QListWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
}

void DirectoryList::SetCurrentDirectory(const std::string& path) {
  // An empty path becomes "/", and trailing slashes are trimmed except for the root's own. For
  // example, "/home/u//" becomes "/home/u".
  std::string normal = path.empty() ? "/" : path;
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  current_ = normal;

  // clear deletes the previous items, so no earlier row pointer stays valid after this call.
  clear();
  // The icons are drawn once, on the first call, when the application already exists.
  static const QIcon open_folder = FolderGlyph(true);
  static const QIcon closed_folder = FolderGlyph(false);
  auto add_row = [this](const std::string& row_path, const QString& text, int level,
                        const QIcon& icon) {
    auto* item = new QListWidgetItem(icon, text, this);
    item->setData(kPathRole, QByteArray::fromStdString(row_path));
    item->setData(kLevelRole, level);
  };
  // The root and each directory down to the current one.
  add_row("/", "/", 0, open_folder);
  int level = 0;
  // Each slash ends one directory row. For "/home/u", the loop adds "/home" shown as "home" at
  // level 1, then "/home/u" shown as "u" at level 2. For "/" the loop does not run.
  for (std::size_t start = 1; start < current_.size();) {
    std::size_t slash = current_.find('/', start);
    if (slash == std::string::npos) slash = current_.size();
    add_row(current_.substr(0, slash), FromPath(current_.substr(start, slash - start)), ++level,
            open_folder);
    start = slash + 1;
  }
  // The current directory is the last path row, counted before its children are added.
  const int current_row = count() - 1;

  // Its subdirectories, ignoring letter case in the user's language. Hidden
  // ones (".name") are left out as everywhere on this system.
  std::vector<std::pair<QString, std::string>> children;
  std::error_code ec;
  // With error_code overloads, an unreadable directory stops the listing and leaves only the path
  // rows, and entries denied by permissions are skipped.
  for (std::filesystem::directory_iterator
           it(current_, std::filesystem::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    // is_directory follows symbolic links, so links to directories are listed. An entry whose type
    // cannot be read counts as no directory.
    if (name.starts_with('.') || !it->is_directory(type_ec)) continue;
    children.emplace_back(FromPath(name), name);
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Names the collator holds equal, such as "Data" and "data", are ordered by their raw bytes, so
  // the sort order is strict and the same every time.
  std::sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
    const int order = collator.compare(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  // The separate prefix for the root keeps children as "/usr" rather than "//usr".
  const std::string prefix = current_ == "/" ? "/" : current_ + "/";
  for (const auto& [text, name] : children) add_row(prefix + name, text, level + 1, closed_folder);

  // The current directory's row is selected and scrolled into view before the signal, which
  // updates the path label and the drive box.
  setCurrentRow(current_row);
  scrollToItem(item(current_row));
  emit CurrentDirectoryChanged();
}

void DirectoryList::OpenSelected() {
  if (QListWidgetItem* selected = currentItem()) {
    // The path is copied out before SetCurrentDirectory clears the list, which deletes this item.
    SetCurrentDirectory(selected->data(kPathRole).toByteArray().toStdString());
  }
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  // The form filters this list's key presses first. Enter reaches this handler only when no run
  // button could be clicked.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OpenSelected();
    return;
  }
  QListWidget::keyPressEvent(event);
}

namespace {

// The drive box as screen readers see it. On Linux Qt names a combo box by
// its current item, leaving its name to a label beside it, which this one
// lacks; here it has its accessible name, as Qt gives it elsewhere, with the
// current drive as its value and the drives' list as its child.
class DriveBoxAccessible : public QAccessibleWidget {
 public:
  explicit DriveBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    // With no accessible name set, the current drive's text serves as the name as well as the
    // value.
    const bool unnamed = kind == QAccessible::Name && Box()->accessibleName().isEmpty();
    if (kind == QAccessible::Value || unnamed) return Box()->currentText();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // Expanded and collapsed follow whether the popup list is on screen at the moment of asking.
    state.expanded = Box()->view()->isVisible();
    state.collapsed = !state.expanded;
    return state;
  }
  int childCount() const override { return 1; }
  // The popup list is the only child, at index 0.
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == Box()->view() ? 0 : -1;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    // Show-menu and press both toggle the popup. Every other action goes to the base class.
    if (action != showMenuAction() && action != pressAction()) {
      QAccessibleWidget::doAction(action);
    } else if (Box()->view()->isVisible()) {
      Box()->hidePopup();
    } else {
      Box()->showPopup();
    }
  }

 private:
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

// Any other object gets null, and Qt then builds its default interface for it.
QAccessibleInterface* DriveBoxAccessibleFactory(const QString& /*class_name*/, QObject* object) {
  auto* box = dynamic_cast<DriveBox*>(object);
  return box != nullptr ? new DriveBoxAccessible(box) : nullptr;
}

}  // namespace

DriveBox::DriveBox(QWidget* parent, DirectoryList* directories)
    : QComboBox(parent), directories_(directories) {
  // The static initialiser installs the factory once per process, when the first DriveBox is
  // built.
  static const bool factory_installed = [] {
    QAccessible::installFactory(DriveBoxAccessibleFactory);
    return true;
  }();
  (void)factory_installed;
  std::vector<std::pair<std::string, QString>> drives;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    // The root is kept as local 8-bit bytes to match the paths the directory list holds.
    const std::string root = QFile::encodeName(volume.rootPath()).toStdString();
    std::error_code ec;
    // Qt's rootPath is still shown for each volume. The text is the root followed by " [name]"
    // when the volume has a name.
    if (!std::filesystem::is_directory(root, ec)) continue;  // a file mounted over a file
    QString text = volume.rootPath();
    if (!volume.name().isEmpty()) text += " [" + volume.name() + "]";
    drives.emplace_back(root, text);
  }
  if (drives.empty()) drives.emplace_back("/", "/");
  // Sorting by root and then text, and then keeping the first of each root, leaves one row per
  // mount point. For example, two volumes both at "/mnt" leave the one whose text sorts first.
  std::sort(drives.begin(), drives.end());
  drives.erase(std::unique(drives.begin(), drives.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               drives.end());
  for (const auto& [root, text] : drives) addItem(text, QByteArray::fromStdString(root));

  connect(directories_, &DirectoryList::CurrentDirectoryChanged, this,
          [this] { FollowDirectoryList(); });
  // activated is sent only when the user chooses a drive. The setCurrentIndex in
  // FollowDirectoryList therefore never calls ChooseDrive back.
  connect(this, &QComboBox::activated, this, [this](int index) { ChooseDrive(index); });
}

void DriveBox::FollowDirectoryList() {
  // The longest root that holds the current directory is chosen, and "/" holds every directory.
  // For example, "/media/usb/x" with the roots "/" and "/media/usb" selects "/media/usb", whose 10
  // characters beat 1.
  const std::string& current = directories_->CurrentDirectory();
  int best = -1;
  std::size_t best_length = 0;
  for (int i = 0; i < count(); ++i) {
    const std::string root = itemData(i).toByteArray().toStdString();
    const bool holds = root == "/" || current == root ||
                       (current.starts_with(root) && current[root.size()] == '/');
    if (holds && root.size() >= best_length) {
      best = i;
      best_length = root.size();
    }
  }
  if (best < 0) return;
  setCurrentIndex(best);
  // The last directory seen on each drive is remembered, so ChooseDrive can return to it.
  current_by_drive_[itemData(best).toByteArray().toStdString()] = current;
}

void DriveBox::ChooseDrive(int index) {
  const std::string root = itemData(index).toByteArray().toStdString();
  // The remembered directory is used only if it still exists; otherwise the drive's root is used.
  std::string directory = root;
  if (auto it = current_by_drive_.find(root); it != current_by_drive_.end()) {
    std::error_code ec;
    if (std::filesystem::is_directory(it->second, ec)) directory = it->second;
  }
  // SetCurrentDirectory emits CurrentDirectoryChanged, which runs FollowDirectoryList and records
  // the directory for this drive again.
  directories_->SetCurrentDirectory(directory);
}

bool EmbedInX11Host(QWidget& window, WId host, QString& why,
                    const std::filesystem::path& client_file) {
  // Only the xcb platform can re-parent into a foreign X11 window (the
  // offscreen platform answers for X11 too, without a connection).
  auto* x11 = QGuiApplication::platformName() == "xcb"
                  ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                  : nullptr;
  // On failure the reason goes into `why`, and nothing has been changed on the window.
  if (x11 == nullptr || x11->connection() == nullptr) {
    why = QString::fromStdString(
        Fill(Tx("Esta pantalla (%s) no puede llevar la ventana dentro de la de Tempario; se "
                "abre por su cuenta"),
             {QGuiApplication::platformName().toStdString()}));
    return false;
  }
  // Make sure the handle names a window before Qt takes it as a parent.
  xcb_connection_t* connection = x11->connection();
  xcb_generic_error_t* error = nullptr;
  // The reply itself is unused and freed at once; only whether the request raised an error
  // matters.
  std::free(xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(host)), &error));
  if (error != nullptr) {
    std::free(error);
    why = NoWindowWithHandle(host);
    return false;
  }
  // The client-area file must already parse here, so a bad file fails before the window is
  // re-parented.
  if (!client_file.empty() && !ParseHostClientPlace(ReadWhole(client_file))) {
    why = QString::fromStdString(
        Fill(Tx("No se puede leer en %s dónde está la zona de trabajo de la ventana de Tempario"),
             {FromPath(client_file.string()).toStdString()}));
    return false;
  }
  // The window is frameless because it sits inside the host's window, which has its own frame.
  window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  window.winId();  // creates the native window that is re-parented
  // The foreign window lives as long as the program; it is never deleted, as
  // deleting it would take the embedded window with it.
  QWindow* host_window = QWindow::fromWinId(host);
  // After re-parenting, the window starts at (2, 2) of the host's X11 window; the follower may
  // move it from there.
  window.windowHandle()->setParent(host_window);
  window.move(2, 2);
  std::function<void()> place;
  if (!client_file.empty()) {
    // The follower's QObject parent is the window, so it lives as long as the window. Place runs
    // once at once for the first position.
    auto* follower =
        new HostClientFollower(window, connection, static_cast<xcb_window_t>(host), client_file);
    follower->Place();
    place = [follower] { follower->Place(); };
  }
  // HostWatch is also parented to the window. With a client file, each move or resize of the host
  // places the window again.
  new HostWatch(window, connection, static_cast<xcb_window_t>(host), std::move(place));
  return true;
}

TMForm::TMForm(FormOptions options) : options_(std::move(options)) {
  setObjectName("MForm");
  // The controls must exist before FormCreate, which hides and resizes the run panels.
  CreateControls();
  FormCreate();
}

void TMForm::CreateControls() {
  setWindowTitle("Exportar e importar datos entre Tempario y ORVE");
  // The hints leave only the title, the system menu and the close button. With the fixed size
  // below, the window cannot be resized or maximised.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(WindowFont());
  QPalette palette = this->palette();
  // The window's background takes the button colour.
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);
  setProperty("helpContext", kHelpContext);

  draw3d2_ = new GradientPanel(this, QColor(0xF9D37D), QColor(0xFFFFFF), QColor(0xFFEEDD));
  draw3d2_->setObjectName("Draw3D2");
  draw3d2_->setGeometry(0, 0, 289, kTopBandHeight);
  draw3d3_ = new GradientPanel(this, QColor(0xF9D37D), QColor(0xFFFFFF), QColor(0xFFEEDD));
  draw3d3_->setObjectName("Draw3D3");
  draw3d3_->setGeometry(289, 0, 310, kTopBandHeight);
  // The lower panel spans the full width below the top band and is 169 pixels tall, which
  // completes the 270-pixel height.
  draw3d1_ = new GradientPanel(this, QColor(0xC2CDFE), QColor(0xCFF2FE), QColor(0xCCD8E6));
  draw3d1_->setObjectName("Draw3D1");
  draw3d1_->setGeometry(0, kTopBandHeight, kClientWidth, 169);

  // Labels first, so the buttons lie above them.
  auto caption = [](QWidget* panel, const char* name, const char* text, QRect geometry) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(name);
    label->setFont(CaptionFont());
    // Black whatever the desktop's colours, on the panel's light gradient.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 0, 0, 0);
    label->setGeometry(geometry);
    return label;
  };
  caption(draw3d2_, "Label3", "Transformar datos desde ORVE hacia Tempario ", {24, 24, 265, 57});
  // Label4 is kept so it can get the help context below.
  QLabel* label4 =
      caption(draw3d3_, "Label4", "Transformar datos desde Tempario hacia ORVE", {8, 24, 305, 57});

  const QColor blue(0x00, 0x00, 0xFF);
  const QColor red(0xFF, 0x00, 0x00);
  MakeLabel(draw3d1_, "Label5", "Carpeta en la que se encuentran los Ficheros TXT de ORVE", blue,
            false, {9, 5});
  MakeLabel(draw3d1_, "Label6", "Ruta Actual:", blue, false, {9, 19});
  // label2_ starts empty; ShowCurrentDirectory fills it with the current path whenever the
  // directory changes.
  label2_ = MakeLabel(draw3d1_, "Label2", {}, red, true, {70, 20});
  MakeLabel(draw3d1_, "Label1", "TransTemparioORVE para PL09 V-1.3", red, true, {368, 142});

  auto button = [](QWidget* panel, const char* name, const QString& text, const QIcon& glyph,
                   QRect geometry) {
    auto* b = new QPushButton(glyph, text, panel);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setIconSize(QSize(18, 18));
    b->setAutoDefault(true);  // Enter clicks the focused button
    b->setStyle(ButtonStyle());
    return b;
  };
  const QIcon check_mark = CheckMarkGlyph();
  b_exportar_ = button(draw3d2_, "BExportar", "OK", check_mark, {88, 72, 89, 25});
  b_importar_ = button(draw3d3_, "BImportar", "OK", check_mark, {96, 72, 89, 25});
  // Both run buttons stay default buttons: an auto-default button stops being
  // the default when it loses the focus, outside a dialog.
  for (QPushButton* b : {b_exportar_, b_importar_}) {
    // The run buttons drop auto-default and become permanent defaults. The other buttons stay
    // auto-default.
    b->setAutoDefault(false);
    b->setDefault(true);
  }
  // The ampersand makes Alt with the next letter a mnemonic for this button.
  b_close_ = button(draw3d1_, "BClose", "&Salir", DoorGlyph(), {385, 105, 89, 25});

  directorios_ = new DirectoryList(draw3d1_);
  directorios_->setObjectName("Directorios");
  directorios_->setGeometry(8, 34, 287, 106);
  unidades_ = new DriveBox(draw3d1_, directorios_);
  unidades_->setObjectName("Unidades");
  unidades_->setGeometry(8, 142, 137, 19);
  for (QWidget* list : {static_cast<QWidget*>(directorios_), static_cast<QWidget*>(unidades_)}) {
    QPalette list_palette = list->palette();
    list_palette.setColor(QPalette::Base, kListBackground);
    list_palette.setColor(QPalette::Button, kListBackground);
    list->setPalette(list_palette);
    // The form filters key presses on both lists so that Enter there can start a run.
    list->installEventFilter(this);
  }
  button1_ = button(draw3d1_, "Button1", "F1 AYUDA", {}, {220, 142, 75, 21});

  // What each control does, for screen readers (accessible names and
  // descriptions) and, on the run buttons and the folder list, for the
  // pointer (tooltips).
  draw3d2_->setAccessibleName(Ui(Tx("Exportar: de ORVE a Tempario")));
  draw3d3_->setAccessibleName(Ui(Tx("Importar: de Tempario a ORVE")));
  draw3d1_->setAccessibleName(Ui(Tx("Carpeta de los ficheros de ORVE")));
  const auto explain = [](QWidget* control, const char* name, const char* what, bool tooltip) {
    control->setAccessibleName(Ui(name));
    control->setAccessibleDescription(Ui(what));
    if (tooltip) control->setToolTip(Ui(what));
  };
  explain(b_exportar_, Tx("Exportar de ORVE a Tempario"),
          Tx("Lee los ficheros TXT de ORVE de la carpeta actual y rehace con ellos las tablas de "
             "Tempario en la carpeta de trabajo."),
          true);
  explain(b_importar_, Tx("Importar de Tempario a ORVE"),
          Tx("Lee el horario resuelto por Tempario y escribe ORVE_HORARIO.TXT en la carpeta "
             "actual."),
          true);
  explain(directorios_, Tx("Carpetas"),
          Tx("Carpetas de la unidad. Haga doble clic en una carpeta para que sea la carpeta "
             "actual, la de los ficheros TXT de ORVE."),
          true);
  explain(unidades_, Tx("Unidad"),
          Tx("Unidad o sistema de archivos cuyas carpetas muestra la lista de encima."), true);
  // The rows take the pointer: the list's tooltip goes on them too.
  directorios_->viewport()->setToolTip(directorios_->toolTip());
  unidades_->view()->setAccessibleName(Ui(Tx("Unidades")));
  explain(b_close_, Tx("Salir"), Tx("Cierra el programa."), false);
  explain(button1_, Tx("Ayuda"), Tx("Abre la ayuda del programa (tecla F1)."), false);
  label2_->setAccessibleDescription(Ui(Tx("Carpeta actual, la que usan las transformaciones.")));

  // The property sits on each control so the F1 search stops at the first widget in the focus
  // chain that has it.
  for (QWidget* w :
       std::initializer_list<QWidget*>{draw3d2_, b_exportar_, label4, b_importar_, draw3d1_,
                                       b_close_, directorios_, unidades_, button1_}) {
    w->setProperty("helpContext", kHelpContext);
  }
  setTabOrder(b_exportar_, b_importar_);
  setTabOrder(b_importar_, b_close_);
  setTabOrder(b_close_, directorios_);
  setTabOrder(directorios_, unidades_);
  setTabOrder(unidades_, button1_);

  connect(b_exportar_, &QPushButton::clicked, this, [this] { BExportarClick(); });
  connect(b_importar_, &QPushButton::clicked, this, [this] { BImportarClick(); });
  connect(b_close_, &QPushButton::clicked, this, [this] { close(); });
  connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(directorios_, &DirectoryList::CurrentDirectoryChanged, this,
          [this] { ShowCurrentDirectory(); });

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] {
    // A widget without the property reads as 0, so the search moves on to its parent. With no
    // focused widget, the window's own context is used.
    for (QWidget* w = focusWidget(); w != nullptr; w = w->parentWidget()) {
      if (const int context = w->property("helpContext").toInt(); context != 0) {
        ShowHelpContext(context);
        return;
      }
    }
    ShowHelpContext(kHelpContext);
  });

  std::error_code ec;
  const std::filesystem::path start = std::filesystem::current_path(ec);
  // The starting folder is the process's working directory, or "/" if it cannot be read. The
  // signals connected above and in DriveBox fill the path label and pick the drive from this first
  // call.
  directorios_->SetCurrentDirectory(ec ? "/" : start.string());
}

void TMForm::FormCreate() {
  // The outcome defaults to 0, the value written on close if no run sets another.
  state_.outcome_code = 0;
  // Only exactly two parameters mean hosted mode; any other count leaves a standalone window.
  if (options_.parameters.size() != 2) return;
  RunWithErrorBox(*this, [this] {
    // The second parameter is the handle. An invalid one throws, and the error box shows it.
    const WId host = HostHandleFromParameter(options_.parameters[1]);
    QString why;
    // The launcher hands on a Win32 handle as it is when it names no window.
    if (options_.from_launcher && options_.host_client_file.empty()) {
      throw Error(NoWindowWithHandle(host).toStdString(), Advice::kStartFromHost);
    }
    // An embedder given in the options replaces the X11 one.
    const HostEmbedder embed =
        options_.embed ? options_.embed : [this](QWidget& window, WId host, QString& why) {
          return EmbedInX11Host(window, host, why, options_.host_client_file);
        };
    // A throw here leaves hosted_mode false. The window then opens on its own, and FormClose
    // writes nothing to the ini file.
    if (!embed(*this, host, why)) throw Error(why.toStdString(), Advice::kStartFromHost);
    state_.hosted_mode = true;
    // The mode word leaves one run panel, which then fills the top band.
    const std::string mode = AsciiLower(options_.parameters[0]);
    if (mode == "importar") {
      draw3d2_->hide();
      draw3d3_->setGeometry(0, 0, kClientWidth, kTopBandHeight);
    } else if (mode == "exportar") {
      draw3d3_->hide();
      draw3d2_->setGeometry(0, 0, kClientWidth, kTopBandHeight);
    }
  });
}

void TMForm::FormClose() {
  // closed_ keeps the value from being written twice if close events arrive again. A standalone
  // window never writes.
  if (closed_ || !state_.hosted_mode) return;
  closed_ = true;
  // The launcher names the ini file; otherwise it is Tempario.ini beside the executable.
  const std::filesystem::path ini =
      options_.ini_path.empty() ? ProgramFolder() / "Tempario.ini" : options_.ini_path;
  // A failed write is shown, and the window closes all the same: the host
  // then finds no new value, and a window that cannot be closed would help
  // no one.
  RunWithErrorBox(*this, [&] {
    // The outcome is written as decimal text, so -1 becomes "-1".
    WriteIniString(ini, "Transformadores", "Transformado", std::to_string(state_.outcome_code));
  });
}

void TMForm::closeEvent(QCloseEvent* event) {
  // A run is never cut: a close asked for meanwhile (by the run itself in
  // hosted mode, by the host going away, by the user) is done at its end.
  if (running_) {
    close_requested_ = true;
    event->ignore();
    return;
  }
  // The value is written before the window accepts the close. Closed is then queued to end the
  // event loop.
  FormClose();
  event->accept();
  emit Closed();
}

void TMForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first visible, enabled control in this order gets the focus. isVisibleTo checks against
  // the form, so in hosted import mode the hidden export button is passed over.
  if (focusWidget() != nullptr) return;
  for (QWidget* w : std::initializer_list<QWidget*>{b_exportar_, b_importar_, b_close_,
                                                    directorios_, unidades_, button1_}) {
    if (w->isVisibleTo(this) && w->isEnabled()) {
      w->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

void TMForm::keyPressEvent(QKeyEvent* event) {
  // Escape does nothing; so does every other key that no control took.
  event->accept();
}

bool TMForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter in the folder list or the drive box clicks the first run button it can. When none can
    // be clicked, the key goes on to that control, and the list then opens its selected folder.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (watched == directorios_ || watched == unidades_) && ClickFirstRunButton()) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TMForm::ClickFirstRunButton() {
  // Export comes first, so it wins when both run buttons are shown and enabled.
  for (QPushButton* b : {b_exportar_, b_importar_}) {
    if (b->isVisibleTo(this) && b->isEnabled()) {
      b->click();
      return true;
    }
  }
  return false;
}

void TMForm::ShowCurrentDirectory() {
  const QString path = FromPath(directorios_->CurrentDirectory());
  // The path is shortened to the list's width, so the label never runs wider than the list above
  // it.
  label2_->setText(ShortenPath(path, label2_->fontMetrics(), directorios_->width()));
  label2_->adjustSize();
}

void TMForm::Run(void (*run)(RunContext&)) {
  // A click that arrives while a run waits at one of its message boxes does
  // not start another run.
  if (running_) return;
  running_ = true;
  close_requested_ = false;
  // The watch lives only until Run returns, when its filter is removed again.
  const CloseRequestWatch watch(*this, close_requested_);
  RunOffUiThread(*this, *this, [&](RunHost& host) {
    // Each run gets a fresh context: the shared state, the work folder from the options or else
    // the default one, the local clock and an empty transfer folder.
    RunContext context{
        .host = host,
        .state = state_,
        .work_folder =
            options_.work_folder.empty() ? dbf::DefaultWorkFolder() : options_.work_folder,
        .clock = LocalNow,
        .transfer_folder = {}};
    // Errors thrown by the run are shown in a box through the host.
    RunWithErrorBox(host, [&] { run(context); });
  });
  running_ = false;
  // A close asked for during the run is carried out now that running_ is false, so closeEvent
  // accepts it.
  if (close_requested_) close();
}

void TMForm::BExportarClick() { Run(RunExport); }

void TMForm::BImportarClick() { Run(RunImport); }

void TMForm::Button1Click() {
  // The help file is set again before showing the contents, so this button always opens that file.
  qApp->setProperty("helpFile", "ORVE.chm");
  ShowHelpContents();
}

std::string TMForm::CurrentDirectory() { return directorios_->CurrentDirectory(); }

void TMForm::ShowMessage(std::string_view text) { ShowBox(this, QMessageBox::NoIcon, text); }

void TMForm::ShowError(std::string_view text) { ShowBox(this, QMessageBox::Critical, text); }

void TMForm::ShowErrorBox(std::string_view text, std::string_view place, std::string_view advice) {
  std::string below;
  // The informative text is the place line, a blank line, then the advice. Either one alone
  // appears without the blank line.
  if (!place.empty()) below = Fill(Tx("Lugar: %s"), {place});
  if (!advice.empty()) below += (below.empty() ? "" : "\n\n") + std::string(advice);
  ShowBox(this, QMessageBox::Critical, text, below);
}

void TMForm::SetWaitCursor(bool shown) {
  // Qt stacks override cursors, so this guard keeps exactly one push for each restore.
  if (shown == wait_cursor_) return;
  wait_cursor_ = shown;
  if (shown) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void TMForm::DisableRunButtons() {
  b_exportar_->setEnabled(false);
  b_importar_->setEnabled(false);
}

// close goes through closeEvent, so during a run the window closes only when the run ends.
void TMForm::CloseWindow() { close(); }

}  // namespace tto
