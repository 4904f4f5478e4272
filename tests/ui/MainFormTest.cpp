// The window driven as a user drives it: keys and mouse clicks on the real
// form, and the real message boxes and file dialog, answered from a timer.
#include "MainForm.h"
#include "Conversions.h"
#include "Memo.h"
#include "Memory.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

// What a message box showed.
struct Box {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Calls `act` on the next modal window of type T that opens while the test
// waits in a nested event loop (a box's or a dialog's exec). Several can wait
// at once, each for its own kind of window.
template <class T> QPointer<QTimer> OnNextModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
    return timer;
}

// Reads the next message box into `box` and presses its OK button.
QPointer<QTimer> AnswerNextBox(Box& box) {
    return OnNextModal<QMessageBox>([&box](QMessageBox* messageBox) {
        box.caption = messageBox->windowTitle();
        box.text = messageBox->text();
        box.icon = messageBox->icon();
        box.buttons = static_cast<int>(messageBox->buttons().size());
        QAbstractButton* ok = messageBox->button(QMessageBox::Ok);
        QVERIFY(ok != nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
}

// Types `name` into the save dialog and confirms it, or cancels.
void AnswerSaveDialog(const QString& name, QString* openedWith = nullptr) {
    OnNextModal<QFileDialog>([name, openedWith](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit != nullptr);
        if (openedWith != nullptr)
            *openedWith = QDir(dialog->directory()).filePath(edit->text());
        if (name.isEmpty()) {
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            return;
        }
        // Set rather than typed: typing opens the name completer, whose popup
        // appears when the folder has been read and would take the Return.
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

QStringList Lines(const TForm1& form) {
    QString text = form.Memo1->Text();
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;

    void Type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void SetInputs(const QString& a, const QString& k, const QString& n) {
        Type(form->Edit1, a);
        Type(form->Edit2, k);
        Type(form->Edit3, n);
    }
    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  private slots:
    void init() {
        rtl::SetDecimalSeparator(',');
        form = std::make_unique<TForm1>();
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void cleanup() {
        form.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->metaObject()->className()));
    }

    void startState() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Losomat"));
        QCOMPARE(form->size(), QSize(472, 315));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->Edit1->text(), QStringLiteral("1"));
        QCOMPARE(form->Edit2->text(), QStringLiteral("5"));
        QCOMPARE(form->Edit3->text(), QStringLiteral("8"));
        QCOMPARE(form->Memo1->Text(), QString());
        QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Bereit"));
        QCOMPARE(QApplication::focusWidget(), form->Edit1);
        QCOMPARE(form->GroupBox1->title(), QStringLiteral(" Parameter "));
        QCOMPARE(form->GroupBox2->title(), QStringLiteral(" Ausgabe "));
        QCOMPARE(form->Label1->text(), QStringLiteral("Günstige Ereignisse:"));
        QCOMPARE(form->BitBtn5->text(), QStringLiteral("Möglichkeiten"));
        QCOMPARE(form->BitBtn3->geometry(), QRect(96, 64, 121, 25));
        QCOMPARE(form->Memo1->geometry(), QRect(8, 16, 449, 161));
        QCOMPARE(form->StatusBar1->geometry(), QRect(0, 296, 472, 19));
        for (QPushButton* b :
             {form->BitBtn1, form->BitBtn2, form->BitBtn3, form->BitBtn4, form->BitBtn5})
            QVERIFY2(!b->icon().pixmap(16, 16).isNull(), qPrintable(b->text()));
        QVERIFY(form->BitBtn4->isDefault());
        QCOMPARE(form->sd->windowTitle(), QStringLiteral("Ausgabe speichern"));
        QCOMPARE(form->sd->nameFilters(), QStringList({QStringLiteral("Textdateien (*.txt)"),
                                                       QStringLiteral("Alle Dateien (*)")}));
        QCOMPARE(form->sd->defaultSuffix(), QStringLiteral("txt"));
        QVERIFY(form->sd->testOption(QFileDialog::DontConfirmOverwrite));
    }

    void tabOrderCyclesThroughAllControls() {
        const QWidget* expected[] = {form->Edit2,   form->Edit3,   form->BitBtn1,
                                     form->BitBtn2, form->BitBtn3, form->BitBtn4,
                                     form->BitBtn5, form->Memo1,   form->Edit1};
        for (const QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void inputCheck_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("list");
        const QString texts[] = {QString(),
                                 QStringLiteral("-5"),
                                 QStringLiteral("+5"),
                                 QStringLiteral(" 5"),
                                 QStringLiteral("5a"),
                                 QStringLiteral("5 ")};
        for (int field = 1; field <= 3; ++field)
            for (const QString& text : texts)
                for (const bool list : {false, true})
                    QTest::addRow("field %d '%s' %s", field, qPrintable(text),
                                  list ? "list" : "compute")
                        << field << text << list;
    }

    void inputCheck() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(bool, list);
        form->Memo1->SetText(QStringLiteral("vorher"));
        form->StatusBar1->showMessage(QStringLiteral("Status"));
        Type(field == 1 ? form->Edit1 : field == 2 ? form->Edit2 : form->Edit3, text);
        Box box;
        AnswerNextBox(box);
        Click(list ? form->BitBtn5 : form->BitBtn4);
        QCOMPARE(box.caption, QStringLiteral("Fehler"));
        QCOMPARE(box.text, QStringLiteral("Nicht alle eingegebenen Werte sind ganze Zahlen"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, 1);
        QCOMPARE(form->Memo1->Text(), QStringLiteral("vorher"));
        QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Status"));
    }

    void computeWorkedExample() {
        form->Memo1->SetText(QStringLiteral("alter Inhalt"));
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        const QStringList lines = Lines(*form);
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[0], QStringLiteral("Parameter: 1 günstiges Ereignis"));
        QCOMPARE(lines[1], QStringLiteral("Beim Ziehen von 5 aus 8"));
        QCOMPARE(lines[2], QString(43, QLatin1Char('-')));
        QCOMPARE(lines[3], QStringLiteral("Wahrscheinlichkeit wird berechnet, bitte warten..."));
        QCOMPARE(lines[4], QString(43, QLatin1Char('-')));
        QCOMPARE(lines[5], QStringLiteral("Möglichkeiten:        56"));
        QCOMPARE(lines[6], QStringLiteral("Wahrscheinlichkeit:   0,625"));
        const QRegularExpression duration(
            QStringLiteral("^Dauer der Berechnung: (\\d+(,\\d+)?) Sekunden?$"));
        const QRegularExpressionMatch match = duration.match(lines[7]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[7]));
        QVERIFY(form->Memo1->Text().endsWith(QStringLiteral("\r\n")));
        QCOMPARE(form->Memo1->SelectedText(), QStringLiteral("Wahrscheinlichkeit:   0,625"));
        QCOMPARE(QApplication::focusWidget(), form->Memo1);
        const QString ending =
            match.captured(1) == QLatin1String("1") ? QString() : QStringLiteral("n");
        QCOMPARE(form->StatusBar1->currentMessage(),
                 QStringLiteral("Wahrscheinlichkeit wurde in ") + match.captured(1) +
                     QStringLiteral(" Sekunde") + ending + QStringLiteral(" berechnet"));
    }

    void computeReport_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("k");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("possibilities");
        QTest::addColumn<QString>("probability");
        QTest::newRow("a = 0") << "0"
                               << "5"
                               << "8"
                               << "Parameter: 0 günstige Ereignisse"
                               << "56"
                               << "0";
        QTest::newRow("a = 2") << "2"
                               << "2"
                               << "4"
                               << "Parameter: 2 günstige Ereignisse"
                               << "6"
                               << "0,833333333333333";
        QTest::newRow("a = 01") << "01"
                                << "05"
                                << "08"
                                << "Parameter: 01 günstige Ereignisse"
                                << "56"
                                << "0,625";
        QTest::newRow("k > n") << "1"
                               << "3"
                               << "2"
                               << "Parameter: 1 günstiges Ereignis"
                               << "0"
                               << "-1";
        QTest::newRow("k = 1") << "1"
                               << "1"
                               << "8"
                               << "Parameter: 1 günstiges Ereignis"
                               << "8"
                               << "0,125";
        QTest::newRow("1/7") << "1"
                             << "1"
                             << "7"
                             << "Parameter: 1 günstiges Ereignis"
                             << "7"
                             << "0,142857142857143";
        QTest::newRow("5E-5") << "1"
                              << "1"
                              << "20000"
                              << "Parameter: 1 günstiges Ereignis"
                              << "20000"
                              << "5E-5";
    }

    void computeReport() {
        QFETCH(QString, a);
        QFETCH(QString, k);
        QFETCH(QString, n);
        QFETCH(QString, parameters);
        QFETCH(QString, possibilities);
        QFETCH(QString, probability);
        SetInputs(a, k, n);
        Click(form->BitBtn4);
        const QStringList lines = Lines(*form);
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[0], parameters);
        QCOMPARE(lines[1], QStringLiteral("Beim Ziehen von ") + k + QStringLiteral(" aus ") + n);
        QCOMPARE(lines[5], QStringLiteral("Möglichkeiten:        ") + possibilities);
        QCOMPARE(lines[6], QStringLiteral("Wahrscheinlichkeit:   ") + probability);
        QCOMPARE(form->Memo1->SelectedText(), lines[6]);
        QCOMPARE(form->Memo1->SelLength(), 22 + probability.size());
    }

    void computeWithEnglishSeparator() {
        rtl::SetDecimalSeparator(DecimalSeparatorOf(QLocale(QLocale::English)));
        Click(form->BitBtn4);
        QCOMPARE(Lines(*form).value(6), QStringLiteral("Wahrscheinlichkeit:   0.625"));
        QCOMPARE(DecimalSeparatorOf(QLocale(QLocale::German)), ',');
        QCOMPARE(DecimalSeparatorOf(QLocale(QLocale::English)), '.');
    }

    void computeErrors_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("k");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("error");
        QTest::newRow("k = 0") << "1"
                               << "0"
                               << "8"
                               << "Fehler beim Erzeugen der Möglichkeiten";
        QTest::newRow("a = n + 2") << "10"
                                   << "5"
                                   << "8"
                                   << "Fehler beim Festlegen der günstigen Ereignisse";
    }

    void computeErrors() {
        QFETCH(QString, a);
        QFETCH(QString, k);
        QFETCH(QString, n);
        QFETCH(QString, error);
        SetInputs(a, k, n);
        Click(form->BitBtn4);
        const QStringList lines = Lines(*form);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[3], QStringLiteral("Wahrscheinlichkeit wird berechnet, bitte warten..."));
        QCOMPARE(lines[4], QStringLiteral("Es trat ein Fehler auf: ") + error);
        QCOMPARE(form->StatusBar1->currentMessage(),
                 QStringLiteral("Fehler beim Berechnen: ") + error);
    }

    void numberBeyond32BitsReachesTheGeneralErrorBox() {
        SetInputs(QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("2147483648"));
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn4);
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QCOMPARE(box.text, QStringLiteral("'2147483648' ist kein gültiger Integerwert."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, 1);
        QCOMPARE(Lines(*form).size(), 4);
        QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Bereit"));
        QVERIFY(form->isVisible());

        // The list command fails the same way, before appending anything.
        form->Memo1->Clear();
        Box listBox;
        AnswerNextBox(listBox);
        Click(form->BitBtn5);
        QCOMPARE(listBox.text, QStringLiteral("'2147483648' ist kein gültiger Integerwert."));
        QCOMPARE(form->Memo1->Text(), QString());
    }

    void listAppendsEveryDraw() {
        SetInputs(QStringLiteral("x1"), QStringLiteral("2"), QStringLiteral("3"));
        Type(form->Edit1, QStringLiteral("1"));
        form->Memo1->SetText(QStringLiteral("Bericht\n"));
        Click(form->BitBtn5);
        const QStringList expected = {
            QStringLiteral("Bericht"), QStringLiteral("Insgesamt 3 Ergebnisse werden ausgegeben:"),
            QStringLiteral("Ergebnis 1: 1,2"), QStringLiteral("Ergebnis 2: 1,3"),
            QStringLiteral("Ergebnis 3: 2,3")};
        QCOMPARE(Lines(*form), expected);
        QVERIFY(form->Memo1->Text().endsWith(QStringLiteral("2,3\r\n")));

        Click(form->BitBtn5);
        QCOMPARE(Lines(*form), expected + expected.mid(1));
        QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Bereit"));
    }

    void listHeadings_data() {
        QTest::addColumn<QString>("k");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one") << "4"
                             << "4"
                             << QStringList{"Insgesamt 1 Ergebnis werden ausgegeben:",
                                            "Ergebnis 1: 1,2,3,4"};
        QTest::newRow("none") << "3"
                              << "2" << QStringList{"Insgesamt 0 Ergebnisse werden ausgegeben:"};
        QTest::newRow("k = 1") << "1"
                               << "3"
                               << QStringList{"Insgesamt 3 Ergebnisse werden ausgegeben:",
                                              "Ergebnis 1: 1", "Ergebnis 2: 2", "Ergebnis 3: 3"};
    }

    void listHeadings() {
        QFETCH(QString, k);
        QFETCH(QString, n);
        QFETCH(QStringList, lines);
        SetInputs(QStringLiteral("1"), k, n);
        Click(form->BitBtn5);
        QCOMPARE(Lines(*form), lines);
    }

    void listOfNoNumberReachesTheGeneralErrorBox() {
        SetInputs(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("8"));
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn5);
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Es muss mindestens eine Zahl gezogen werden")),
                 qPrintable(box.text));
        QVERIFY(box.text.endsWith(QLatin1Char(')')));
        QCOMPARE(form->Memo1->Text(), QString());
    }

    void tooLittleMemory() {
        // The list fits the budget, its lines in the output area do not.
        rtl::SetMemoryBudget(8u << 20);
        form->Memo1->SetText(QStringLiteral("Bericht\n"));
        SetInputs(QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("30"));
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn5);
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QCOMPARE(box.text, QStringLiteral("Zu wenig Arbeitsspeicher."));
        QCOMPARE(form->Memo1->Text(), QStringLiteral("Bericht\r\n"));

        // The evaluation reports it as its error text.
        SetInputs(QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("49"));
        Click(form->BitBtn4);
        rtl::SetMemoryBudget(std::nullopt);
        QCOMPARE(Lines(*form).value(4),
                 QStringLiteral("Es trat ein Fehler auf: Fehler beim Erzeugen der Möglichkeiten"));
    }

    void listAfterTypedText() {
        QTest::keyClicks(form->Memo1, QStringLiteral("getippt"));
        SetInputs(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"));
        Click(form->BitBtn5);
        QCOMPARE(form->Memo1->Text(),
                 QStringLiteral("getippt\r\nInsgesamt 2 Ergebnisse werden ausgegeben:\r\n"
                                "Ergebnis 1: 1\r\nErgebnis 2: 2"));
    }

    void keys() {
        // Enter in each edit runs "Berechnen".
        for (QLineEdit* edit : {form->Edit1, form->Edit2, form->Edit3}) {
            form->Memo1->Clear();
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(Lines(*form).value(5), QStringLiteral("Möglichkeiten:        56"));
        }
        // In the output area Enter starts a new line and Esc does nothing.
        form->Memo1->Clear();
        form->Memo1->setFocus();
        QTest::keyClicks(form->Memo1, QStringLiteral("ab"));
        QTest::keyClick(form->Memo1, Qt::Key_Return);
        QTest::keyClick(form->Memo1, Qt::Key_Escape);
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(form->Memo1->Text(), QStringLiteral("ab\r\n\r\n"));
        QCOMPARE(form->Memo1->TextLength(), 6);
        QVERIFY(form->isVisible());

        // Space and Enter on a focused button click that button.
        form->Memo1->Clear();
        form->BitBtn5->setFocus();
        QTest::keyClick(form->BitBtn5, Qt::Key_Return);
        QCOMPARE(Lines(*form).value(0),
                 QStringLiteral("Insgesamt 56 Ergebnisse werden ausgegeben:"));
        Box box;
        AnswerNextBox(box);
        form->BitBtn2->setFocus();
        QTest::keyClick(form->BitBtn2, Qt::Key_Space);
        QCOMPARE(box.caption, QStringLiteral("Information"));

        // Esc anywhere else runs "Beenden".
        QTest::keyClick(form->Edit2, Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    void escOnAFocusedButtonQuits() {
        form->BitBtn3->setFocus();
        QTest::keyClick(form->BitBtn3, Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    void quitAndInfo() {
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn2);
        QCOMPARE(box.caption, QStringLiteral("Information"));
        QCOMPARE(box.icon, QMessageBox::Information);
        QVERIFY(box.text.startsWith(QStringLiteral("Losomat\r\n")));
        QVERIFY(box.text.contains(QStringLiteral("Entwickler")));
        QVERIFY(box.text.contains(QStringLiteral("2026")));
        QVERIFY(form->isVisible());
        Click(form->BitBtn1);
        QVERIFY(!form->isVisible());
    }

    void fullStopRule() {
        QCOMPARE(WithFullStop(QStringLiteral("Zu wenig Arbeitsspeicher")),
                 QStringLiteral("Zu wenig Arbeitsspeicher."));
        QCOMPARE(WithFullStop(QStringLiteral("Wert 5")), QStringLiteral("Wert 5."));
        for (const char* unchanged : {"", "Ende.", "Halt!", "(a)", "a,", "a ", "a-"})
            QCOMPARE(WithFullStop(QString::fromLatin1(unchanged)), QString::fromLatin1(unchanged));
    }

    void saveWritesTheWholeTextInWindows1252() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bericht.txt"));
        Click(form->BitBtn4);
        QTest::keyClick(form->Memo1, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(form->Memo1, QStringLiteral("getippt"));
        Box box;
        AnswerSaveDialog(dir.filePath(QStringLiteral("bericht"))); // ".txt" is added
        AnswerNextBox(box);
        Click(form->BitBtn3);
        QCOMPARE(box.caption, QStringLiteral("Information"));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.text, QStringLiteral("Ausgabe wurde erfolgreich in ") + path +
                               QStringLiteral(" gespeichert"));

        const QByteArray bytes = ReadFile(path);
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QByteArray("Parameter: 1 g\xFCnstiges Ereignis\r"));
        QCOMPARE(lines[5], QByteArray("M\xF6glichkeiten:        56\r"));
        QCOMPARE(lines[8], QByteArray("getippt")); // no final CR LF
        QCOMPARE(bytes.count("\r\n"), 8);
        QCOMPARE(form->Memo1->Text().size(), bytes.size());

        // The dialog opens with the last path; saving again replaces the
        // file without asking.
        form->Memo1->Clear();
        QString openedWith;
        Box again;
        AnswerSaveDialog(path, &openedWith);
        AnswerNextBox(again);
        Click(form->BitBtn3);
        QCOMPARE(openedWith, path);
        QCOMPARE(ReadFile(path), QByteArray()); // an empty output area, an empty file
    }

    void saveKeepsWhatWindows1252CannotHold() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("utf8.txt"));
        form->Memo1->SetText(QStringLiteral("Zahl \u2713 \u20AC\nzwei"));
        Box box;
        AnswerSaveDialog(path);
        AnswerNextBox(box);
        Click(form->BitBtn3);
        QCOMPARE(ReadFile(path), QByteArray("\xEF\xBB\xBFZahl \xE2\x9C\x93 \xE2\x82\xAC\r\nzwei"));

        // The euro sign, umlauts and non-breaking spaces fit Windows-1252,
        // and stay what they are.
        form->Memo1->SetText(QStringLiteral("\u20AC \u00E4\u00A0"));
        AnswerSaveDialog(path);
        AnswerNextBox(box);
        Click(form->BitBtn3);
        QCOMPARE(ReadFile(path), QByteArray("\x80 \xE4\xA0"));
    }

    void cancelWritesNothing() {
        QTemporaryDir dir;
        form->Memo1->SetText(QStringLiteral("x"));
        AnswerSaveDialog(QString());
        Box unexpected;
        const QPointer<QTimer> watch = AnswerNextBox(unexpected);
        Click(form->BitBtn3);
        QTest::qWait(50);
        delete watch.data();
        QCOMPARE(unexpected.caption, QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void saveFailures() {
        QTemporaryDir dir;
        // A folder that does not exist: the file cannot be created.
        const QString missing = dir.filePath(QStringLiteral("fehlt/datei.txt"));
        Box box;
        AnswerSaveDialog(missing);
        AnswerNextBox(box);
        Click(form->BitBtn3);
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.startsWith(QStringLiteral("Datei \"") + missing +
                                     QStringLiteral("\" kann nicht erstellt werden. ")),
                 qPrintable(box.text));

        // A write that fails half-way leaves the earlier file as it was.
        const QString path = dir.filePath(QStringLiteral("alt.txt"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("frueher");
        }
        form->Memo1->SetText(QString(100000, QLatin1Char('z')));
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        Box failed;
        AnswerSaveDialog(path);
        AnswerNextBox(failed);
        Click(form->BitBtn3);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(failed.caption, QStringLiteral("Losomat"));
        QCOMPARE(failed.text, QStringLiteral("Stream-Schreibfehler."));
        QCOMPARE(ReadFile(path), QByteArray("frueher"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("alt.txt")});
    }

    void memoOperations() {
        TMemo* memo = form->Memo1;
        memo->AppendLine(QStringLiteral("eins"));
        memo->AppendLine(QStringLiteral("zwei"));
        QCOMPARE(memo->Text(), QStringLiteral("eins\r\nzwei\r\n"));
        QCOMPARE(memo->TextLength(), memo->Text().size());
        memo->SetSelection(6, 4);
        QCOMPARE(memo->SelectedText(), QStringLiteral("zwei"));
        memo->SetSelection(2, 6);
        QCOMPARE(memo->SelectedText(), QStringLiteral("ns\r\nzw"));
        memo->Clear();
        QCOMPARE(memo->TextLength(), 0);
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
