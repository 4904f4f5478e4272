// Placeholder: filled in by the work on the output area.
#include <QTest>

class MemoModelTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(MemoModelTest)
#include "MemoModelTest.moc"
