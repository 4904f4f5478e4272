// What the window tests share: answering the save dialog that a command
// opens, from a timer, while the command waits in its exec() (the boxes:
// MemoSupport.h); the window as each test starts with it; the output area's
// lines as the test reads them.
#pragma once

#include "../Support.h"
#include "../memo/MemoSupport.h"
#include "MainForm.h"
#include "Memo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace testing_support {

// Types `name` into the next save dialog and confirms it; an empty name
// cancels the dialog. `openedWith`, when given, receives the path the
// dialog offered.
inline QPointer<QTimer> AnswerSaveDialog(const QString& name, QString* openedWith = nullptr) {
    return OnNextModal<QFileDialog>([name, openedWith](QFileDialog* dialog) {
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

// The lines of the output area, without the empty one behind a last break.
inline QStringList Lines(const TForm1& form) {
    QStringList lines = form.Memo1->Text().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

// The window as each test of it starts: shown and active, with the German
// decimal separator. A test class derives from it beside QObject, calls
// OpenForm() from its init() and CloseForm() from its cleanup().
class FormFixture {
  protected:
    void OpenForm() {
        separator.emplace(',');
        form = std::make_unique<TForm1>();
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // Closes the window and checks that no window is left open.
    void CloseForm() {
        form.reset();
        separator.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->metaObject()->className()));
    }

    // Clears `edit` and types `text` into it.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Types the three inputs: favourable numbers, drawn, out of.
    void SetInputs(const QString& a, const QString& k, const QString& n) {
        Type(form->Edit1, a);
        Type(form->Edit2, k);
        Type(form->Edit3, n);
    }
    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The German separator for every test; each test's own setting is
    // undone with the scope.
    std::optional<DecimalSeparator> separator;
    std::unique_ptr<TForm1> form;
};

} // namespace testing_support
