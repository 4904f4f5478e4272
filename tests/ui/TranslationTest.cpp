// Qt's own texts in the program's dialogs are German once the translation is
// installed, as the program's start-up does.
#include "Application.h"
#include "MainForm.h"
#include "UiSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

// Clicks the window's button to open the save dialog, reads two button texts from a handler while
// the dialog is open, and compares them once the click has returned.
class TranslationTest : public QObject {
    Q_OBJECT

  private slots:
    void saveDialogSpeaksGerman() {
        QVERIFY(InstallGermanTranslation(*QCoreApplication::instance()));
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QString accept, cancel;
        // Set up before the click below, which waits in the dialog until this handler cancels it;
        // the captured locals outlive that wait.
        testing_support::OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QPushButton* save = buttons->button(QDialogButtonBox::Save);
            if (save == nullptr)
                save = buttons->button(QDialogButtonBox::Open);
            // The '&' only marks the shortcut letter: "&Speichern" is compared as "Speichern".
            accept = save->text().remove(QLatin1Char('&'));
            cancel = buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        QTest::mouseClick(form.BitBtn3, Qt::LeftButton);
        // Had no dialog come, both texts would still be empty and fail here.
        QCOMPARE(accept, QStringLiteral("Speichern"));
        QCOMPARE(cancel, QStringLiteral("Abbrechen"));
        form.close();
    }
};

QTEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
