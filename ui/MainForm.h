// The program's one window: the three inputs a, k and n, the five command
// buttons, the output area and the status line. The window holds its
// controls and nothing else: every command reads its inputs from the
// controls when it runs.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCoreApplication;
class QFileDialog;
class QIcon;
class QLocale;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class TMemo;

// IfTrue when Cond holds, otherwise IfFalse; used for singular and plural
// endings.
QString IIfStr(bool Cond, const QString& IfTrue, const QString& IfFalse);

// The application title, "Losomat": the caption of the general error box.
QString ApplicationTitle();

// The decimal separator that `locale` writes, as one character ('.' when it
// has none of one byte).
char DecimalSeparatorOf(const QLocale& locale);

// The program's icon, in the sizes a desktop asks for.
QIcon ApplicationIcon();

// Installs Qt's German translation (qtbase_de from Qt's translations folder)
// into `application`, so that the file dialog and the boxes speak German like
// the rest of the program, whatever the user's locale. Returns false, and
// changes nothing, where the translation is not installed.
bool InstallGermanTranslation(QCoreApplication& application);

// `message` with the full stop that the general error box adds: one is
// appended when the message is not empty and its last character comes after
// '.' in the character order (a letter or a digit, say).
QString WithFullStop(const QString& message);

// Runs `command`; any failure it raises ends it and is shown in the general
// error box (the failure's message, the application title as caption, an
// error icon, OK), after which the program runs on. Nothing escapes.
void RunCommand(QWidget* parent, const std::function<void()>& command);

// The window is a dialog-style top-level window, which gives it the default
// button (Enter) and the cancel button (Esc) of the form it stands for.
class TForm1 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label3;
    QLineEdit* Edit2;
    QLabel* Label2;
    QLineEdit* Edit3;
    QLabel* Label4;
    QPushButton* BitBtn4;
    QPushButton* BitBtn3;
    QPushButton* BitBtn5;
    QPushButton* BitBtn2;
    QPushButton* BitBtn1;
    QGroupBox* GroupBox2;
    TMemo* Memo1;
    QStatusBar* StatusBar1;
    QFileDialog* sd;

  public slots:
    void BitBtn4Click(); // "Berechnen": the probability report
    void BitBtn3Click(); // "Ausgabe Speichern": the output area to a file
    void BitBtn5Click(); // "Möglichkeiten": every draw, numbered
    void BitBtn2Click(); // "Info"
    void BitBtn1Click(); // "Beenden"

  protected:
    // Esc runs "Beenden", as the form's cancel button.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The input check of both computing commands: true when all three edits
    // hold digit strings, otherwise shows the "Fehler" box.
    bool InputsAreNumbers();
    void SetStatus(const QString& text);
};
