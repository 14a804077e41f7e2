/*
 * Checks how CUseStyleSheetBase loads QSS files from Qt resources and applies them to a widget or
 * to the application. Paths are passed without a leading ':', and the expected warning text shows
 * the loader adds it. resourceText reads the same files directly, so expected text never depends
 * on the code under test. A missing file must give one exact warning and an empty result, and a
 * failed load must leave any existing sheet in place.
 */
#include "cusestylesheetbase.h"

#include <QApplication>
#include <QFile>
#include <QWidget>
#include <QtTest>

class TestCUseStyleSheetBase : public QObject {
    Q_OBJECT
private:
    // Returns an empty string when the resource cannot be opened; tests that need the content
    // reject that with QVERIFY.
    static QString resourceText(const QString &name)
    {
        QFile file(QStringLiteral(":/testqss/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void emptyPathReadsNothingAndWarnsNothing()
    {
        // Any warning at all fails this test, so an empty path must be turned away silently.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QCOMPARE(CUseStyleSheetBase::loadStyleSheet(QString()), QString());
    }

    void existingSheetIsReadWhole()
    {
        const QString expected = resourceText(QStringLiteral("first.qss"));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(CUseStyleSheetBase::loadStyleSheet(QStringLiteral("/testqss/first.qss")), expected);
    }

    void missingSheetWarnsWithTheFullName()
    {
        // ignoreMessage matches the whole text exactly, including its leading space; a differing
        // or missing warning fails the test.
        QTest::ignoreMessage(QtWarningMsg, " Failed to load QSS file! File path: :/testqss/absent.qss");
        QCOMPARE(CUseStyleSheetBase::loadStyleSheet(QStringLiteral("/testqss/absent.qss")), QString());
    }

    void listIsConcatenatedInOrderEachPathOnce()
    {
        const QString first = resourceText(QStringLiteral("first.qss"));
        const QString second = resourceText(QStringLiteral("second.qss"));
        // second.qss is listed twice but read once, in the order first seen, giving second +
        // first.
        QCOMPARE(CUseStyleSheetBase::loadStyleSheets({ QStringLiteral("/testqss/second.qss"), QStringLiteral("/testqss/first.qss"),
                                                       QStringLiteral("/testqss/second.qss") }),
                 second + first);
        QCOMPARE(CUseStyleSheetBase::loadStyleSheets({}), QString());
    }

    void widgetSheetAppliedOnlyWhenNotEmpty()
    {
        QWidget widget;
        widget.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
        // A null widget yields false before anything is loaded or applied.
        QVERIFY(!CUseStyleSheetBase::setWidgetStyleSheet(nullptr, QStringLiteral("/testqss/first.qss")));

        QTest::ignoreMessage(QtWarningMsg, " Failed to load QSS file! File path: :/testqss/absent.qss");
        QVERIFY(!CUseStyleSheetBase::setWidgetStyleSheet(&widget, QStringLiteral("/testqss/absent.qss")));
        QCOMPARE(widget.styleSheet(), QStringLiteral("QWidget { color: red; }"));

        // The new sheet replaces the earlier one rather than being appended to it.
        QVERIFY(CUseStyleSheetBase::setWidgetStyleSheet(&widget, QStringLiteral("/testqss/first.qss")));
        QCOMPARE(widget.styleSheet(), resourceText(QStringLiteral("first.qss")));

        QVERIFY(CUseStyleSheetBase::setWidgetStyleSheets(
            &widget, { QStringLiteral("/testqss/first.qss"), QStringLiteral("/testqss/second.qss") }));
        QCOMPARE(widget.styleSheet(), resourceText(QStringLiteral("first.qss")) + resourceText(QStringLiteral("second.qss")));
    }

    void applicationSheet()
    {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        QVERIFY(!CUseStyleSheetBase::setAppStyleSheet(nullptr, QStringLiteral("/testqss/first.qss")));
        QVERIFY(CUseStyleSheetBase::setAppStyleSheet(app, QStringLiteral("/testqss/second.qss")));
        QCOMPARE(app->styleSheet(), resourceText(QStringLiteral("second.qss")));
        QVERIFY(CUseStyleSheetBase::setAppStyleSheets(app, { QStringLiteral("/testqss/first.qss") }));
        QCOMPARE(app->styleSheet(), resourceText(QStringLiteral("first.qss")));
        // Clears the application-wide sheet so it does not outlive this test.
        app->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestCUseStyleSheetBase)
#include "tst_cusestylesheetbase.moc"
