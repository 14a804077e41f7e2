// The install mode's font: the families of ./font.ttf when that file loads,
// and otherwise the platform's own font, untouched.

#include "runmodes.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A real font that is not the platform default, from fonts-dejavu-core.
const QString kMonoFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
} // namespace

class TestApplicationFont : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QFont m_platformFont;

    QString fontFile() const { return m_dir.filePath(QStringLiteral("font.ttf")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_platformFont = QApplication::font();
    }

    void cleanup() { QApplication::setFont(m_platformFont); }

    // Nothing usable at the path leaves the platform's font, whose face a
    // label really draws with.
    void unusableFileLeavesThePlatformFont_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no file") << false << QByteArray();
        QTest::newRow("empty file") << true << QByteArray();
        QTest::newRow("not a font") << true << QByteArray("this is no TrueType font\n");
    }

    void unusableFileLeavesThePlatformFont()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFile::remove(fontFile());
        if (exists) {
            QFile file(fontFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString platformFace = QFontInfo(m_platformFont).family();

        QVERIFY(!applyApplicationFont(fontFile()));

        QCOMPARE(QApplication::font(), m_platformFont);
        QLabel label(QStringLiteral("Installation directory"));
        QCOMPARE(QFontInfo(label.font()).family(), platformFace);
        // What an empty family list would have picked instead.
        QFont noFamilies;
        noFamilies.setFamilies({});
        qInfo().noquote() << "platform face:" << platformFace
                          << "- an empty family list picks:" << QFontInfo(noFamilies).family();
    }

    void loadableFileIsUsed()
    {
        QFile::remove(fontFile());
        QVERIFY2(QFile::copy(kMonoFont, fontFile()), "fonts-dejavu-core (scripts/deps.sh) is missing");

        QVERIFY(applyApplicationFont(fontFile()));

        QCOMPARE(QApplication::font().families(), QStringList { QStringLiteral("DejaVu Sans Mono") });
        QCOMPARE(QApplication::font().pointSizeF(), m_platformFont.pointSizeF());
        QLabel label(QStringLiteral("Installation directory"));
        QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("DejaVu Sans Mono"));
    }
};

QTEST_MAIN(TestApplicationFont)
#include "tst_applicationfont.moc"
