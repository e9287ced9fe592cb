// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on Qt's offscreen platform: its controls, the keyboard,
// the runs it starts, the run modes of the command line and the ini file at
// closing. Hosting in a real X11 window is hosted_window_test.
#include "shell/main_form.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "shell/look.h"

namespace fs = std::filesystem;

namespace {

// Dismisses every message box that opens and records what it showed;
// `at_each_box` runs while a box is open, before it is dismissed.
class BoxCatcher {
 public:
  struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    // Button texts with every '&' removed, so a mnemonic marker never changes a comparison such as
    // {"OK"}.
    QStringList buttons;
    QString below;  // the informative text
  };

  // The timer polls every 5 ms. A box shown with exec() runs a nested event loop, so the timer
  // still fires while the code under test waits at the box. Only boxes that open while this
  // catcher exists are recorded, so create it before the action whose boxes a test checks.
  explicit BoxCatcher(std::function<void()> at_each_box = {}) {
    timer_.setInterval(5);
    // The lambda captures this; the timer is a member, so polling ends when the catcher is
    // destroyed.
    QObject::connect(&timer_, &QTimer::timeout, [this, at_each_box] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A box that was dismissed but not yet deleted stays a top-level widget while hidden;
        // skipping hidden ones keeps it from being recorded a second time.
        if (box == nullptr || !box->isVisible()) continue;
        QStringList buttons;
        for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
        boxes.push_back(
            {box->icon(), box->windowTitle(), box->text(), buttons, box->informativeText()});
        // The hook runs while the box is still open, so anything it does happens while the run
        // under test is paused at that box.
        if (at_each_box) at_each_box();
        // Clicking Ok ends the box's nested loop and lets the code that showed it go on.
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer_.start();
  }

  // The main texts of all recorded boxes, in the order shown.
  QStringList Texts() const {
    QStringList texts;
    for (const Box& b : boxes) texts << b.text;
    return texts;
  }

  std::vector<Box> boxes;

 private:
  QTimer timer_;
};

// Reads the whole file in binary mode, so "\r\n" line ends stay as written; a missing file gives
// an empty string, which is how tests check that no ini was written.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A form whose embedding always succeeds (or fails with `why`) and records
// the handle it was given.
struct FakeHost {
  // The result every embedding call returns.
  bool accept = true;
  // Copied into the caller's reason on every call.
  QString why = "no host here";
  // The handle passed by the last call; stays 0 if embedding was never tried.
  WId handle = 0;
  // How many times the form tried to embed itself.
  int calls = 0;

  // The returned callback holds a pointer to this FakeHost, so the host must outlive the form that
  // uses it.
  tto::HostEmbedder Embedder() {
    return [this](QWidget&, WId host, QString& reason) {
      ++calls;
      handle = host;
      reason = why;
      return accept;
    };
  }
};

// Looks a child up by object name and stops the whole test run with qFatal if there is none, so a
// renamed control fails loudly instead of being dereferenced as null.
template <typename T = QWidget>
T* Find(QWidget& form, const char* name) {
  T* w = form.findChild<T*>(name);
  if (w == nullptr) qFatal("no control %s", name);
  return w;
}

}  // namespace

// Qt Test runs each private slot as a test function and calls init() before each one.
class MainFormTest : public QObject {
  Q_OBJECT

 private:
  // A temporary folder for ORVE files and tables.
  std::unique_ptr<QTemporaryDir> temp_;
  fs::path Temp() const { return fs::path(temp_->path().toStdString()); }

  // Points the ini and the work folder into the test's temporary folder, so every test starts with
  // no Tempario.ini. Without a FakeHost, embedding always reports success.
  std::unique_ptr<tto::TMForm> MakeForm(std::vector<std::string> parameters = {},
                                        FakeHost* host = nullptr) {
    tto::FormOptions options;
    options.parameters = std::move(parameters);
    options.ini_path = Temp() / "Tempario.ini";
    options.work_folder = Temp() / "zwork";
    if (host != nullptr) {
      options.embed = host->Embedder();
    } else {
      options.embed = [](QWidget&, WId, QString&) { return true; };
    }
    return std::make_unique<tto::TMForm>(std::move(options));
  }

 private slots:
  void init() {
    // Replacing the pointer deletes the previous test's QTemporaryDir, and with it that test's
    // folder.
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    // The form is given zwork as its work folder; orve is where tests put ORVE files and point the
    // directory list.
    fs::create_directories(Temp() / "zwork");
    fs::create_directories(Temp() / "orve");
  }

  void WindowFrame() {
    auto form = MakeForm();
    QCOMPARE(form->objectName(), QString("MForm"));
    QCOMPARE(form->windowTitle(), QString("Exportar e importar datos entre Tempario y ORVE"));
    QCOMPARE(form->size(), QSize(599, 270));
    // Equal minimum and maximum sizes make the window non-resizable.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form->font().pixelSize(), 11);
    QCOMPARE(form->property("helpContext").toInt(), 3);
  }

  // Each row names a control, the object name of its parent panel, its geometry and its text. An
  // empty text is not checked.
  void ControlsAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QRect>("geometry");  // width 0: sized by its text
    QTest::addColumn<QString>("text");
    QTest::newRow("Draw3D2") << "Draw3D2"
                             << "MForm" << QRect(0, 0, 289, 101) << "";
    QTest::newRow("Draw3D3") << "Draw3D3"
                             << "MForm" << QRect(289, 0, 310, 101) << "";
    QTest::newRow("Draw3D1") << "Draw3D1"
                             << "MForm" << QRect(0, 101, 599, 169) << "";
    QTest::newRow("Label3") << "Label3"
                            << "Draw3D2" << QRect(24, 24, 265, 57)
                            << "Transformar datos desde ORVE hacia Tempario ";
    QTest::newRow("BExportar") << "BExportar"
                               << "Draw3D2" << QRect(88, 72, 89, 25) << "OK";
    QTest::newRow("Label4") << "Label4"
                            << "Draw3D3" << QRect(8, 24, 305, 57)
                            << "Transformar datos desde Tempario hacia ORVE";
    QTest::newRow("BImportar") << "BImportar"
                               << "Draw3D3" << QRect(96, 72, 89, 25) << "OK";
    QTest::newRow("Label5") << "Label5"
                            << "Draw3D1" << QRect(9, 5, 0, 0)
                            << "Carpeta en la que se encuentran los Ficheros TXT de ORVE";
    QTest::newRow("Label6") << "Label6"
                            << "Draw3D1" << QRect(9, 19, 0, 0) << "Ruta Actual:";
    QTest::newRow("Label2") << "Label2"
                            << "Draw3D1" << QRect(70, 20, 0, 0) << "";
    QTest::newRow("Directorios") << "Directorios"
                                 << "Draw3D1" << QRect(8, 34, 287, 106) << "";
    QTest::newRow("Unidades") << "Unidades"
                              << "Draw3D1" << QRect(8, 142, 137, 19) << "";
    QTest::newRow("Button1") << "Button1"
                             << "Draw3D1" << QRect(220, 142, 75, 21) << "F1 AYUDA";
    QTest::newRow("BClose") << "BClose"
                            << "Draw3D1" << QRect(385, 105, 89, 25) << "&Salir";
    QTest::newRow("Label1") << "Label1"
                            << "Draw3D1" << QRect(368, 142, 0, 0)
                            << "TransTemparioORVE para PL09 V-1.3";
  }

  void ControlsAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QString, panel);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto form = MakeForm();
    // Find stops the run if the control is missing, so w is never null below.
    QWidget* w = Find(*form, name.toLatin1().constData());
    QCOMPARE(w->parentWidget()->objectName(), panel);
    // For controls sized by their text only the top-left corner is fixed. For example, Label5 must
    // sit at (9, 5) whatever its width.
    if (geometry.width() == 0) {
      QCOMPARE(w->pos(), geometry.topLeft());
    } else {
      QCOMPARE(w->geometry(), geometry);
    }
    // Only labels and push buttons have their text compared; a text given for any other kind of
    // control is ignored.
    if (!text.isEmpty()) {
      if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->text(), text);
      if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), text);
    }
  }

  void FontsAndColours() {
    // A desktop with light text: the captions stay black on their panels.
    const QPalette desktop = QApplication::palette();
    QPalette light_text = desktop;
    light_text.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(light_text);
    auto form = MakeForm();
    // Restoring here, before any check can fail, keeps the white text from leaking into later
    // tests.
    QApplication::setPalette(desktop);
    for (const char* name : {"Label3", "Label4"}) {
      QLabel* caption = Find<QLabel>(*form, name);
      QCOMPARE(caption->palette().color(QPalette::WindowText), QColor(Qt::black));
      QCOMPARE(caption->font().family(), QString("Liberation Sans"));
      QVERIFY(caption->font().bold());
      QCOMPARE(caption->font().pixelSize(), 16);
      QVERIFY(caption->wordWrap());
    }
    struct Expected {
      const char* name;
      QColor colour;
      bool bold;
    };
    for (const Expected& e :
         {Expected{"Label1", Qt::red, true}, Expected{"Label2", Qt::red, true},
          Expected{"Label5", Qt::blue, false}, Expected{"Label6", Qt::blue, false}}) {
      QLabel* label = Find<QLabel>(*form, e.name);
      QCOMPARE(label->palette().color(QPalette::WindowText), e.colour);
      QCOMPARE(label->font().bold(), e.bold);
      QCOMPARE(label->font().pixelSize(), 11);
    }
    // The directory list and the drive box share the same light base colour.
    QCOMPARE(Find(*form, "Directorios")->palette().color(QPalette::Base), QColor(0xF0FBFF));
    QCOMPARE(Find(*form, "Unidades")->palette().color(QPalette::Base), QColor(0xF0FBFF));
  }

  // Each panel is a vertical gradient. The top, middle and bottom pixels are compared with the
  // expected colours.
  void PanelsRunFromEndColourOverMiddleToStartColour() {
    auto form = MakeForm();
    struct Expected {
      const char* name;
      QRgb top, middle, bottom;
    };
    for (const Expected& e : {Expected{"Draw3D2", 0xFFEEDD, 0xFFFFFF, 0xF9D37D},
                              Expected{"Draw3D3", 0xFFEEDD, 0xFFFFFF, 0xF9D37D},
                              Expected{"Draw3D1", 0xCCD8E6, 0xCFF2FE, 0xC2CDFE}}) {
      QWidget* panel = Find(*form, e.name);
      const QImage image = panel->grab().toImage();
      // The column two pixels from the right edge lies right of every control, so it shows only
      // the panel's background.
      const int x = image.width() - 2;  // right of every control
      // A tolerance of 3 per channel absorbs rounding in the drawn gradient.
      auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
               std::abs(qBlue(a) - qBlue(b)) <= 3;
      };
      QVERIFY2(near(image.pixel(x, 0), e.top), e.name);
      QVERIFY2(near(image.pixel(x, image.height() / 2), e.middle), e.name);
      QVERIFY2(near(image.pixel(x, image.height() - 1), e.bottom), e.name);
    }
  }

  void DirectoryListShowsPathThenSortedSubdirectories() {
    const fs::path base = Temp() / "orve";
    // ".hidden" and file.txt must not be listed: only directories whose names do not start with a
    // dot are shown.
    for (const char* name : {"b", "A", "C", ".hidden"}) fs::create_directories(base / name);
    std::ofstream(base / "file.txt") << "x";
    auto form = MakeForm();
    auto* list = Find<tto::DirectoryList>(*form, "Directorios");
    // The trailing slash is given on purpose; CurrentDirectory must report the path without it.
    list->SetCurrentDirectory(base.string() + "/");
    QCOMPARE(list->CurrentDirectory(), base.string());
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    QStringList expected{"/"};
    // relative_path drops the root, so this yields one row per path component after "/".
    for (const auto& part : base.relative_path()) expected << QString::fromStdString(part.string());
    // Subdirectories sort without regard to case: A, b, C, rather than the byte order A, C, b.
    expected << "A"
             << "b"
             << "C";
    QCOMPARE(rows, expected);
    // The current row is the last path component, four rows from the end. For example, for
    // /tmp/x/orve the rows are "/", tmp, x, orve, A, b, C: size 7, current row 3.
    QCOMPARE(list->currentRow(), expected.size() - 4);
    QCOMPARE(Find<QLabel>(*form, "Label2")->text(), QString::fromStdString(base.string()));

    // A double click makes a row current; the root is reported as "/".
    list->setCurrentRow(0);
    // Selecting a row alone leaves the current directory unchanged; only a double click opens the
    // row.
    QCOMPARE(list->CurrentDirectory(), base.string());
    emit list->itemDoubleClicked(list->item(0));
    QCOMPARE(list->CurrentDirectory(), std::string("/"));
  }

  void DriveBoxFollowsTheListAndReturnsToTheDrivesDirectory() {
    auto form = MakeForm();
    auto* list = Find<tto::DirectoryList>(*form, "Directorios");
    auto* drives = Find<QComboBox>(*form, "Unidades");
    const std::string orve = (Temp() / "orve").string();
    list->SetCurrentDirectory(orve);
    // The drive box shows the file system that holds the current directory.
    const std::string drive = drives->currentData().toByteArray().toStdString();
    // Either the root or a prefix that ends at a path separator, so "/home" cannot match
    // "/home2/...".
    QVERIFY(drive == "/" || orve.starts_with(drive + "/"));
    // Choosing that drive again shows the directory that is current on it.
    list->SetCurrentDirectory(orve);
    // The activated signal is emitted directly, the same as picking the current drive from the box
    // again.
    emit drives->activated(drives->currentIndex());
    QCOMPARE(list->CurrentDirectory(), orve);
  }

  void LongPathIsShortenedAtItsStart() {
    fs::path deep = Temp();
    // Twelve components of about 22 characters each give a path far wider than the label.
    for (int i = 0; i < 12; ++i) deep /= "carpeta_de_ficheros_" + std::to_string(i);
    fs::create_directories(deep);
    auto form = MakeForm();
    Find<tto::DirectoryList>(*form, "Directorios")->SetCurrentDirectory(deep.string());
    auto* label = Find<QLabel>(*form, "Label2");
    // Leading components are cut and replaced by ".../". The last two names are kept, and the
    // result fits in 287 pixels, the width of the directory list.
    QVERIFY(label->text().startsWith(".../"));
    QVERIFY(label->text().endsWith("/carpeta_de_ficheros_10/carpeta_de_ficheros_11"));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= 287);
  }

  void KeyboardOrder() {
    auto form = MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QApplication::setActiveWindow(form.get());
    // QTRY_COMPARE retries because focus arrives only after the window has been activated.
    QTRY_COMPARE(QApplication::focusWidget(), Find(*form, "BExportar"));
    QStringList order;
    // Six Tab presses visit every focusable control once.
    for (int i = 0; i < 6; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"BExportar", "BImportar", "BClose", "Directorios", "Unidades",
                                 "Button1"}));
    // After six Tab presses the focus has wrapped round to the first control.
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("BExportar"));
    // The focus has passed over both run buttons; both are still default buttons.
    QVERIFY(Find<QPushButton>(*form, "BExportar")->isDefault());
    QVERIFY(Find<QPushButton>(*form, "BImportar")->isDefault());

    // Escape does nothing.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(form->isVisible());
  }

  void EnterClicksTheFocusedButton() {
    // The folder is made current and then removed, so both runs below find the current folder
    // missing.
    const fs::path gone = Temp() / "gone";
    fs::create_directories(gone);
    auto form = MakeForm();
    Find<tto::DirectoryList>(*form, "Directorios")->SetCurrentDirectory(gone.string());
    fs::remove(gone);
    form->show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Created after show(), so only the boxes raised by the key presses are recorded.
    BoxCatcher boxes;
    for (const char* name : {"BExportar", "BImportar"}) {
      QWidget* button = Find(*form, name);
      button->setFocus();
      QTest::keyClick(button, Qt::Key_Return);
    }
    // A missing folder stops a run at its first box, and outside hosted mode the buttons stay
    // enabled, so the second Return still starts a run.
    QCOMPARE(boxes.Texts(), (QStringList{"No existe la carpeta", "No existe la carpeta"}));
    QWidget* close = Find(*form, "BClose");
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Return);
    // Return on the focused close button closes the window.
    QVERIFY(!form->isVisible());
  }

  void ImportModeFocusesTheImportButton() {
    FakeHost host;
    // Hosted import mode hides the export panel, so the first focusable control is the import
    // button.
    auto form = MakeForm({"importar", "a04b2"}, &host);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QApplication::setActiveWindow(form.get());
    QTRY_COMPARE(QApplication::focusWidget(), Find(*form, "BImportar"));
  }

  void EnterOnListRunsOnCurrentDirectoryThenOpensSelectedRow() {
    const fs::path orve = Temp() / "orve";
    fs::create_directories(orve / "sub");
    auto form = MakeForm();
    auto* list = Find<tto::DirectoryList>(*form, "Directorios");
    list->SetCurrentDirectory(orve.string());
    // The last row is "sub". setCurrentRow only selects it and leaves the current directory at
    // orve.
    list->setCurrentRow(list->count() - 1);  // "sub", selected only
    BoxCatcher boxes;
    // While the run buttons are enabled, Return on the list starts the export run; the selected
    // row is not opened.
    QTest::keyClick(list, Qt::Key_Return);
    // The export run over the empty current folder, not over "sub".
    QVERIFY(!boxes.boxes.empty());
    QCOMPARE(boxes.Texts().last(), QString("Proceso finalizado"));
    QVERIFY(boxes.Texts().first().startsWith("No existe archivo de"));
    // The outcome code is -1 after an export run over a folder with no ORVE files.
    QCOMPARE(form->State().outcome_code, -1);
    for (const BoxCatcher::Box& box : boxes.boxes) {
      QCOMPARE(box.icon, QMessageBox::NoIcon);
      QCOMPARE(box.title, QString("transTempexOrve"));
      QCOMPARE(box.buttons, QStringList{"OK"});
    }
    // After a finished run both run buttons are disabled, which makes Return on the list open the
    // row instead.
    QVERIFY(!Find(*form, "BExportar")->isEnabled());
    QVERIFY(!Find(*form, "BImportar")->isEnabled());
    QCOMPARE(list->CurrentDirectory(), orve.string());
    // The busy cursor set for the run must be gone once it ends.
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // With both run buttons disabled, Enter makes the selected row current.
    const auto shown = boxes.boxes.size();
    list->setCurrentRow(list->count() - 1);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->CurrentDirectory(), (orve / "sub").string());
    QCOMPARE(boxes.boxes.size(), shown);
  }

  // A run waiting at a message box must ignore the run buttons and Return on the list; otherwise a
  // nested run would add its own boxes.
  void ClicksWhileARunWaitsAtItsBoxesStartNoOtherRun() {
    auto form = MakeForm();
    auto* list = Find<tto::DirectoryList>(*form, "Directorios");
    list->SetCurrentDirectory((Temp() / "orve").string());
    QPushButton* run_buttons[] = {Find<QPushButton>(*form, "BExportar"),
                                  Find<QPushButton>(*form, "BImportar")};
    // At every box the run shows, both run buttons are clicked and Enter is
    // pressed on the list before the box is dismissed.
    BoxCatcher boxes([&] {
      for (QPushButton* b : run_buttons) b->click();
      QTest::keyClick(list, Qt::Key_Return);
    });
    run_buttons[0]->click();
    const QStringList texts = boxes.Texts();
    // One export run over the empty folder: its six messages, then the end.
    QCOMPARE(texts.size(), 7);
    QCOMPARE(texts.last(), QString("Proceso finalizado"));
    QCOMPARE(texts.count("Proceso finalizado"), 1);
  }

  // A close asked for while a run waits at its first box (the host going
  // away, the user) cuts nothing: the run shows all its messages, then the
  // window closes, writing the run's outcome once in hosted mode.
  void CloseDuringARunIsDoneAtItsEnd_data() {
    // Launch parameters, and the exact ini content expected after closing; an empty string means
    // no ini file.
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QString>("ini");
    QTest::newRow("normal window") << QStringList{} << "";
    // An export run over the empty folder ends with outcome -1, and the ini is written with "\r\n"
    // line ends.
    QTest::newRow("hosted") << QStringList{"ambos", "a04b2"}
                            << "[Transformadores]\r\nTransformado=-1\r\n";
  }

  void CloseDuringARunIsDoneAtItsEnd() {
    QFETCH(QStringList, parameters);
    QFETCH(QString, ini);
    std::vector<std::string> params;
    // MakeForm takes std::string parameters.
    for (const QString& p : parameters) params.push_back(p.toStdString());
    FakeHost host;
    auto form = MakeForm(params, &host);
    Find<tto::DirectoryList>(*form, "Directorios")->SetCurrentDirectory((Temp() / "orve").string());
    form->show();
    int closed = 0;
    // Counts Closed signals, so a close that is deferred and then carried out shows up exactly
    // once.
    QObject::connect(form.get(), &tto::TMForm::Closed, [&] { ++closed; });
    bool open_after_close = false;
    BoxCatcher boxes([&] {
      // At the first box the close request must be refused: close() returns false and the window
      // stays visible.
      if (boxes.boxes.size() == 1) open_after_close = !form->close() && form->isVisible();
    });
    Find<QPushButton>(*form, "BExportar")->click();
    QVERIFY(open_after_close);
    const QStringList texts = boxes.Texts();
    // All seven texts still appear, so the refused close did not cut the run short.
    QCOMPARE(texts.size(), 7);
    QCOMPARE(texts.last(), QString("Proceso finalizado"));
    QVERIFY(!form->isVisible());
    QCOMPARE(closed, 1);
    // In the normal row no ini exists, and ReadFile's empty string equals the expected "".
    QCOMPARE(QString::fromStdString(ReadFile(Temp() / "Tempario.ini")), ini);
  }

  // The error box keeps the error's text and says below it where the error
  // arose and what to do next.
  void ErrorBoxSaysWhereAndWhatToDo() {
    const fs::path file = Temp() / "orve" / "orve_sesiones.txt";
    std::ofstream(file, std::ios::binary) << "0ORVE_SESIONES.TXT\r\n1PL9101 L08000855\r\n1PL9102 L\r\n";
    auto form = MakeForm();
    Find<tto::DirectoryList>(*form, "Directorios")->SetCurrentDirectory((Temp() / "orve").string());
    BoxCatcher boxes;
    QTest::mouseClick(Find(*form, "BExportar"), Qt::LeftButton);
    QVERIFY(!boxes.boxes.empty());
    const BoxCatcher::Box& box = boxes.boxes.back();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QString("':' is not a valid integer value."));
    // Below the error: "Lugar: " with the file path and line, then a blank line, then the advice
    // for correcting a line.
    QCOMPARE(box.below, QString::fromStdString("Lugar: " + file.string() + ", línea 3\n\n" +
                                               tto::AdviceText(tto::Advice::kCorrectLine)));
  }

  // Qt's own texts follow the program's: Spanish here, so a box's button
  // says "Aceptar".
  void QtTextsInTheLanguageOfTheProgram() {
    QTranslator translator;
    // Removing the translator at the end keeps Qt's own texts untranslated for the other tests,
    // which expect "OK".
    QVERIFY(tto::LoadQtTexts(translator));
    QMessageBox box(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text().remove('&'), QString("Aceptar"));
    QCoreApplication::removeTranslator(&translator);
  }

  void MissingFolderOutsideHostedModeKeepsButtons() {
    const fs::path gone = Temp() / "gone";
    fs::create_directories(gone);
    auto form = MakeForm();
    Find<tto::DirectoryList>(*form, "Directorios")->SetCurrentDirectory(gone.string());
    // The folder is gone before the click, so the import run stops at its folder check.
    fs::remove(gone);
    BoxCatcher boxes;
    QTest::mouseClick(Find(*form, "BImportar"), Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList{"No existe la carpeta"});
    QVERIFY(Find(*form, "BExportar")->isEnabled());
    QVERIFY(Find(*form, "BImportar")->isEnabled());
    // Outcome 0 and no ini: outside hosted mode a missing folder changes neither.
    QCOMPARE(form->State().outcome_code, 0);
    QVERIFY(!fs::exists(Temp() / "Tempario.ini"));
  }

  void ErrorInARunShowsTheErrorBoxAndKeepsButtons() {
    // The import run needs Tempario's solution, which this work folder lacks.
    auto form = MakeForm();
    Find<tto::DirectoryList>(*form, "Directorios")->SetCurrentDirectory((Temp() / "orve").string());
    BoxCatcher boxes;
    QTest::mouseClick(Find(*form, "BImportar"), Qt::LeftButton);
    // The run stops at the error: exactly one critical box, and no "Proceso finalizado".
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].title, QString("transTempexOrve"));
    QVERIFY(boxes.boxes[0].text.endsWith('.'));
    QVERIFY(Find(*form, "BExportar")->isEnabled());
    QVERIFY(Find(*form, "BImportar")->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // Hosted mode needs exactly two parameters: a mode and a window handle in hexadecimal. Mode and
  // digits may be in either case. With one or three parameters the window opens normally with both
  // panels.
  void RunModes_data() {
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<bool>("export_panel");
    QTest::addColumn<bool>("import_panel");
    QTest::addColumn<QString>("error");
    QTest::newRow("no parameters") << QStringList{} << false << true << true << "";
    QTest::newRow("one") << QStringList{"exportar"} << false << true << true << "";
    QTest::newRow("three") << QStringList{"exportar", "a04b2", "x"} << false << true << true << "";
    QTest::newRow("importar") << QStringList{"importar", "a04b2"} << true << false << true << "";
    QTest::newRow("EXPORTAR") << QStringList{"EXPORTAR", "A04B2"} << true << true << false << "";
    QTest::newRow("ambos") << QStringList{"ambos", "a04b2"} << true << true << true << "";
    // A "0x" prefix is rejected. The rejected text is shown with a '$' put in front.
    QTest::newRow("0x prefix") << QStringList{"exportar", "0xa04b2"} << false << true << true
                               << "'$0xa04b2' is not a valid integer value.";
    // Nine hex digits, one more than 32 bits hold, is rejected with the same kind of message.
    QTest::newRow("too large") << QStringList{"exportar", "100000000"} << false << true << true
                               << "'$100000000' is not a valid integer value.";
  }

  void RunModes() {
    QFETCH(QStringList, parameters);
    QFETCH(bool, hosted);
    QFETCH(bool, export_panel);
    QFETCH(bool, import_panel);
    QFETCH(QString, error);
    std::vector<std::string> params;
    for (const QString& p : parameters) params.push_back(p.toStdString());
    FakeHost host;
    // Created before the form, because the handle errors are shown while the constructor runs.
    BoxCatcher boxes;
    auto form = MakeForm(params, &host);
    QCOMPARE(form->State().hosted_mode, hosted);
    QCOMPARE(form->State().outcome_code, 0);
    // "a04b2" is read as hexadecimal, so the host receives 0xA04B2.
    if (hosted) QCOMPARE(host.handle, WId(0xA04B2));
    QWidget* export_panel_widget = Find(*form, "Draw3D2");
    QWidget* import_panel_widget = Find(*form, "Draw3D3");
    QCOMPARE(!export_panel_widget->isHidden(), export_panel);
    QCOMPARE(!import_panel_widget->isHidden(), import_panel);
    // A panel left alone fills the top band; with both, each keeps its part.
    const QRect band(0, 0, 599, 101);
    if (export_panel && !import_panel) QCOMPARE(export_panel_widget->geometry(), band);
    if (import_panel && !export_panel) QCOMPARE(import_panel_widget->geometry(), band);
    if (export_panel && import_panel) {
      QCOMPARE(export_panel_widget->geometry(), QRect(0, 0, 289, 101));
      QCOMPARE(import_panel_widget->geometry(), QRect(289, 0, 310, 101));
    }
    // The import button keeps its place inside its panel whatever the panel's geometry.
    QCOMPARE(Find(*form, "BImportar")->pos(), QPoint(96, 72));
    QCOMPARE(boxes.Texts(), error.isEmpty() ? QStringList{} : QStringList{error});
    // A rejected handle stops before any embedding is tried.
    if (!error.isEmpty()) QCOMPARE(host.calls, 0);
  }

  void HostThatCannotTakeTheWindowOpensItNormally() {
    FakeHost host;
    host.accept = false;
    // The host's reason is shown with a full stop added, in a critical box, and the form falls
    // back to a normal window.
    host.why = "This display (wayland) cannot take the window into the host window";
    BoxCatcher boxes;
    auto form = MakeForm({"exportar", "a04b2"}, &host);
    QVERIFY(!form->State().hosted_mode);
    QVERIFY(!Find(*form, "Draw3D3")->isHidden());
    QCOMPARE(boxes.Texts(), QStringList{host.why + "."});
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    form->close();
    // Outside hosted mode closing writes no ini.
    QVERIFY(!fs::exists(Temp() / "Tempario.ini"));
  }

  // The Windows-side launcher hands on a window handle it could not turn
  // into an X11 window as it is, without the client-area file: the handle
  // names no window, whatever X11 window happens to carry that number.
  void HandleTheLauncherCouldNotMapNamesNoWindow() {
    FakeHost host;
    BoxCatcher boxes;
    tto::FormOptions options;
    // The handle text "0002006c" is reported as $2006C: upper case, no leading zeros.
    options.parameters = {"exportar", "0002006c"};
    options.ini_path = Temp() / "Tempario.ini";
    // With from_launcher set the form does not pass this handle to the embedder at all, so
    // host.calls stays 0.
    options.from_launcher = true;
    options.embed = host.Embedder();
    tto::TMForm form(std::move(options));
    QVERIFY(!form.State().hosted_mode);
    QCOMPARE(host.calls, 0);
    QCOMPARE(boxes.Texts(), QStringList{"No hay ninguna ventana con el identificador $2006C."});
    form.close();
    QVERIFY(!fs::exists(Temp() / "Tempario.ini"));
  }

  void WithoutX11TheWindowCannotBeEmbedded() {
    // On the offscreen platform there is no X11 display, so embedding must fail and the reason
    // must name the platform.
    QWidget window;
    QString why;
    QVERIFY(!tto::EmbedInX11Host(window, 0xA04B2, why));
    QVERIFY2(why.contains("offscreen"), qPrintable(why));
  }

  void ClosingWritesTheIniOnlyInHostedMode() {
    {
      // The inner scope destroys this form before the hosted one is built.
      auto form = MakeForm();
      form->show();
      QTest::mouseClick(Find(*form, "BClose"), Qt::LeftButton);
      QVERIFY(!form->isVisible());
      QVERIFY(!fs::exists(Temp() / "Tempario.ini"));
    }
    FakeHost host;
    auto form = MakeForm({"ambos", "a04b2"}, &host);
    form->show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Alt+S triggers the close button through the mnemonic in "&Salir".
    QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(!form->isVisible());  // a mnemonic clicks after a short delay
    // A hosted window closed without any run writes outcome 0.
    QCOMPARE(ReadFile(Temp() / "Tempario.ini"),
             std::string("[Transformadores]\r\nTransformado=0\r\n"));
  }

  void HostedMissingFolderClosesAndWritesItsOutcome_data() {
    // The hosted mode, and the outcome value expected in the ini after the missing-folder box.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("value");
    QTest::newRow("export") << "exportar"
                            << "-1";
    QTest::newRow("import") << "importar"
                            << "0";
  }

  void HostedMissingFolderClosesAndWritesItsOutcome() {
    QFETCH(QString, mode);
    QFETCH(QString, value);
    const fs::path gone = Temp() / "gone";
    fs::create_directories(gone);
    FakeHost host;
    auto form = MakeForm({mode.toStdString(), "a04b2"}, &host);
    Find<tto::DirectoryList>(*form, "Directorios")->SetCurrentDirectory(gone.string());
    fs::remove(gone);
    form->show();
    BoxCatcher boxes;
    // Enter on the closed drive box clicks the one visible run button.
    QTest::keyClick(Find(*form, "Unidades"), Qt::Key_Return);
    QCOMPARE(boxes.Texts(), QStringList{"No existe la carpeta"});
    // In hosted mode the missing-folder box ends the session: the window closes by itself and
    // writes the ini.
    QVERIFY(!form->isVisible());
    QCOMPARE(QString::fromStdString(ReadFile(Temp() / "Tempario.ini")),
             "[Transformadores]\r\nTransformado=" + value + "\r\n");
  }

  void UnwritableIniIsReportedAndTheWindowClosesAnyway() {
    tto::FormOptions options;
    options.parameters = {"exportar", "a04b2"};
    // The parent folder does not exist, so writing the ini must fail.
    options.ini_path = Temp() / "no such folder" / "Tempario.ini";
    options.embed = [](QWidget&, WId, QString&) { return true; };
    tto::TMForm form(std::move(options));
    form.show();
    BoxCatcher boxes;
    // Closing still succeeds. The failure is reported in one critical box that names the path,
    // with a full stop added.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(boxes.Texts(), QStringList{QString::fromStdString(
                                "Unable to write to " +
                                (Temp() / "no such folder" / "Tempario.ini").string() + ".")});
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
  }
};

int main(int argc, char** argv) {
  // Set before QApplication is constructed, because the platform plugin is chosen while the
  // application starts.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The style is set before any form is built, so every test draws its controls with Fusion.
  QApplication::setStyle("Fusion");
  MainFormTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_form_test.moc"
