// Placeholder.
#include <QTest>

class LimitsTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(LimitsTest)
#include "LimitsTest.moc"
