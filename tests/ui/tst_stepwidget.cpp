/*
 * Checks the wizard's step bar, four step labels joined by three arrow labels, found by object
 * name. looks flattens the bar into seven strings, three arrow pictures then four stepType
 * properties, so each setStep case is a single list comparison. Arrow pictures are told apart by
 * comparing their images with the two arrow resources, which initTestCase first proves loadable
 * and different.
 */
#include "stepwidget.h"

#include <QLabel>
#include <QtTest>

namespace {

QImage imageOf(const QString &path)
{
    // Loaded through QPixmap, like the label's own picture, so both sides reach QImage the same
    // way.
    QPixmap pixmap;
    pixmap.load(path);
    return pixmap.toImage();
}

QString arrowState(const QLabel *arrow)
{
    // A label that was never given a picture yields a null image, read as "none".
    const QImage shown = arrow->pixmap().toImage();
    if (shown.isNull())
        return QStringLiteral("none");
    if (shown == imageOf(QStringLiteral(":/images/arrow-finish.svg")))
        return QStringLiteral("finished");
    if (shown == imageOf(QStringLiteral(":/images/arrow-unfinish.svg")))
        return QStringLiteral("unfinished");
    // A picture matching neither resource, for example one scaled to another size, reads as
    // "other" and fails any table row.
    return QStringLiteral("other");
}

}

class TestStepWidget : public QObject {
    Q_OBJECT
private:
    // Arrows 1 to 3 come first, then steps 1 to 4; the expected lists are written in this order.
    static QStringList looks(const StepWidget &widget)
    {
        QStringList result;
        for (int i = 1; i <= 3; ++i)
            result << arrowState(widget.findChild<QLabel *>(QStringLiteral("lblArrow%1").arg(i)));
        for (int i = 1; i <= 4; ++i)
            result << widget.findChild<QLabel *>(QStringLiteral("lblStep%1").arg(i))->property("stepType").toString();
        return result;
    }

private slots:
    void initTestCase()
    {
        // The two arrows must be real, distinct images, or the table below proves nothing.
        QVERIFY(!imageOf(QStringLiteral(":/images/arrow-finish.svg")).isNull());
        QVERIFY(imageOf(QStringLiteral(":/images/arrow-finish.svg")) != imageOf(QStringLiteral(":/images/arrow-unfinish.svg")));
    }

    void formHoldsTheFourStepsInOrder()
    {
        StepWidget widget;
        QCOMPARE(widget.size(), QSize(669, 72));
        QCOMPARE(widget.windowTitle(), QStringLiteral("Form"));
        const QStringList names { QStringLiteral("Welcome"), QStringLiteral("Options"), QStringLiteral("Install"),
                                  QStringLiteral("Finish") };
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(widget.findChild<QLabel *>(QStringLiteral("lblStep%1").arg(i))->text(), names.at(i - 1));
        for (int i = 1; i <= 3; ++i) {
            auto *arrow = widget.findChild<QLabel *>(QStringLiteral("lblArrow%1").arg(i));
            QCOMPARE(arrow->minimumSize(), QSize(10, 10));
            QCOMPARE(arrow->maximumSize(), QSize(10, 10));
        }
        // Before setStep nothing is marked.
        QCOMPARE(looks(widget), QStringList({ QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none"), QString(),
                                              QString(), QString(), QString() }));
    }

    void setStepMarksReachedSteps_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("expected");
        const QString f = QStringLiteral("finished");
        const QString u = QStringLiteral("unfinished");
        const QString n = QStringLiteral("normal");
        // Step n marks steps 1 to n+1 finished and the same number of arrows, at most three,
        // except step 2, whose third arrow stays unfinished; step 3 marks all seven. Example: step
        // 1 gives arrows f, f, u and steps f, f, n, n.
        QTest::newRow("0 licence: first arrow only") << 0 << QStringList { f, u, u, f, n, n, n };
        QTest::newRow("1 settings: two arrows") << 1 << QStringList { f, f, u, f, f, n, n };
        QTest::newRow("2 install: third arrow stays unfinished, Install reached") << 2 << QStringList { f, f, u, f, f, f, n };
        QTest::newRow("3 finish: everything reached") << 3 << QStringList { f, f, f, f, f, f, f };
    }

    void setStepMarksReachedSteps()
    {
        QFETCH(int, step);
        QFETCH(QStringList, expected);
        StepWidget widget;
        widget.setStep(step);
        QCOMPARE(looks(widget), expected);
    }

    void unknownStepChangesNothing_data()
    {
        QTest::addColumn<int>("step");
        // 4 is one past the last step, -1 one below the first, and 7 well outside.
        QTest::newRow("7") << 7;
        QTest::newRow("-1") << -1;
        QTest::newRow("4") << 4;
    }

    void unknownStepChangesNothing()
    {
        QFETCH(int, step);
        StepWidget widget;
        // Starts from step 1, so an ignored step can be told apart from a reset to the unmarked
        // form.
        widget.setStep(1);
        const QStringList before = looks(widget);
        widget.setStep(step);
        QCOMPARE(looks(widget), before);
    }
};

QTEST_MAIN(TestStepWidget)
#include "tst_stepwidget.moc"
