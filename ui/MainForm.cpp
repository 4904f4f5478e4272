// The window: its controls as the constructor's builders lay them out, and
// the five commands.
#include "MainForm.h"

#include "Application.h"
#include "Berechnungen.h"
#include "Conversions.h"
#include "ListSource.h"
#include "LongWork.h"
#include "Memo.h"
#include "MemoHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <functional>
namespace {

const QString kSeparatorLine = QStringLiteral("-------------------------------------------");

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The output area's failed commands end in the window's general error box.
class TWindowMemoHost final : public TMemoHost {
  public:
    void RunCommand(QWidget* area, const std::function<void()>& command) noexcept override {
        ::RunCommand(area, command);
    }
};

TMemoHost& WindowMemoHost() {
    static TWindowMemoHost host;
    return host;
}

// A save of the output area under the long-work dialog, on the save's own
// thread: its progress moves the bar, and from its point of no return the
// dialog offers no Abbrechen.
class TSaveUnderDialog final : public TMemoSaveProgress {
  public:
    explicit TSaveUnderDialog(TLongWork::TAside& aside) : aside_(aside) {}
    bool Step(qint64 done, qint64 total) override { return aside_.Tick(done, total); }
    void EndCancelling() override { aside_.EndCancelling(); }

  private:
    TLongWork::TAside& aside_;
};

// Shows the wait cursor for as long as it lives.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QPushButton* MakeButton(QWidget* parent, const QString& caption, const char* image,
                        const QRect& geometry) {
    auto* button = new QPushButton(QIcon(QString::fromLatin1(image)), caption, parent);
    button->setIconSize(QSize(16, 16));
    button->setGeometry(geometry);
    button->setAutoDefault(true);
    return button;
}

// Labels size themselves to their caption, so that a wider font than the one
// the layout was drawn for never cuts a caption off.
QLabel* MakeLabel(QWidget* parent, const QString& caption, const QRect& geometry) {
    auto* label = new QLabel(caption, parent);
    label->setGeometry(geometry);
    label->resize(std::max(geometry.width(), label->sizeHint().width()), geometry.height());
    return label;
}

// A group box that only frames its controls and leaves their keys to the
// window. A plain QGroupBox takes every key the platform theme counts as a
// button press (Qt 6.4 asks no more than that, checkable or not); under the
// GTK theme (GNOME, XFCE) Return and Enter are among them, so Return in an
// edit inside the box never reached the window's default button. The box
// is never checkable, so none of those keys is its own.
class TFrameBox : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    bool event(QEvent* event) override {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            !isCheckable())
            return QWidget::event(event);
        return QGroupBox::event(event);
    }
};

QLineEdit* MakeEdit(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(geometry);
    return edit;
}

} // namespace

QString IIfStr(bool Cond, const QString& IfTrue, const QString& IfFalse) {
    return Cond ? IfTrue : IfFalse;
}

TForm1::TForm1(QWidget* parent) : QDialog(parent), longWork_(std::make_unique<TLongWork>(this)) {
    InitResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ApplicationTitle());
    // The application's icon, set at start-up, is the window's; a window
    // made without the start-up (a test's, say) loads its own. Loading it
    // twice would decode every size twice.
    if (QApplication::windowIcon().isNull())
        setWindowIcon(ApplicationIcon());
    // No maximise button: the window's size is fixed, and a button that
    // does nothing would only puzzle.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    // Tahoma where it is installed, else a face of about its width.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(472, 315);

    CreateParameterBox();
    CreateOutputBox();
    CreateStatusBar();
    CreateTabOrder();
    CreateConnections();
    Edit1->setFocus();

    // Centred on the screen when first shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() = default;

// The inputs as two sentences, "Günstige Ereignisse:" a and "Es werden" k
// "aus" n "gezogen", above the five command buttons.
void TForm1::CreateParameterBox() {
    GroupBox1 = new TFrameBox(QStringLiteral(" Parameter "), this);
    GroupBox1->setGeometry(0, 0, 465, 97);
    Label1 = MakeLabel(GroupBox1, QStringLiteral("Günstige Ereignisse:"), {8, 16, 97, 13});
    Edit1 = MakeEdit(GroupBox1, QStringLiteral("1"), {112, 14, 41, 21});
    Label3 = MakeLabel(GroupBox1, QStringLiteral("Es werden"), {7, 40, 50, 13});
    Edit2 = MakeEdit(GroupBox1, QStringLiteral("5"), {112, 38, 41, 21});
    Label2 = MakeLabel(GroupBox1, QStringLiteral("aus"), {160, 40, 17, 13});
    Edit3 = MakeEdit(GroupBox1, QStringLiteral("8"), {184, 38, 41, 21});
    Label4 = MakeLabel(GroupBox1, QStringLiteral("gezogen"), {232, 40, 41, 13});
    // Each label names its edit, for a screen reader as for the eye; the
    // captions carry no mnemonic, so the ties add no keyboard shortcut.
    // Without its own name an edit would take the group box's, the same
    // " Parameter " for all three.
    Label1->setBuddy(Edit1);
    Label3->setBuddy(Edit2);
    Label4->setBuddy(Edit2);
    Label2->setBuddy(Edit3);
    Edit1->setAccessibleName(QStringLiteral("Günstige Ereignisse"));
    Edit2->setAccessibleName(QStringLiteral("Es werden … gezogen"));
    Edit3->setAccessibleName(QStringLiteral("aus"));
    BitBtn4 =
        MakeButton(GroupBox1, QStringLiteral("Berechnen"), ":/images/seite.xpm", {8, 64, 81, 25});
    BitBtn3 = MakeButton(GroupBox1, QStringLiteral("Ausgabe Speichern"), ":/images/speichern.xpm",
                         {96, 64, 121, 25});
    BitBtn5 = MakeButton(GroupBox1, QStringLiteral("Möglichkeiten"), ":/images/seite.xpm",
                         {224, 64, 89, 25});
    BitBtn2 = MakeButton(GroupBox1, QStringLiteral("Info"), ":/images/info.xpm", {320, 64, 59, 25});
    BitBtn1 =
        MakeButton(GroupBox1, QStringLiteral("Beenden"), ":/images/beenden.xpm", {384, 64, 75, 25});
    BitBtn4->setDefault(true);
}

// The output area, in a fixed-pitch face so that the report's value columns
// line up.
void TForm1::CreateOutputBox() {
    GroupBox2 = new TFrameBox(QStringLiteral(" Ausgabe "), this);
    GroupBox2->setGeometry(0, 104, 465, 185);
    Memo1 = new TMemo(GroupBox2);
    Memo1->SetHost(&WindowMemoHost());
    Memo1->setGeometry(8, 16, 449, 161);
    QFont fixed;
    fixed.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(11);
    Memo1->setFont(fixed);
}

void TForm1::CreateStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setGeometry(0, 296, 472, 19);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->showMessage(QStringLiteral("Bereit"));
}

QFileDialog* TForm1::SaveDialog() {
    if (sd != nullptr)
        return sd;
    sd = new QFileDialog(this, QStringLiteral("Ausgabe speichern"));
    sd->setAcceptMode(QFileDialog::AcceptSave);
    sd->setFileMode(QFileDialog::AnyFile);
    sd->setNameFilters({QStringLiteral("Textdateien (*.txt)"), QStringLiteral("Alle Dateien (*)")});
    sd->selectNameFilter(QStringLiteral("Textdateien (*.txt)"));
    sd->setDefaultSuffix(QStringLiteral("txt"));
    sd->setOption(QFileDialog::DontConfirmOverwrite);
    // Qt's own dialog: the same on every desktop, and reachable by tests.
    sd->setOption(QFileDialog::DontUseNativeDialog);
    return sd;
}

// The tab order runs through the inputs, then the buttons in the order of
// their use rather than their places, then the output area.
void TForm1::CreateTabOrder() {
    QWidget* const order[] = {Edit1,   Edit2,   Edit3,   BitBtn1, BitBtn2,
                              BitBtn3, BitBtn4, BitBtn5, Memo1};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

// Each button runs its command through RunCommand, so that a failure ends
// in the general error box and never reaches the event loop. While a
// command works, a click that still gets through (a programmatic one, say)
// starts nothing.
void TForm1::CreateConnections() {
    auto connectCommand = [this](QPushButton* button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] {
            if (longWork_->Busy())
                return;
            RunCommand(this, [this, handler] { (this->*handler)(); });
        });
    };
    connectCommand(BitBtn4, &TForm1::BitBtn4Click);
    connectCommand(BitBtn3, &TForm1::BitBtn3Click);
    connectCommand(BitBtn5, &TForm1::BitBtn5Click);
    connectCommand(BitBtn2, &TForm1::BitBtn2Click);
    connectCommand(BitBtn1, &TForm1::BitBtn1Click);
    // A long find in the output area shows the progress and Abbrechen of
    // the commands' long work.
    Memo1->SetLongRunner([this](const QString& label, const auto& work) {
        if (!longWork_->Busy())
            longWork_->RunHere(label, work);
    });
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BitBtn1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    longWork_->CancelAndWait();
    QDialog::closeEvent(event);
}

void TForm1::SetStatus(const QString& text) {
    StatusBar1->showMessage(text);
}

bool TForm1::InputsAreNumbers() {
    for (const QLineEdit* edit : {Edit1, Edit2, Edit3}) {
        if (!Berechnungen::IsNumeric(edit->text().toStdString())) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"),
                            QStringLiteral("Nicht alle eingegebenen Werte sind ganze Zahlen"),
                            QMessageBox::Ok, this);
            box.exec();
            return false;
        }
    }
    return true;
}

void TForm1::BitBtn4Click() {
    if (!InputsAreNumbers())
        return;
    const QString t1 = Edit1->text();
    const QString t2 = Edit2->text();
    const QString t3 = Edit3->text();
    const bool one = t1 == QLatin1String("1");

    Memo1->Clear();
    Memo1->AppendLine(QStringLiteral("Parameter: ") + t1 + QStringLiteral(" günstige") +
                      IIfStr(one, QStringLiteral("s"), QString()) + QStringLiteral(" Ereignis") +
                      IIfStr(one, QString(), QStringLiteral("se")));
    Memo1->AppendLine(QStringLiteral("Beim Ziehen von ") + t2 + QStringLiteral(" aus ") + t3);
    Memo1->AppendLine(kSeparatorLine);
    Memo1->AppendLine(QStringLiteral("Wahrscheinlichkeit wird berechnet, bitte warten..."));
    // Paint the waiting line now, before the work starts.
    Memo1->repaint();

    const std::int32_t n = rtl::StrToInt(t3.toStdString());
    const std::int32_t k = rtl::StrToInt(t2.toStdString());
    const std::int32_t a = rtl::StrToInt(t1.toStdString());

    Berechnungen::TPrefInXofY_Result R;
    Berechnungen::TProgress progress;
    longWork_->Run(progress, [&] { Berechnungen::PrefInXofY(a, k, n, R, &progress); });

    if (!R.ErrorText.empty()) {
        const QString error = ToQString(R.ErrorText);
        Memo1->AppendLine(QStringLiteral("Es trat ein Fehler auf: ") + error);
        SetStatus(QStringLiteral("Fehler beim Berechnen: ") + error);
        return;
    }

    const QString P = ToQString(rtl::FloatToStr(R.Probability));
    const QString D = ToQString(rtl::FloatToStr(R.Duration));
    const QString E = IIfStr(R.Duration == 1.0, QString(), QStringLiteral("n"));
    Memo1->AppendLine(kSeparatorLine);
    Memo1->AppendLine(QStringLiteral("Möglichkeiten:        ") +
                      ToQString(rtl::IntToStr(R.Possibilities)));
    const qsizetype S = Memo1->TextLength();
    Memo1->AppendLine(QStringLiteral("Wahrscheinlichkeit:   ") + P);
    Memo1->AppendLine(QStringLiteral("Dauer der Berechnung: ") + D + QStringLiteral(" Sekunde") +
                      E);

    Memo1->SetSelection(S, 22 + P.size());
    Memo1->setFocus();
    SetStatus(QStringLiteral("Wahrscheinlichkeit wurde in ") + D + QStringLiteral(" Sekunde") + E +
              QStringLiteral(" berechnet"));
}

void TForm1::BitBtn5Click() {
    if (!InputsAreNumbers())
        return;
    const std::int32_t n = rtl::StrToInt(Edit3->text().toStdString());
    const std::int32_t k = rtl::StrToInt(Edit2->text().toStdString());
    // The draws are not enumerated: the area writes each line from its
    // rank when it needs it. The sequence refuses k < 1 and a list beyond
    // 2^31 - 1 draws with the boxes the enumeration gave.
    const auto lines = std::make_shared<const TListSource>(Berechnungen::TDrawSequence(k, n));
    const qint64 c = lines->Count();

    const QString heading =
        QStringLiteral("Insgesamt ") + ToQString(rtl::IntToStr(c)) + QStringLiteral(" Ergebnis") +
        IIfStr(c == 1, QString(), QStringLiteral("se")) + QStringLiteral(" werden ausgegeben:");

    Memo1->BeginUpdate();
    try {
        Memo1->AppendLines(heading, lines);
    } catch (...) {
        Memo1->EndUpdate();
        throw;
    }
    Memo1->EndUpdate();
}

void TForm1::BitBtn3Click() {
    if (SaveDialog()->exec() != QDialog::Accepted)
        return;
    const QString path = sd->selectedFiles().value(0);
    // The dialog opens with this path the next time.
    sd->selectFile(path);
    bool saved = false;
    // The area's running totals are brought up to date here, so that the
    // save's threads and the window's painting meanwhile only read them.
    Memo1->TextLength();
    // Nothing of the save runs here, not even its last flush to the disk:
    // the window answers and Abbrechen works to the end.
    longWork_->RunAside(TLongWork::SaveLabel(), [&](TLongWork::TAside& aside) {
        TSaveUnderDialog progress(aside);
        saved = Memo1->SaveToFile(path, progress);
    });
    // Cancelled: the earlier file stays as it was, and nothing is shown.
    // Nor once the window was closed while the file was being committed:
    // a box with no window behind it would keep the program from ending.
    if (!saved || !isVisible())
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Ausgabe wurde erfolgreich in ") +
                        QDir::toNativeSeparators(path) + QStringLiteral(" gespeichert"),
                    QMessageBox::Ok, this);
    box.exec();
}

void TForm1::BitBtn2Click() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    ApplicationTitle() + QStringLiteral("\r\n© 2026 die Entwickler von ") +
                        ApplicationTitle(),
                    QMessageBox::Ok, this);
    box.exec();
}

void TForm1::BitBtn1Click() {
    close();
}
