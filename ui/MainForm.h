// The program's one window: the three inputs a, k and n, the five command
// buttons, the output area and the status line. The window holds its
// controls and nothing else: every command reads its inputs from the
// controls when it runs.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class TLongWork;
class TMemo;

// IfTrue when Cond holds, otherwise IfFalse; used for singular and plural
// endings.
QString IIfStr(bool Cond, const QString& IfTrue, const QString& IfFalse);

// The window is a dialog-style top-level window, which gives it the default
// button (Enter) and the cancel button (Esc) of the form it stands for.
class TForm1 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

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
    // The save dialog, made on the first save: building Qt's file dialog
    // costs more than the rest of the window. Null until then.
    QFileDialog* sd = nullptr;

  public slots:
    void BitBtn4Click(); // "Berechnen": the probability report
    void BitBtn3Click(); // "Ausgabe Speichern": the output area to a file
    void BitBtn5Click(); // "Möglichkeiten": every draw, numbered
    void BitBtn2Click(); // "Info"
    void BitBtn1Click(); // "Beenden"

  protected:
    // Esc runs "Beenden", as the form's cancel button.
    void keyPressEvent(QKeyEvent* event) override;
    // A close while a command works (the title bar's button, the desktop's
    // logout, a signal) stops the work and waits for its worker first; the
    // command then ends on its own.
    void closeEvent(QCloseEvent* event) override;

  private:
    // The builders of the constructor, in the order in which it calls them.
    void CreateParameterBox();
    void CreateOutputBox();
    void CreateStatusBar();
    void CreateTabOrder();
    void CreateConnections();
    // `sd`, made with its settings when first asked for.
    QFileDialog* SaveDialog();

    // The input check of both computing commands: true when all three edits
    // hold digit strings, otherwise shows the "Fehler" box.
    bool InputsAreNumbers();
    void SetStatus(const QString& text);

    // Runs the long work of the computing commands and the save; it also
    // tells when a command is under way, so that no other one starts.
    std::unique_ptr<TLongWork> longWork_;
};
