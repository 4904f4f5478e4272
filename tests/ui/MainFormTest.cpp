// The window driven as a user drives it: keys and mouse clicks on the real
// form, and the real message boxes and file dialog, answered from a timer.
#include "MainForm.h"
#include "Berechnungen.h"

#include "../Support.h"
#include "Application.h"
#include "Clock.h"
#include "Memo.h"
#include "MemoModel.h"
#include "UiSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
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
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testing_support::AnswerNextBox;
using testing_support::AnswerSaveDialog;
using testing_support::Box;
using testing_support::Lines;
using testing_support::OnNextModal;
using testing_support::ReadFile;

// One row of the control table as a text, so that a mismatch shows the
// control and both rows.
QString Describe(const char* name, const QWidget* parent, const QRect& g, const QString& caption) {
    // A null parent shows as "-", and a group box is named by its title, so Edit1 comes out as
    // "Edit1 in  Parameter  at 112,14 41x21 '1'", with the blanks of the title " Parameter " kept.
    QString parentName = QStringLiteral("-");
    if (auto* box = qobject_cast<const QGroupBox*>(parent))
        parentName = box->title();
    else if (parent != nullptr)
        parentName = parent->objectName();
    // The caption is put in last, so a percent sign with a digit inside it is never taken for one
    // of the other places.
    return QStringLiteral("%1 in %2 at %3,%4 %5x%6 '%7'")
        .arg(QString::fromLatin1(name), parentName)
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(caption);
}

// Every reading of the clock after the first comes `elapsed` milliseconds
// after it, for as long as it lives; then the real clock is back. The first
// reading lies just before the 32-bit count wraps around.
class FixedDuration {
  public:
    // The flag kept inside the lambda tells the first reading from the later ones, so the object
    // must be made right before the click whose duration is checked. The start lies 256 ms before
    // the wrap: with 1500 the later readings are 1244, and the unsigned 32-bit difference 1244 -
    // 0xFFFFFF00 is 1500 again.
    explicit FixedDuration(std::uint32_t elapsed) {
        rtl::SetTickSource([elapsed, read = false]() mutable {
            const std::uint32_t start = 0xFFFFFF00u;
            const std::uint32_t now = read ? start + elapsed : start;
            read = true;
            return now;
        });
    }
    ~FixedDuration() { rtl::SetTickSource({}); }
    // A copy's destructor would take the tick source away while the first object is still meant to
    // supply it.
    FixedDuration(const FixedDuration&) = delete;
    FixedDuration& operator=(const FixedDuration&) = delete;
};

// Counts the paint events that reach `widget`.
class PaintCounter : public QObject {
  public:
    // Qt drops an event filter when the filter object is destroyed, so a counter on the stack may
    // go before the widget it watches.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    // Looks at the event and hands it on: the base class answers false, so the widget still paints
    // and its behaviour is not changed by being counted.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A Unix socket listening at a path for as long as it lives.
class ListeningSocket {
  public:
    // Any step that fails leaves listens_ false, which the test checks before it relies on the
    // socket. The address starts as all zeros and a name must be shorter than sun_path, so the
    // copied path always keeps a terminating zero.
    explicit ListeningSocket(const QString& path) : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (socket_ < 0 || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        // The order matters, since a socket must have its address before it listens; the && skips
        // listen when bind has failed.
        listens_ =
            ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(socket_, 4) == 0;
    }
    // Closes the descriptor, but the socket's entry in the file system stays behind. It goes with
    // the temporary directory the path lies in, which must therefore outlive this object.
    ~ListeningSocket() {
        if (socket_ >= 0)
            ::close(socket_);
    }
    // Two objects with one descriptor would close it twice, and the second close could hit a
    // descriptor opened in the meantime.
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    bool Listens() const { return listens_; }

  private:
    int socket_;
    bool listens_ = false;
};

// A display number on which no X server listens, neither locally nor on
// TCP: far above those that servers take.
constexpr int kDeadDisplay = 47913;

} // namespace

// Drives the form through its real controls and compares what a user would see: captions, the
// output area, the status line and the boxes. Box and dialog answers are armed before the click,
// since the click does not return while a modal window is open. Functions ending in _data supply
// the rows for the test of the same name. QVERIFY and QCOMPARE leave the function on failure, so
// whatever must be undone is either held by a scoped object or undone before the checks.
class MainFormTest : public QObject, testing_support::FormFixture {
    Q_OBJECT

  private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of a
    // data-driven one, so text, inputs and status line do not carry over from one row to the next.
    // Tests that set no inputs rely on the start values 1, 5 and 8.
    void init() { OpenForm(); }
    void cleanup() { CloseForm(); }

    // The window and its controls as laid out: parent, place, size and
    // caption. Labels may grow to the right to show their whole caption in a
    // wider face.
    void controlTable() {
        const TForm1& f = *form;
        // The parent is compared as well as the geometry, because a child's position is relative
        // to its parent: Edit1 at 112,14 means inside GroupBox1. The row for the form takes its
        // own top left corner as the expected one, so there just the size 472 x 315 counts.
        const struct {
            const char* name;
            const QWidget* control;
            const QWidget* parent;
            QRect geometry;
            QString caption;
        } table[] = {
            {"Form1", &f, nullptr, {f.geometry().topLeft(), QSize(472, 315)}, "Losomat"},
            {"GroupBox1", f.GroupBox1, &f, {0, 0, 465, 97}, " Parameter "},
            {"Label1", f.Label1, f.GroupBox1, {8, 16, 97, 13}, "Günstige Ereignisse:"},
            {"Edit1", f.Edit1, f.GroupBox1, {112, 14, 41, 21}, "1"},
            {"Label3", f.Label3, f.GroupBox1, {7, 40, 50, 13}, "Es werden"},
            {"Edit2", f.Edit2, f.GroupBox1, {112, 38, 41, 21}, "5"},
            {"Label2", f.Label2, f.GroupBox1, {160, 40, 17, 13}, "aus"},
            {"Edit3", f.Edit3, f.GroupBox1, {184, 38, 41, 21}, "8"},
            {"Label4", f.Label4, f.GroupBox1, {232, 40, 41, 13}, "gezogen"},
            {"BitBtn4", f.BitBtn4, f.GroupBox1, {8, 64, 81, 25}, "Berechnen"},
            {"BitBtn3", f.BitBtn3, f.GroupBox1, {96, 64, 121, 25}, "Ausgabe Speichern"},
            {"BitBtn5", f.BitBtn5, f.GroupBox1, {224, 64, 89, 25}, "Möglichkeiten"},
            {"BitBtn2", f.BitBtn2, f.GroupBox1, {320, 64, 59, 25}, "Info"},
            {"BitBtn1", f.BitBtn1, f.GroupBox1, {384, 64, 75, 25}, "Beenden"},
            {"GroupBox2", f.GroupBox2, &f, {0, 104, 465, 185}, " Ausgabe "},
            {"Memo1", f.Memo1, f.GroupBox2, {8, 16, 449, 161}, ""},
            {"StatusBar1", f.StatusBar1, &f, {0, 296, 472, 19}, "Bereit"},
        };
        for (const auto& row : table) {
            const QWidget* c = row.control;
            // The form itself matches none of the casts below and keeps its window title. The
            // others hold their visible text in different properties, so the kind of control
            // decides which one is read.
            QString caption = c->windowTitle();
            if (auto* box = qobject_cast<const QGroupBox*>(c))
                caption = box->title();
            else if (auto* label = qobject_cast<const QLabel*>(c))
                caption = label->text();
            else if (auto* edit = qobject_cast<const QLineEdit*>(c))
                caption = edit->text();
            else if (auto* button = qobject_cast<const QPushButton*>(c))
                caption = button->text();
            else if (auto* memo = qobject_cast<const TMemo*>(c))
                caption = memo->Text();
            else if (auto* status = qobject_cast<const QStatusBar*>(c))
                caption = status->currentMessage();
            // For a label the larger of the two widths is expected: Label4 is listed with 41, and
            // if its caption needs 50 in the font in use, 50 is expected. Position and height stay
            // exact.
            QRect expected = row.geometry;
            if (qobject_cast<const QLabel*>(c) != nullptr)
                expected.setWidth(std::max(expected.width(), c->sizeHint().width()));
            QCOMPARE(Describe(row.name, c->parentWidget(), c->geometry(), caption),
                     Describe(row.name, row.parent, expected, row.caption));
            // A widget counts as visible just when its parents are shown too, so this also covers
            // the group boxes and the form.
            QVERIFY2(c->isVisible(), row.name);
        }
    }

    void startState() {
        // Equal minimum and maximum sizes are what makes the window unresizable.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        // Centred on the screen, give or take the frame.
        const QPoint offset =
            form->geometry().center() - form->screen()->availableGeometry().center();
        // The limit is the sum of both distances: an offset of 0,18 passes, while 30,20 makes 50
        // and fails.
        QVERIFY2(offset.manhattanLength() <= 40,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        QCOMPARE(QApplication::focusWidget(), form->Edit1);
        // A button without an icon, or with one that did not load, yields a null pixmap here.
        for (QPushButton* b :
             {form->BitBtn1, form->BitBtn2, form->BitBtn3, form->BitBtn4, form->BitBtn5})
            QVERIFY2(!b->icon().pixmap(16, 16).isNull(), qPrintable(b->text()));
        // The default button is the one that Enter in an edit presses; computeWorkedExample and
        // keys depend on it.
        QVERIFY(form->BitBtn4->isDefault());
        QCOMPARE(form->windowIcon().availableSizes().size(), 4);
    }

    // The size is fixed, so the title bar offers no maximise button; it
    // keeps the system menu, minimise and close.
    void titleBarOffersNoMaximise() {
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // The message prints the flag in base 16, the form in which Qt lists its window flags.
        for (const Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
                                          Qt::WindowMinimizeButtonHint, Qt::WindowCloseButtonHint})
            QVERIFY2(flags.testFlag(hint), qPrintable(QString::number(hint, 16)));
    }

    // A screen reader names each edit by its label rather than by the group
    // box, and finds the labels that label it.
    void editsAreNamedByTheirLabels() {
        // Edit2 stands between two labels, so its name joins both captions with an ellipsis in the
        // place of the number. The name of Edit1 leaves out the colon that its label shows.
        const struct {
            QLineEdit* edit;
            QString name;
            QList<QLabel*> labels;
        } table[] = {
            {form->Edit1, QStringLiteral("Günstige Ereignisse"), {form->Label1}},
            {form->Edit2, QStringLiteral("Es werden … gezogen"), {form->Label3, form->Label4}},
            {form->Edit3, QStringLiteral("aus"), {form->Label2}},
        };
        for (const auto& row : table) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row.edit);
            QVERIFY(face != nullptr);
            QCOMPARE(face->role(), QAccessible::EditableText);
            QCOMPARE(face->text(QAccessible::Name), row.name);
            QList<QAccessibleInterface*> labelledBy;
            // Each relation is a pair of an interface and the kind of relation; asked for Label,
            // Qt returns the interfaces that label this edit.
            for (const auto& relation : face->relations(QAccessible::Label))
                labelledBy << relation.first;
            for (QLabel* label : row.labels) {
                // A label has one buddy, but several labels may share the same one, which is how
                // Label3 and Label4 both point to Edit2.
                QCOMPARE(label->buddy(), row.edit);
                // Comparing pointers works because Qt caches the accessible interface of an object
                // and returns the same one for each query.
                QVERIFY2(labelledBy.contains(QAccessible::queryAccessibleInterface(label)),
                         qPrintable(label->text()));
            }
        }
    }

    // The dialog's settings are read while it is open and compared after it has closed. The start
    // values are chosen to fail: if the callback never ran, isSd and saves would still be false
    // and asksBeforeOverwrite true.
    void saveDialogSettings() {
        QString title, filter, suffix, name = QStringLiteral("<unread>");
        QStringList filters;
        bool saves = false, asksBeforeOverwrite = true, isSd = false;
        // The callback runs inside the click below, while the dialog is open, and fills the locals
        // by reference. It has to end with reject, or the click would not come back.
        OnNextModal<QFileDialog>([&, this](QFileDialog* dialog) {
            isSd = dialog == form->sd;
            // If no such edit is found, name keeps "<unread>" and the comparison with the empty
            // name fails, so a missing edit is not mistaken for an empty one.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name = edit->text();
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            filter = dialog->selectedNameFilter();
            suffix = dialog->defaultSuffix();
            saves = dialog->acceptMode() == QFileDialog::AcceptSave;
            asksBeforeOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            dialog->reject();
        });
        Click(form->BitBtn3);
        QVERIFY(isSd);
        QCOMPARE(name, QString()); // no path chosen yet
        QCOMPARE(title, QStringLiteral("Ausgabe speichern"));
        QCOMPARE(filters, QStringList({QStringLiteral("Textdateien (*.txt)"),
                                       QStringLiteral("Alle Dateien (*)")}));
        QCOMPARE(filter, QStringLiteral("Textdateien (*.txt)"));
        QCOMPARE(suffix, QStringLiteral("txt"));
        QVERIFY(saves);
        // Without the question, a save to an existing path replaces the file at once;
        // saveWritesTheWholeTextInWindows1252 does so with its second save.
        QVERIFY(!asksBeforeOverwrite);
    }

    // Starts from Edit1, which has the focus when the window opens, and needs nine Tabs to come
    // back to it. The step from Memo1 to Edit1 also shows that Tab leaves the output area instead
    // of being typed into it.
    void tabOrderCyclesThroughAllControls() {
        const QWidget* expected[] = {form->Edit2,   form->Edit3,   form->BitBtn1,
                                     form->BitBtn2, form->BitBtn3, form->BitBtn4,
                                     form->BitBtn5, form->Memo1,   form->Edit1};
        for (const QWidget* next : expected) {
            // The key goes to whichever control has the focus now, so each step builds on the one
            // before; the comparison stops at the first wrong one.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void inputCheck_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("list");
        // None of these is made of digits alone. Signs and blanks count as wrong too, even where a
        // number could be read from the text.
        const QString texts[] = {QString(),
                                 QStringLiteral("-5"),
                                 QStringLiteral("+5"),
                                 QStringLiteral(" 5"),
                                 QStringLiteral("5a"),
                                 QStringLiteral("5 ")};
        // Three fields, six texts and two commands make 36 rows, with names such as "field 2 '5a'
        // list".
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
        // Recognisable texts in the output area and the status line, so that the checks at the end
        // can tell that a refused command touched neither.
        form->Memo1->SetText(QStringLiteral("vorher"));
        form->StatusBar1->showMessage(QStringLiteral("Status"));
        // The other two fields keep their valid start values, so the refusal can come from this
        // field alone.
        Type(field == 1 ? form->Edit1 : field == 2 ? form->Edit2 : form->Edit3, text);
        Box box;
        // Must be armed before the click: the box is modal, and the click returns after the timer
        // has answered it. The timer notes caption, text, icon and number of buttons in box.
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
        // Enter in an edit presses the default button, so this goes the way of the keyboard while
        // computeReport clicks.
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
        // The real clock runs here, so the seconds are matched by form: digits, and optionally a
        // comma with more digits, as in "0,002". The number is captured to be looked for again in
        // the status line.
        const QRegularExpression duration(
            QStringLiteral("^Dauer der Berechnung: (\\d+(,\\d+)?) Sekunden?$"));
        const QRegularExpressionMatch match = duration.match(lines[7]);
        // Comes before captured(1) is used, which would be empty without a match and make the
        // status line's comparison misleading.
        QVERIFY2(match.hasMatch(), qPrintable(lines[7]));
        QVERIFY(form->Memo1->Text().endsWith(QStringLiteral("\r\n")));
        QCOMPARE(form->Memo1->SelectedText(), QStringLiteral("Wahrscheinlichkeit:   0,625"));
        QCOMPARE(QApplication::focusWidget(), form->Memo1);
        // The plural ending is left out for exactly "1": "1 Sekunde", but "0,002 Sekunden".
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
        // With no favourable number no draw can be favourable, so the probability is 0, while the
        // 56 draws are still counted. The heading takes the plural for 0.
        QTest::newRow("a = 0") << "0"
                               << "5"
                               << "8"
                               << "Parameter: 0 günstige Ereignisse"
                               << "56"
                               << "0";
        // Of the C(4,2) = 6 draws just one, C(2,2) = 1, holds neither favourable number, which
        // leaves 5/6. The result is shown with 15 significant digits.
        QTest::newRow("a = 2") << "2"
                               << "2"
                               << "4"
                               << "Parameter: 2 günstige Ereignisse"
                               << "6"
                               << "0,833333333333333";
        // The report repeats the inputs as typed, and the singular depends on the text being "1":
        // "01" counts as one but reads "01 günstige Ereignisse". The calculation uses the values
        // 1, 5 and 8.
        QTest::newRow("a = 01") << "01"
                                << "05"
                                << "08"
                                << "Parameter: 01 günstige Ereignisse"
                                << "56"
                                << "0,625";
        // Three numbers cannot be drawn from two. This is no error: the report is complete, with 0
        // possibilities and -1 in place of a probability.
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
        // A fraction without end: 1/7 is rounded to 15 digits, so its last digit is 3 where the
        // exact value goes on with 2857.
        QTest::newRow("1/7") << "1"
                             << "1"
                             << "7"
                             << "Parameter: 1 günstiges Ereignis"
                             << "7"
                             << "0,142857142857143";
        // 1/20000 is 0,00005, which is small enough to be written with an exponent.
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
        // k and n are expected as typed, so the row with "05" and "08" reads "Beim Ziehen von 05
        // aus 08".
        QCOMPARE(lines[1], QStringLiteral("Beim Ziehen von ") + k + QStringLiteral(" aus ") + n);
        QCOMPARE(lines[5], QStringLiteral("Möglichkeiten:        ") + possibilities);
        QCOMPARE(lines[6], QStringLiteral("Wahrscheinlichkeit:   ") + probability);
        QCOMPARE(form->Memo1->SelectedText(), lines[6]);
        // "Wahrscheinlichkeit:" and three blanks make 22 characters, so "0,625" gives a selection
        // of 27. The line break after the value is not part of it.
        QCOMPARE(form->Memo1->SelLength(), 22 + probability.size());
    }

    void computeWithEnglishSeparator() {
        // The object needs a name so that it lives through the click; a temporary would be gone
        // before the report is written.
        const testing_support::DecimalSeparator english(
            DecimalSeparatorOf(QLocale(QLocale::English)));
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
        // 0 is made of digits and passes the input check, so the failure comes from the
        // computation and ends in the report rather than in a box.
        QTest::newRow("k = 0") << "1"
                               << "0"
                               << "8"
                               << "Fehler beim Erzeugen der Möglichkeiten";
        // With n = 8 the ten favourable numbers do not fit among those drawn from. The draws
        // themselves could be made, hence the different error text.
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
        // Two lines of parameters, the dashes, the waiting line and the error: the report stops
        // there, without the second row of dashes and the three result lines.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[3], QStringLiteral("Wahrscheinlichkeit wird berechnet, bitte warten..."));
        QCOMPARE(lines[4], QStringLiteral("Es trat ein Fehler auf: ") + error);
        QCOMPARE(form->StatusBar1->currentMessage(),
                 QStringLiteral("Fehler beim Berechnen: ") + error);
    }

    // The output area's failed copy ends in the window's general error box,
    // with its caption and full stop.
    void failedCopyReachesTheGeneralErrorBox() {
        form->Memo1->SetText(QStringLiteral("eins zwei\n"));
        // Selects "eins". Ctrl+C needs a selection, for without one there would be nothing to copy
        // and no memory to ask for.
        form->Memo1->SetSelection(0, 4);
        Box box;
        {
            // A budget of just what is claimed already leaves no room for the copy. The block ends
            // it before the checks, so that they run without the limit.
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory());
            const QPointer<QTimer> answer = AnswerNextBox(box);
            QTest::keyClick(form->Memo1, Qt::Key_C, Qt::ControlModifier);
            // If no box came up, the timer would still be waiting and would write into box later.
            // If it is already gone, the QPointer is null and the delete does nothing.
            delete answer;
        }
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QCOMPARE(box.text, QStringLiteral("Zu wenig Arbeitsspeicher."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(form->isVisible());
    }

    void numberBeyond32BitsReachesTheGeneralErrorBox() {
        // 2147483648 is 2^31, one more than a signed 32-bit number holds. It is all digits, so it
        // passes the input check and fails in the conversion.
        SetInputs(QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("2147483648"));
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn4);
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QCOMPARE(box.text, QStringLiteral("'2147483648' ist kein gültiger Integerwert."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, 1);
        // The conversion fails after the head of the report has been written: both parameter
        // lines, the dashes and the waiting line remain, and the status line has not changed.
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
        // The second typing of Edit1 has to replace "x1" and not add to it, otherwise the input
        // check would refuse the list.
        SetInputs(QStringLiteral("x1"), QStringLiteral("2"), QStringLiteral("3"));
        Type(form->Edit1, QStringLiteral("1"));
        form->Memo1->SetText(QStringLiteral("Bericht\n"));
        Click(form->BitBtn5);
        // C(3,2) = 3 draws, each in ascending order and the draws sorted by their first number,
        // then by their second.
        const QStringList expected = {
            QStringLiteral("Bericht"), QStringLiteral("Insgesamt 3 Ergebnisse werden ausgegeben:"),
            QStringLiteral("Ergebnis 1: 1,2"), QStringLiteral("Ergebnis 2: 1,3"),
            QStringLiteral("Ergebnis 3: 2,3")};
        QCOMPARE(Lines(*form), expected);
        QVERIFY(form->Memo1->Text().endsWith(QStringLiteral("2,3\r\n")));

        Click(form->BitBtn5);
        // The second list goes below the first with a heading of its own: the five lines, then the
        // same again without "Bericht", nine in all.
        QCOMPARE(Lines(*form), expected + expected.mid(1));
        QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Bereit"));
    }

    // After a list, the end of the area (Ctrl+End, or Ctrl+Shift+End after
    // Ctrl+A, which keeps the view) brings the caret's row, the empty line
    // after the last line break, fully into the window's area, in its real
    // size and font.
    void endOfAListShowsTheCaretsRow_data() {
        QTest::addColumn<QString>("k");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QKeyCombination>("end");
        // The lists have 56, 4845, 36, 658008 and 2147483647 draws, so they run from a few screens
        // to far more lines than a scroll bar could count in pixels. Each pair is tried with both
        // key combinations, which makes ten rows.
        for (const auto& [k, n] : {std::pair{"3", "8"}, std::pair{"4", "20"}, std::pair{"2", "9"},
                                   std::pair{"5", "40"}, std::pair{"1", "2147483647"}}) {
            QTest::addRow("%s of %s, Ctrl+End", k, n) << k << n << (Qt::CTRL | Qt::Key_End);
            QTest::addRow("%s of %s, Ctrl+Shift+End", k, n)
                << k << n << (Qt::CTRL | Qt::SHIFT | Qt::Key_End);
        }
    }
    void endOfAListShowsTheCaretsRow() {
        QFETCH(QString, k);
        QFETCH(QString, n);
        QFETCH(QKeyCombination, end);
        SetInputs(QStringLiteral("1"), k, n);
        Click(form->BitBtn5);
        TMemo* area = form->Memo1;
        area->setFocus();
        QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(area, end.key(), end.keyboardModifiers());
        // Asked first because an empty rectangle would say nothing about where the caret is shown.
        QCOMPARE(area->CursorRect().isEmpty(), false);
        const QRect view = area->viewport()->rect();
        QVERIFY(view.contains(area->CursorRect()));
        // The scroll bar taken to its end, from its top, shows the same.
        QScrollBar* bar = area->verticalScrollBar();
        // Setting a scroll bar to the value it already has moves nothing, so it goes to the top
        // first and the jump to the maximum is a real one.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QVERIFY2(view.contains(area->CursorRect()),
                 qPrintable(QStringLiteral("caret %1,%2 %3x%4 in view of height %5")
                                .arg(area->CursorRect().x())
                                .arg(area->CursorRect().y())
                                .arg(area->CursorRect().width())
                                .arg(area->CursorRect().height())
                                .arg(view.height())));
    }

    // Two lists of 2^31 - 1 lines, twice what the scroll bar counts: Ctrl+End
    // shows the last line, PageDown a page on, the bar dragged to its
    // middle the middle of the text and to its end the last line.
    void theLargestListsScrollToEveryPart() {
        SetInputs(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2147483647"));
        Click(form->BitBtn5);
        Click(form->BitBtn5);
        TMemo* area = form->Memo1;
        const TMemoModel& model = area->Model();
        const qint64 count = 2147483647;
        // Two headings, twice the 2147483647 draws and the empty line after the last break make
        // 4294967297 lines. That is more than 32 bits hold, so line numbers here are qint64.
        QCOMPARE(model.LineCount(), 2 * count + 3);
        // Line l as the lists read it: a heading, the lines, a heading
        // again at count + 1, the lines.
        const auto expected = [&](qint64 l) {
            const qint64 number = l <= count ? l : l - count - 1;
            return number == 0
                       ? QStringLiteral("Insgesamt 2147483647 Ergebnisse werden ausgegeben:")
                       : QStringLiteral("Ergebnis %1: %1").arg(number);
        };
        // The line shown at a height of the view.
        const auto lineAt = [&](qreal y) {
            // Goes from a point in the view to a text position and from there to its line, so it
            // tells what is shown there and not what the scroll bar claims.
            return model.PlaceOf(area->PositionAt(QPointF(10, y))).line;
        };
        const QString last = QStringLiteral("Ergebnis 2147483647: 2147483647");
        area->setFocus();
        QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
        const QRect caret = area->CursorRect();
        QVERIFY(area->viewport()->rect().contains(caret));
        // The caret stands on the empty line at the very end. Half a row above its top is the
        // middle of the row before, which must show the last draw.
        QCOMPARE(model.LineText(lineAt(caret.top() - caret.height() / 2.0)), last);
        QScrollBar* bar = area->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());

        QTest::keyClick(area, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(area, Qt::Key_PageDown);
        const qint64 paged = lineAt(5);
        // Loose limits, since the number of rows on a page depends on the font: PageDown must
        // leave the first lines but stay near the beginning.
        QVERIFY2(paged > 3 && paged < 200, qPrintable(QString::number(paged)));

        // The middle of the units the top may stand at: half a screen above
        // the middle of the text.
        bar->setValue(bar->maximum() / 2);
        const qint64 middle = lineAt(5);
        // The second heading is line count + 1, so the middle of the text lies where the two lists
        // meet. A hundred lines of tolerance cover the half screen and the rounding to scroll bar
        // units.
        QVERIFY2(std::abs(middle - count) < 100, qPrintable(QString::number(middle)));
        QCOMPARE(model.LineText(middle), expected(middle));
        bar->setValue(bar->maximum());
        const qint64 bottom = lineAt(area->viewport()->height() - 10);
        QVERIFY2(bottom >= 2 * count + 1, qPrintable(QString::number(bottom)));
        QCOMPARE(model.LineText(2 * count + 1), last);
    }

    // A copy of the whole list of 1 of 2,147,483,647 (some 70 G characters)
    // cannot be handed out: Ctrl+C refuses it at once with the memory
    // check's box, and the clipboard keeps what it held.
    void copyOfTheLargestListIsRefused() {
        SetInputs(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2147483647"));
        Click(form->BitBtn5);
        // A known text placed before the copy, so that the last check can tell a clipboard left
        // alone from one that was emptied or overwritten.
        QApplication::clipboard()->setText(QStringLiteral("früher"));
        TMemo* area = form->Memo1;
        area->setFocus();
        QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
        Box box;
        // Deleted after the key press, so that a timer whose box never came cannot outlive box and
        // write into it.
        const QPointer<QTimer> watch = AnswerNextBox(box);
        QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
        delete watch.data();
        QCOMPARE(box.text, QStringLiteral("Zu wenig Arbeitsspeicher."));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("früher"));
    }

    void listHeadings_data() {
        QTest::addColumn<QString>("k");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QStringList>("lines");
        // C(4,4) = 1. The noun turns singular for one draw, but the verb stays "werden".
        QTest::newRow("one") << "4"
                             << "4"
                             << QStringList{"Insgesamt 1 Ergebnis werden ausgegeben:",
                                            "Ergebnis 1: 1,2,3,4"};
        // More numbers than there are to draw from: the list has its heading and nothing below it,
        // and no error box appears.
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
        // "0" passes the input check, so the refusal arrives in the general box, captioned
        // "Losomat", and not in the one captioned "Fehler".
        SetInputs(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("8"));
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn5);
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Es muss mindestens eine Zahl gezogen werden")),
                 qPrintable(box.text));
        // The message ends in a bracket, to which no full stop is added; fullStopRule checks the
        // same with "(a)".
        QVERIFY(box.text.endsWith(QLatin1Char(')')));
        QCOMPARE(form->Memo1->Text(), QString());
    }

    void tooLittleMemory() {
        // A list beyond the 2^31 - 1 draws a list holds: nothing is
        // appended and the area keeps what it held.
        form->Memo1->SetText(QStringLiteral("Bericht\n"));
        // C(80,10) is about 1.6 million million draws, far beyond the 2147483647 that a list can
        // number.
        SetInputs(QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("80"));
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn5);
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QCOMPARE(box.text, QStringLiteral("Zu wenig Arbeitsspeicher."));
        // The line break went in as a line feed and is read back as CR LF; the text is otherwise
        // as before, with no heading added.
        QCOMPARE(form->Memo1->Text(), QStringLiteral("Bericht\r\n"));

        // The evaluation, which holds no list, reports it as its error text
        // when not even its batches fit.
        const testing_support::MemoryBudget tighter(rtl::ClaimedMemory() + 1024);
        SetInputs(QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("49"));
        Click(form->BitBtn4);
        // Index 4 is the line after the waiting line, as in computeErrors. value() gives an empty
        // text if the line is missing, so a short report fails the comparison instead of stopping
        // the program.
        QCOMPARE(Lines(*form).value(4),
                 QStringLiteral("Es trat ein Fehler auf: Fehler beim Erzeugen der Möglichkeiten"));
    }

    // The duration in seconds with its fraction, singular at exactly one
    // second, in the report and in the status line.
    void durationOfTheComputation_data() {
        QTest::addColumn<uint>("milliseconds");
        QTest::addColumn<QString>("duration");
        // Fractions use the comma, trailing zeros are dropped, and 0 takes the plural just as 2
        // does.
        QTest::newRow("1500 ms") << 1500u << "1,5 Sekunden";
        QTest::newRow("1000 ms") << 1000u << "1 Sekunde";
        QTest::newRow("999 ms") << 999u << "0,999 Sekunden";
        QTest::newRow("0 ms") << 0u << "0 Sekunden";
        QTest::newRow("2000 ms") << 2000u << "2 Sekunden";
    }

    void durationOfTheComputation() {
        QFETCH(uint, milliseconds);
        QFETCH(QString, duration);
        {
            // Made directly before the click, so that the computation takes the first reading. The
            // block gives the real clock back before the checks.
            const FixedDuration clock(milliseconds);
            Click(form->BitBtn4);
        }
        QCOMPARE(Lines(*form).value(7), QStringLiteral("Dauer der Berechnung: ") + duration);
        QCOMPARE(form->StatusBar1->currentMessage(),
                 QStringLiteral("Wahrscheinlichkeit wurde in ") + duration +
                     QStringLiteral(" berechnet"));
    }

    // The inputs are converted n first, then k, then a: the box names the
    // first of them that is out of range.
    void conversionOrder_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("k");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("named");
        // All the large numbers lie beyond 2147483647 and differ from each other, so the text in
        // the box shows which one was converted first. In the second row n is a valid 8, and k is
        // the next to fail.
        QTest::newRow("a and n") << "3000000000"
                                 << "5"
                                 << "2147483648"
                                 << "2147483648";
        QTest::newRow("a and k") << "3000000000"
                                 << "4000000000"
                                 << "8"
                                 << "4000000000";
        QTest::newRow("all three") << "3000000000"
                                   << "4000000000"
                                   << "2147483648"
                                   << "2147483648";
    }

    void conversionOrder() {
        QFETCH(QString, a);
        QFETCH(QString, k);
        QFETCH(QString, n);
        QFETCH(QString, named);
        SetInputs(a, k, n);
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn4);
        QCOMPARE(box.text,
                 QLatin1Char('\'') + named + QStringLiteral("' ist kein gültiger Integerwert."));
    }

    // The list command suspends the area's redrawing while it appends, and
    // resumes it however it ends.
    void listResumesRedrawing() {
        // The text area paints in its viewport, so that is where the paint events arrive.
        PaintCounter counter(form->Memo1->viewport());
        // Compares with the count before the request, so paints left over from the list do not
        // have to be known. update() merely asks for a paint; qWaitFor runs the event loop until
        // it comes, or gives up after two seconds.
        const auto paintsAgain = [&] {
            const int before = counter.paints;
            form->Memo1->viewport()->update();
            return QTest::qWaitFor([&] { return counter.paints > before; }, 2000);
        };

        SetInputs(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"));
        Click(form->BitBtn5);
        // C(4,2) = 6 draws and the heading.
        QCOMPARE(Lines(*form).size(), 7);
        // Updates that stayed switched off would leave the area showing its old picture although
        // its text is right, which the comparison of lines alone would not notice.
        QVERIFY(form->Memo1->updatesEnabled());
        QVERIFY(paintsAgain());

        // An empty area has claimed nothing yet: a budget without room for
        // its first pieces makes the list fail in the area, between begin
        // and end update.
        form->Memo1->Clear();
        {
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory() + 64);
            SetInputs(QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("30"));
            Box box;
            AnswerNextBox(box);
            Click(form->BitBtn5);
            QCOMPARE(box.text, QStringLiteral("Zu wenig Arbeitsspeicher."));
        }
        // The failed list leaves nothing behind, not even its heading.
        QCOMPARE(form->Memo1->Text(), QString());
        QVERIFY(form->Memo1->updatesEnabled());
        QVERIFY(paintsAgain());
    }

    void listAfterTypedText() {
        QTest::keyClicks(form->Memo1, QStringLiteral("getippt"));
        SetInputs(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"));
        Click(form->BitBtn5);
        // The typed text has no line break at its end. The list still starts on a line of its own,
        // and the area again ends without a break, whereas in listAppendsEveryDraw it began and
        // ended with one.
        QCOMPARE(form->Memo1->Text(),
                 QStringLiteral("getippt\r\nInsgesamt 2 Ergebnisse werden ausgegeben:\r\n"
                                "Ergebnis 1: 1\r\nErgebnis 2: 2"));
    }

    void keys() {
        // Enter in each edit runs "Berechnen".
        for (QLineEdit* edit : {form->Edit1, form->Edit2, form->Edit3}) {
            // Cleared before each key, so that the report found afterwards must come from this
            // edit and not from the one before.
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
        // Two letters and two breaks of CR LF make the six characters counted next: Shift+Enter
        // breaks the line like Enter, and Esc adds nothing and leaves the window open.
        QCOMPARE(form->Memo1->Text(), QStringLiteral("ab\r\n\r\n"));
        QCOMPARE(form->Memo1->TextLength(), 6);
        QVERIFY(form->isVisible());

        // Space and Enter on a focused button click that button.
        form->Memo1->Clear();
        form->BitBtn5->setFocus();
        // The default button is BitBtn4, but Enter on a focused button belongs to that button. The
        // heading with the C(8,5) = 56 draws shows that the list ran and not the report.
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
        // The button does nothing with Esc itself, so the key must reach the window and must not
        // open the save dialog.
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
        // The window must still be open after the information box, so that closing it can be put
        // down to this button.
        Click(form->BitBtn1);
        QVERIFY(!form->isVisible());
    }

    void fullStopRule() {
        // The stop is added after a letter or a digit. Text that is empty or ends in a punctuation
        // mark, a bracket, a hyphen or a blank stays as it is.
        QCOMPARE(WithFullStop(QStringLiteral("Zu wenig Arbeitsspeicher")),
                 QStringLiteral("Zu wenig Arbeitsspeicher."));
        QCOMPARE(WithFullStop(QStringLiteral("Wert 5")), QStringLiteral("Wert 5."));
        for (const char* unchanged : {"", "Ende.", "Halt!", "(a)", "a,", "a ", "a-"})
            QCOMPARE(WithFullStop(QString::fromLatin1(unchanged)), QString::fromLatin1(unchanged));
    }

    // Before Qt starts: the platform asked for, and whether a display it may
    // use answers. A compositor is played by a socket that listens; the X
    // displays named are ones where none listens.
    void requestedPlatform() {
        // Stands in for the process environment: it maps a name to a value, with an empty text for
        // a variable that is not set. Comparing through string_view compares the characters and
        // not the pointers.
        const TEnvironment offscreen = [](const char* name) {
            return std::string(name == std::string_view("QT_QPA_PLATFORM") ? "offscreen" : "");
        };
        const char* plain[] = {"losomat"};
        const char* asked[] = {"losomat", "-platform", "xcb"};
        // With the option given twice the last one wins, and one or two hyphens are both accepted.
        const char* twice[] = {"losomat", "-platform", "vnc", "--platform", "wayland"};
        // An option without a value after it counts as not given, so the value from the
        // environment remains.
        const char* dangling[] = {"losomat", "-platform"};
        QCOMPARE(RequestedPlatform(1, plain, offscreen), std::string("offscreen"));
        QCOMPARE(RequestedPlatform(3, asked, offscreen), std::string("xcb"));
        QCOMPARE(RequestedPlatform(5, twice, offscreen), std::string("wayland"));
        QCOMPARE(RequestedPlatform(2, dangling, offscreen), std::string("offscreen"));
    }
    // An empty platform means that none was asked for, an empty display or compositor that its
    // variable is not set, and an empty last column that no message is expected. With no platform
    // named, both X and Wayland have to fail before something is reported missing.
    void missingDisplay_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("compositor"); // "listening": the socket below
        QTest::addColumn<QString>("missing");
        const QString x = QStringLiteral("der X-Server der Anzeige „:%1“ (DISPLAY) antwortet nicht")
                              .arg(kDeadDisplay);
        const QString noWayland = QStringLiteral("WAYLAND_DISPLAY ist nicht gesetzt");
        const QString dead = QStringLiteral(":%1").arg(kDeadDisplay);
        QTest::newRow("default, nothing answers")
            << QString() << dead << QString() << x + QStringLiteral(", und ") + noWayland;
        QTest::newRow("default, nothing set")
            << QString() << QString() << QString()
            << QStringLiteral("DISPLAY ist nicht gesetzt, und ") + noWayland;
        // The message shows the display as it was set, with protocol, host and screen. The silent
        // compositor is not mentioned, because xcb alone was asked for.
        QTest::newRow("xcb, a remote display with a screen")
            << QStringLiteral("xcb") << QStringLiteral("tcp/localhost:%1.0").arg(kDeadDisplay)
            << QStringLiteral("wayland-9")
            << QStringLiteral(
                   "der X-Server der Anzeige „tcp/localhost:%1.0“ (DISPLAY) antwortet nicht")
                   .arg(kDeadDisplay);
        QTest::newRow("wayland, its compositor silent")
            << QStringLiteral("wayland") << dead << QStringLiteral("wayland-9")
            << QStringLiteral("der Wayland-Compositor „wayland-9“ (WAYLAND_DISPLAY) antwortet "
                              "nicht");
        QTest::newRow("default, a compositor answers")
            << QString() << dead << QStringLiteral("listening") << QString();
        // The platforms are separated by semicolons and may carry options after a colon. One that
        // can be reached is enough, even if it is not the first.
        QTest::newRow("a list of the two, a compositor answers")
            << QStringLiteral("xcb;wayland:option") << dead << QStringLiteral("listening")
            << QString();
        QTest::newRow("xcb alone, though a compositor answers")
            << QStringLiteral("xcb") << dead << QStringLiteral("listening") << x;
        // No display number can be read from "unix:x"; it is reported like a display that does not
        // answer.
        QTest::newRow("a display of no number")
            << QStringLiteral("xcb") << QStringLiteral("unix:x") << QString()
            << QStringLiteral("der X-Server der Anzeige „unix:x“ (DISPLAY) antwortet nicht");
        // Platforms that need neither server give no message although the X display is dead; in a
        // list, one such platform is enough.
        for (const char* none : {"offscreen", "vnc", "minimal;xcb"})
            QTest::newRow(none) << QString::fromLatin1(none) << dead << QString() << QString();
    }
    void missingDisplay() {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, compositor);
        QFETCH(QString, missing);
        // Declared before the socket, so it is destroyed after it, and its removal also takes the
        // socket's file away.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const ListeningSocket listening(runtime.filePath(QStringLiteral("wayland-listening")));
        // Without this check a socket that could not be set up would look like a compositor
        // wrongly reported as silent.
        QVERIFY(listening.Listens());
        // "listening" becomes "wayland-listening", the name the socket above has in the runtime
        // directory. "wayland-9" is passed on unchanged, and nothing listens under that name
        // there.
        const std::string wayland =
            compositor.isEmpty() ? std::string() : ("wayland-" + compositor).toStdString();
        // Pointing XDG_RUNTIME_DIR to the temporary directory keeps a compositor of the machine
        // that runs the test out of the result.
        const TEnvironment environment = [&](const char* name) {
            const std::string_view variable = name;
            if (variable == "DISPLAY")
                return display.toStdString();
            if (variable == "WAYLAND_DISPLAY")
                return compositor == QLatin1String("listening") ? wayland
                                                                : compositor.toStdString();
            if (variable == "XDG_RUNTIME_DIR")
                return runtime.path().toStdString();
            return std::string();
        };
        const std::string said = MissingDisplay(platform.toStdString(), environment);
        const QString expected =
            missing.isEmpty() ? QString()
                              : QStringLiteral("Losomat kann sein Fenster nicht öffnen, denn keine "
                                               "grafische Oberfläche ist erreichbar: ") +
                                    missing + u'.';
        QCOMPARE(QString::fromStdString(said), expected);
    }

    void saveWritesTheWholeTextInWindows1252() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bericht.txt"));
        Click(form->BitBtn4);
        // The report leaves its probability line selected, and typing would replace it. Ctrl+End
        // drops the selection and puts the caret on the empty line at the end.
        QTest::keyClick(form->Memo1, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(form->Memo1, QStringLiteral("getippt"));
        Box box;
        // Both answers are armed before the click, since the dialog and the message box follow one
        // another within it.
        AnswerSaveDialog(dir.filePath(QStringLiteral("bericht"))); // ".txt" is added
        AnswerNextBox(box);
        Click(form->BitBtn3);
        QCOMPARE(box.caption, QStringLiteral("Information"));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.text, QStringLiteral("Ausgabe wurde erfolgreich in ") + path +
                               QStringLiteral(" gespeichert"));

        const QByteArray bytes = ReadFile(path);
        const QList<QByteArray> lines = bytes.split('\n');
        // The report's eight lines, each still with its CR because the split is at LF, and the
        // typed line.
        QCOMPARE(lines.size(), 9);
        // The umlaut is the single byte FC; in UTF-8 it would be two.
        QCOMPARE(lines[0], QByteArray("Parameter: 1 g\xFCnstiges Ereignis\r"));
        QCOMPARE(lines[5], QByteArray("M\xF6glichkeiten:        56\r"));
        QCOMPARE(lines[8], QByteArray("getippt")); // no final CR LF
        QCOMPARE(bytes.count("\r\n"), 8);
        // One byte for each character, with CR and LF counted on both sides, so the two sizes are
        // equal.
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
        // The check mark has no place in Windows-1252, but the euro sign has. The encoding is
        // chosen for the whole text, so one such character turns the entire file into UTF-8.
        form->Memo1->SetText(QStringLiteral("Zahl \u2713 \u20AC\nzwei"));
        Box box;
        AnswerSaveDialog(path);
        AnswerNextBox(box);
        Click(form->BitBtn3);
        // The file starts with the UTF-8 byte order mark EF BB BF, and the line feed set above is
        // written as CR LF.
        QCOMPARE(ReadFile(path), QByteArray("\xEF\xBB\xBFZahl \xE2\x9C\x93 \xE2\x82\xAC\r\nzwei"));

        // The euro sign, umlauts and non-breaking spaces fit Windows-1252,
        // and stay what they are.
        form->Memo1->SetText(QStringLiteral("\u20AC \u00E4\u00A0"));
        AnswerSaveDialog(path);
        AnswerNextBox(box);
        Click(form->BitBtn3);
        // One byte each and no byte order mark: the euro sign is 80, the umlaut E4, the
        // non-breaking space A0. The choice of encoding is made anew for each save, even on the
        // same path.
        QCOMPARE(ReadFile(path), QByteArray("\x80 \xE4\xA0"));
    }

    void cancelWritesNothing() {
        QTemporaryDir dir;
        form->Memo1->SetText(QStringLiteral("x"));
        // An empty path makes the helper cancel the dialog instead of choosing a file.
        AnswerSaveDialog(QString());
        Box unexpected;
        const QPointer<QTimer> watch = AnswerNextBox(unexpected);
        Click(form->BitBtn3);
        // Runs the event loop a little longer, so that a box appearing late would still be
        // noticed. The timer is then removed, as no box is expected, and an empty caption shows
        // that none came.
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
        // Just the beginning is compared, because the reason that follows may differ from system
        // to system.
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
        // 100000 characters take as many bytes, well above the limit of 4096 set below, so the
        // write starts and then fails.
        form->Memo1->SetText(QString(100000, QLatin1Char('z')));
        // Exceeding the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write return an error that the form can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Just the soft limit is lowered. The hard limit stays, since an ordinary process could
        // not raise it again afterwards.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        Box failed;
        AnswerSaveDialog(path);
        AnswerNextBox(failed);
        Click(form->BitBtn3);
        // Limit and signal handling apply to the whole process, the test's own output included, so
        // both are put back before the first check that could leave the function.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(failed.caption, QStringLiteral("Losomat"));
        QCOMPARE(failed.text, QStringLiteral("Stream-Schreibfehler."));
        QCOMPARE(ReadFile(path), QByteArray("frueher"));
        // The directory holds the earlier file and nothing else, so the failed save leaves no
        // partly written file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("alt.txt")});
    }
};

// Supplies main with the application object that widgets need. The moc file is included after it
// because a class with Q_OBJECT that is defined in a source file needs its generated code in the
// same place.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
