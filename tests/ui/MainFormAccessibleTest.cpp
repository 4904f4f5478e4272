// The window as a screen reader hears it: the report of Berechnen and the
// list of Möglichkeiten reach the reader as the output area's text events.
#include "Memo.h"
#include "MemoAccessible.h"

#include "../memo/ReaderEvents.h"
#include "UiSupport.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QTest>

using namespace testing_support;

class MainFormAccessibleTest : public QObject, public FormFixture {
    Q_OBJECT

  private slots:
    void initTestCase() {
        InstallMemoAccessibility();
        QVERIFY(QGuiApplicationPrivate::platformIntegration()->accessibility() != nullptr);
        QAccessible::installUpdateHandler(Record);
    }
    void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }
    void init() {
        Seen().clear();
        SetReaderListening(true);
    }
    void cleanup() { SetReaderListening(false); }

    // The window: Berechnen's report arrives as text and its probability
    // line as the selection; Möglichkeiten's list as a few insert events.
    void reportAndListInTheWindow() {
        OpenForm();
        const auto closing = qScopeGuard([this] { CloseForm(); });
        QAccessible::queryAccessibleInterface(form->Memo1);
        SetInputs(QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("8"));
        Seen().clear();
        Click(form->BitBtn4);
        QVERIFY(!SeenOf(QAccessible::TextInserted).empty());
        const int selStart = static_cast<int>(form->Memo1->SelStart());
        const int selEnd = selStart + static_cast<int>(form->Memo1->SelLength());
        QCOMPARE(form->Memo1->SelectedText(), QStringLiteral("Wahrscheinlichkeit:   0,625"));
        auto selections = SeenOf(QAccessible::TextSelectionChanged);
        QVERIFY(!selections.empty());
        QCOMPARE(selections.back().selStart, selStart);
        QCOMPARE(selections.back().selEnd, selEnd);
        QCOMPARE(SeenOf(QAccessible::TextCaretMoved).back().position,
                 static_cast<int>(form->Memo1->CaretPosition()));

        SetInputs(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("20"));
        Seen().clear();
        Click(form->BitBtn5);
        const auto inserted = SeenOf(QAccessible::TextInserted);
        QVERIFY(!inserted.empty());
        QVERIFY2(inserted.size() < 10, qPrintable(QString::number(inserted.size())));
        for (const TSeen& seen : inserted)
            QVERIFY(seen.inserted.size() <= kMemoAnnouncedText);
    }
};

QTEST_MAIN(MainFormAccessibleTest)
#include "MainFormAccessibleTest.moc"
