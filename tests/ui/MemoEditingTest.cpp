// Placeholder: filled in by the work on the output area.
#include <QTest>

class MemoEditingTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(MemoEditingTest)
#include "MemoEditingTest.moc"
