/*
 * Checks AnimationBannerWidget against solid-colour PNG images, so the colour of a label's pixmap
 * or of a screen grab tells which image is showing. initTestCase writes the three images once into
 * a temporary directory and shortens the rotation interval. Each test then builds its own banner
 * and calls setImages, start, stop and show in varying orders. QTRY_COMPARE polls wherever a
 * change has to wait for the rotation timer.
 */
#include "animationbannerwidget.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The label that currently shows, by the colour of its pixmap.
QColor shownColour(const AnimationBannerWidget &banner)
{
    // Returns the first visible label's top-left pixel, so the tests assume at most one label is
    // visible at a time; with none visible it returns an invalid QColor, which matches no expected
    // colour.
    for (QLabel *label : banner.findChildren<QLabel *>()) {
        if (label->isVisible())
            return label->pixmap().toImage().pixelColor(0, 0);
    }
    return QColor();
}

// Reads the rendered widget rather than a label's pixmap, so it also catches what the banner
// paints itself, such as the red fill when it has no images.
QColor colourAt(QWidget &widget, QPoint point)
{
    return widget.grab().toImage().pixelColor(point);
}

}

class TestAnimationBannerWidget : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QStringList m_images;

private slots:
    void initTestCase()
    {
        // Set before any banner exists; 50 ms keeps every QTRY wait short.
        AnimationBannerWidget::setRotationInterval(50);
        QVERIFY(m_dir.isValid());
        for (const QColor &colour : { QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow) }) {
            QImage image(118, 48, QImage::Format_RGB32);
            image.fill(colour);
            // Each file is named by the colour's name without its leading '#', so the three images
            // get distinct files.
            const QString path = m_dir.filePath(colour.name().mid(1) + QStringLiteral(".png"));
            QVERIFY(image.save(path));
            m_images << path;
        }
    }

    void cyclesThroughTheImagesInOrder()
    {
        AnimationBannerWidget banner;
        banner.resize(594, 240);
        banner.setImages(m_images);
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        QCOMPARE(shownColour(banner), QColor(Qt::green));
        // The images are 118 x 48, so green at (500, 200) of a 594 x 240 banner shows the image is
        // scaled up about fivefold rather than drawn at its own size.
        QCOMPARE(colourAt(banner, QPoint(500, 200)), QColor(Qt::green)); // the image fills the banner
        banner.start();
        QTRY_COMPARE(shownColour(banner), QColor(Qt::blue));
        QTRY_COMPARE(shownColour(banner), QColor(Qt::yellow));
        // The third wait comes back to green, showing the rotation wraps from the last image to
        // the first.
        QTRY_COMPARE(shownColour(banner), QColor(Qt::green));
    }

    void oneImageNeverRotates()
    {
        AnimationBannerWidget banner;
        banner.resize(200, 100);
        banner.setImages({ m_images.at(1) });
        banner.start();
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        QVERIFY(banner.isRunning());
        // Six waits of 30 ms span 180 ms, more than three rotation intervals, yet the banner keeps
        // reporting running and keeps showing the same image.
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(30);
            QCOMPARE(shownColour(banner), QColor(Qt::blue));
        }
    }

    void noImageShowsRed()
    {
        AnimationBannerWidget banner;
        banner.resize(200, 100);
        banner.setImages({});
        banner.start();
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        QCOMPARE(colourAt(banner, QPoint(100, 50)), QColor(0xff, 0, 0));
        banner.setImages({ m_images.at(0) });
        // No start() is called here, so setImages alone must show the first image of the new list
        // at once.
        QCOMPARE(colourAt(banner, QPoint(100, 50)), QColor(Qt::green));
    }

    void setImagesOnARunningBannerRestartsWithTheNewFirst()
    {
        AnimationBannerWidget banner;
        banner.resize(200, 100);
        banner.setImages({ m_images.at(0), m_images.at(1) });
        banner.start();
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        QTRY_COMPARE(shownColour(banner), QColor(Qt::blue));
        // Done after the banner has moved on to blue, so yellow appearing at once shows a new list
        // starts from its own first entry rather than keeping the old position.
        banner.setImages({ m_images.at(2), m_images.at(0) });
        QCOMPARE(shownColour(banner), QColor(Qt::yellow));
        QVERIFY(banner.isRunning());
        QCOMPARE(colourAt(banner, QPoint(150, 80)), QColor(Qt::yellow));
        QTRY_COMPARE(shownColour(banner), QColor(Qt::green));
    }

    void stoppedBannerStaysAndKeepsNoOldLabels()
    {
        AnimationBannerWidget banner;
        banner.setImages(m_images);
        QVERIFY(!banner.isRunning());
        banner.start();
        banner.stop();
        QVERIFY(!banner.isRunning());
        banner.setImages({ m_images.at(0) });
        QVERIFY(!banner.isRunning());
        // Processes pending deleteLater calls so labels only queued for deletion are not counted;
        // a one-image list should leave exactly one label.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(banner.findChildren<QLabel *>().size(), 1);
    }
};

QTEST_MAIN(TestAnimationBannerWidget)
#include "tst_animationbannerwidget.moc"
