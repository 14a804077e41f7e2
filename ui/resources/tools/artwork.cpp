// kavro-artwork: draws the installer's raster artwork and the two logos.
//
// Usage: kavro-artwork <images folder>
//
// Everything is drawn with QPainter from fixed numbers, a fixed-seed random
// generator and the DejaVu fonts of Debian's fonts-dejavu-core, so running
// the tool again gives the same pictures. Its output is committed under
// ui/resources/images; the installer itself never runs this code.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QTextStream>
#include <QtEndian>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The shared palette. kBlue is the accent for rules, chips, slider fills, the selected layer and
// the mark's gradient start. kCyan colours the eyebrow text and the far end of slider fills.
// kPanel is what the banners fade into at the bottom and also fills the curve control points and
// the split-handle chevrons. kMuted is for secondary text.
const QColor kBlue(0x2C, 0x7D, 0xFA);
const QColor kBlueLight(0x41, 0x8A, 0xFA);
const QColor kCyan(0x00, 0xE6, 0xFF);
const QColor kPanel(0x1E, 0x1E, 0x1E);
const QColor kMuted(0x9D, 0xA2, 0xAD);

// font() asks for this family by name. Drawing therefore depends on loadFonts having registered
// the two files from kFontDir first, and main stops with status 1 before any drawing if that
// fails.
const QString kSans = QStringLiteral("DejaVu Sans");
const char *const kFontDir = "/usr/share/fonts/truetype/dejavu/";

// Small linear congruential generator: the same sequence on every machine,
// which std::uniform_*_distribution does not promise.
class Lcg {
public:
    // Any 32-bit seed works, zero included, because the added constant is odd, so the state never
    // sticks.
    explicit Lcg(quint32 seed)
        : m_state(seed)
    {
    }
    double next()
    {
        // Unsigned 32-bit arithmetic wraps modulo 2^32, and the recurrence relies on that. From
        // seed 0 the first state is 1013904223.
        m_state = m_state * 1664525u + 1013904223u;
        // Drops the low 8 bits and divides the remaining 24 by 2^24, giving a value in [0, 1). The
        // largest possible value is (2^24 - 1) / 2^24, so 1.0 itself never comes out.
        return (m_state >> 8) / double(1 << 24);
    }
    // Uniform in [lo, hi): with next() = 0.25, range(-0.5, 0.5) gives -0.25. Every call advances
    // the shared state, so the order of calls decides what each later call returns.
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    quint32 m_state;
};

// Sizes are in pixels rather than points, so text size does not depend on the screen resolution
// the platform reports. Hinting is off so glyph outlines keep their true shapes, which matters
// when they are scaled into the SVG word.
QFont font(int pixelSize, bool bold = false)
{
    QFont f(kSans);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Takes the colour by value, so the named constant passed in keeps its own alpha.
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// A quality of -1 leaves the writer's default, which is what the PNG calls get. On failure the
// error goes to stderr and false comes back; main keeps writing the remaining files and only folds
// the result into its exit status.
bool save(const QImage &image, const QString &path, const char *format, int quality = -1)
{
    QImageWriter writer(path, format);
    if (quality >= 0)
        writer.setQuality(quality);
    // Optimised writing is switched on only when the format string is exactly "jpg".
    if (qstrcmp(format, "jpg") == 0)
        writer.setOptimizedWrite(true);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

// ---------------------------------------------------------------------------
// Landscape backdrop shared by the banner and the carousel

struct Scenery {
    // The sky gradient uses skyTop at 0, skyMiddle at 0.45 and horizon at 0.72, ending in a darker
    // horizon. glow tints the halo, the sun disc, the rim lights and the water. ridges[0] is the
    // farthest range and ridges[3] the nearest.
    QColor skyTop, skyMiddle, horizon, glow;
    QColor ridges[4];
    // The sun position is a fraction of the area: (0.5, 0.5) is the centre of whatever rectangle
    // drawScenery is given.
    QPointF sun; // in units of the image size
    // Seeds the one generator that drawScenery consumes for stars, ridges, trees and reflections.
    quint32 seed;
    // Only trees has a default, so every scenery function sets the other fields itself.
    bool stars;
    bool water;
    bool trees = false;
};

// Height of a crest polyline at x.
double crestY(const QPainterPath &crest, double x)
{
    // Walks the segments in element order and assumes x ascends, as it does in the crest that
    // ridge() builds. For a = (0, 100), b = (10, 120) and x = 5 it returns 110; a vertical segment
    // returns a.y.
    for (int i = 1; i < crest.elementCount(); ++i) {
        const QPainterPath::Element a = crest.elementAt(i - 1);
        const QPainterPath::Element b = crest.elementAt(i);
        if (x >= a.x && x <= b.x)
            return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : a.y;
    }
    // An x left of the first point or right of the last matches no segment and gets the last
    // point's height. A one-point crest skips the loop and returns that point.
    return crest.elementAt(crest.elementCount() - 1).y;
}

// Pine silhouettes standing on a crest line.
void drawTrees(
    QPainter &p, const QRectF &area, const QPainterPath &crest, const QColor &colour, double height, Lcg &rng)
{
    // Pen and brush are set once, and every tree is a solid fill of the same colour.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The first tree starts a random distance of up to one nominal height from the left edge, so
    // the row does not begin flush at it.
    double x = area.left() + rng.range(0, height);
    // Only the foot has to lie inside the area, so the last trees can overhang the right edge.
    while (x < area.right()) {
        const QPointF foot(x, crestY(crest, x));
        // Trees range from 55% to 115% of the nominal height and are always 0.32 times as wide as
        // they are tall.
        const double tall = height * rng.range(0.55, 1.15);
        const double wide = tall * 0.32;
        QPainterPath tree;
        tree.moveTo(foot.x(), foot.y() - tall);
        // The right side runs from the apex through three tiers. Each tier goes out to
        // wide*tier/3, then back in to wide*tier/6 slightly higher. For tall = 100 the third tier
        // reaches x + 32 at foot - 6.25.
        for (int tier = 1; tier <= 3; ++tier) {
            const double y = foot.y() - tall + tall * tier / 3.2;
            tree.lineTo(foot.x() + wide * tier / 3.0, y);
            tree.lineTo(foot.x() + wide * tier / 6.0, y - tall * 0.04);
        }
        // The trunk is a stub 8% of the width on each side. It reaches 2 px below the crest so no
        // gap shows between the tree and the ridge.
        tree.lineTo(foot.x() + wide * 0.08, foot.y() + 2);
        tree.lineTo(foot.x() - wide * 0.08, foot.y() + 2);
        // The left side repeats the tiers in reverse order, so the outline goes round once without
        // crossing itself.
        for (int tier = 3; tier >= 1; --tier) {
            const double y = foot.y() - tall + tall * tier / 3.2;
            tree.lineTo(foot.x() - wide * tier / 6.0, y - tall * 0.04);
            tree.lineTo(foot.x() - wide * tier / 3.0, y);
        }
        tree.closeSubpath();
        p.drawPath(tree);
        // Steps of 0.15 to 1.4 heights let neighbouring trees overlap into clumps or stand apart.
        x += rng.range(0.15, 1.4) * height;
    }
}

// One mountain ridge by midpoint displacement, closed along the bottom edge.
// The crest line alone goes to *crest when asked for.
QPainterPath ridge(
    const QRectF &area, double baseY, double roughness, Lcg &rng, QPainterPath *crest = nullptr)
{
    // 2^8 + 1 = 257 samples, so each halving of the interval lands on whole indices down to single
    // steps.
    const int levels = 8;
    const int count = (1 << levels) + 1;
    std::vector<double> y(count, 0.0);
    // Both ends start at a random offset in [-0.5, 0.5), in units of roughness.
    y[0] = rng.range(-0.5, 0.5);
    y[count - 1] = rng.range(-0.5, 0.5);
    double amplitude = 1.0;
    // Steps run 256, 128, ... 2. Each pass sets the midpoints i = step/2, step/2 + step, ... to
    // the mean of their two neighbours plus noise. The noise shrinks by 0.55 each level, so finer
    // detail stays smaller than the broad shape.
    for (int step = count - 1; step > 1; step /= 2) {
        for (int i = step / 2; i < count; i += step)
            y[i] = (y[i - step / 2] + y[i + step / 2]) / 2 + rng.range(-amplitude, amplitude);
        amplitude *= 0.55;
    }
    // The path starts at the bottom-left corner so that, once closed, it fills everything below
    // the crest. The crest itself leaves out the bottom corners, so stroking it draws only the
    // skyline.
    QPainterPath path(QPointF(area.left(), area.bottom()));
    for (int i = 0; i < count; ++i) {
        // Sample i sits at left + width * i / 256, spreading the 257 points evenly from edge to
        // edge.
        const QPointF at(area.left() + area.width() * i / (count - 1), baseY + y[i] * roughness);
        path.lineTo(at);
        // The crest begins with a moveTo, so it is one open polyline with ascending x, as crestY
        // needs.
        if (crest && i == 0)
            crest->moveTo(at);
        else if (crest)
            crest->lineTo(at);
    }
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    return path;
}

void drawScenery(QPainter &p, const QRectF &area, const Scenery &s)
{
    // One generator per call, consumed in a fixed order: stars, then each ridge with its trees,
    // then the reflections. Stars come first and their count depends on the area. So the same
    // starry scenery drawn as a thumbnail gets different ridge shapes from the full banner.
    Lcg rng(s.seed);
    const double w = area.width();
    const double h = area.height();

    // The gradient runs top to bottom over the area, so the stops are fractions of its height.
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0.0, s.skyTop);
    sky.setColorAt(0.45, s.skyMiddle);
    sky.setColorAt(0.72, s.horizon);
    sky.setColorAt(1.0, s.horizon.darker(160));
    p.fillRect(area, sky);

    if (s.stars) {
        // As many stars per area as on a full banner, scaled with it.
        const int count = qMax(6, int(140 * (w * h) / (1180.0 * 480.0)));
        // Star radii scale with height: 1.0 on a full banner. A 48 px thumbnail would give 0.1,
        // which the floor lifts to 0.35.
        const double size = qMax(0.35, h / 480.0);
        for (int i = 0; i < count; ++i) {
            // Stars stay in the upper half. Each star takes four generator calls: x, y, radius and
            // alpha.
            const QPointF at(area.left() + rng.range(0, w), area.top() + rng.range(0, h * 0.5));
            const double r = rng.range(0.6, 1.7) * size;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, int(rng.range(40, 170))));
            p.drawEllipse(at, r, r);
        }
    }

    // With the night scenery's (0.70, 0.46) on a 1180 by 480 banner, the sun sits at (826, 220.8).
    const QPointF sun(area.left() + s.sun.x() * w, area.top() + s.sun.y() * h);
    // The halo has a radius of three quarters of the height and is filled over the whole area. It
    // fades to transparent, so only its tinted centre shows.
    QRadialGradient halo(sun, h * 0.75);
    halo.setColorAt(0.0, withAlpha(s.glow, 200));
    halo.setColorAt(0.12, withAlpha(s.glow, 120));
    halo.setColorAt(0.45, withAlpha(s.glow, 30));
    halo.setColorAt(1.0, withAlpha(s.glow, 0));
    p.fillRect(area, halo);
    // The disc itself, with a soft edge.
    const double radius = h * 0.042;
    QRadialGradient disc(sun, radius * 1.25);
    disc.setColorAt(0.0, s.glow.lighter(135));
    disc.setColorAt(0.78, s.glow.lighter(120));
    disc.setColorAt(1.0, withAlpha(s.glow, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(sun, radius * 1.25, radius * 1.25);

    // Baselines and roughness as fractions of the height: farther ridges sit higher and are
    // rougher. Layer 0 is drawn first so nearer ridges paint over it.
    const double bases[4] = { 0.52, 0.62, 0.72, 0.84 };
    const double rough[4] = { 0.16, 0.13, 0.10, 0.07 };
    for (int layer = 0; layer < 4; ++layer) {
        QPainterPath crest;
        const QPainterPath shape = ridge(area, area.top() + h * bases[layer], h * rough[layer], rng, &crest);
        // The fill gradient starts 15% of the height above the baseline, so the peaks get the full
        // colour and the ridge darkens towards the bottom edge.
        QLinearGradient fill(0, area.top() + h * (bases[layer] - 0.15), 0, area.bottom());
        fill.setColorAt(0.0, s.ridges[layer]);
        fill.setColorAt(1.0, s.ridges[layer].darker(140));
        p.fillPath(shape, fill);
        // Rim light along the crest, strongest near the light source.
        QLinearGradient rim(QPointF(area.left(), 0), QPointF(area.right(), 0));
        const double sunX = s.sun.x();
        rim.setColorAt(0.0, withAlpha(s.glow, 10));
        rim.setColorAt(qBound(0.0, sunX, 1.0), withAlpha(s.glow, layer == 0 ? 150 : 90 - layer * 20));
        rim.setColorAt(1.0, withAlpha(s.glow, 10));
        p.setBrush(Qt::NoBrush);
        // The pen width follows the height (1.6 or 1.2 px on a banner), with a 0.6 px floor so
        // thumbnails keep a visible line.
        p.setPen(QPen(QBrush(rim), qMax(0.6, h / 480.0 * (layer == 0 ? 1.6 : 1.2))));
        p.drawPath(crest);
        p.setPen(Qt::NoPen);
        // Trees stand only on the two nearest ridges: 3.5% and 6% of the height tall, and 30%
        // darker than their ridge. They also draw from the generator, so they shift every later
        // random value.
        if (s.trees && layer >= 2)
            drawTrees(p, area, crest, s.ridges[layer].darker(130), h * (layer == 2 ? 0.035 : 0.06), rng);
        // Mist settles in front of every ridge but the nearest.
        if (layer < 3) {
            // The mist band runs from 2% to 16% of the height below the ridge's baseline. It goes
            // from clear to a light horizon tint at alpha 70 and sits over the ridge just drawn,
            // before the next one covers it.
            QLinearGradient mist(
                0, area.top() + h * (bases[layer] + 0.02), 0, area.top() + h * (bases[layer] + 0.16));
            mist.setColorAt(0.0, withAlpha(s.horizon, 0));
            mist.setColorAt(1.0, withAlpha(s.horizon.lighter(115), 70));
            p.fillRect(QRectF(area.left(), area.top() + h * (bases[layer] + 0.02), w, h * 0.14), mist);
        }
    }

    if (s.water) {
        // The lake fills the bottom 14% of the area, over the lower part of the nearest ridge.
        const QRectF lake(area.left(), area.top() + h * 0.86, w, h * 0.14);
        QLinearGradient water(lake.topLeft(), lake.bottomLeft());
        water.setColorAt(0.0, withAlpha(s.glow.darker(200), 230));
        water.setColorAt(1.0, s.ridges[3].darker(200));
        p.fillRect(lake, water);
        p.setPen(QPen(withAlpha(s.glow.lighter(130), 90), 1.5));
        // Fourteen reflection lines are centred under the sun, spaced evenly from 4 px below the
        // lake's top. Each half-length is at most 10% of the width times (1 - i/16), reduced at
        // random to between 50% and 100%. At most that is 118 px for the first line on a banner.
        for (int i = 0; i < 14; ++i) {
            const double y = lake.top() + 4 + i * lake.height() / 14;
            const double half = (w * 0.10) * (1.0 - i / 16.0) * rng.range(0.5, 1.0);
            p.drawLine(QPointF(sun.x() - half, y), QPointF(sun.x() + half, y));
        }
    }
}

// Dark wash from the left so that the text column stays readable.
void drawTextShade(QPainter &p, const QRectF &area, double reach, int alpha)
{
    // For reach 0.62 on a 1180 px banner the shade ends at 731.6 px. It is full alpha at the left
    // edge, two thirds at 60% of the reach and clear at the reach. Past that the gradient pads
    // with its last, transparent stop.
    QLinearGradient shade(area.topLeft(), QPointF(area.left() + area.width() * reach, area.top()));
    shade.setColorAt(0.0, QColor(14, 15, 18, alpha));
    // Integer division: an alpha of 225 gives 150.
    shade.setColorAt(0.6, QColor(14, 15, 18, alpha * 2 / 3));
    shade.setColorAt(1.0, QColor(14, 15, 18, 0));
    p.fillRect(area, shade);
}

void drawHeadline(
    QPainter &p, const QRectF &box, const QString &eyebrow, const QString &title, const QString &body)
{
    // An empty eyebrow skips its line, as on the home banner, but the accent bar and title keep
    // their fixed offsets. The eyebrow takes 0 to 30, the bar sits at 42 and the title starts at
    // 64.
    if (!eyebrow.isEmpty()) {
        QFont eyebrowFont = font(19, true);
        eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 3.0);
        p.setFont(eyebrowFont);
        p.setPen(kCyan);
        p.drawText(QRectF(box.left(), box.top(), box.width(), 30), Qt::AlignLeft | Qt::AlignVCenter, eyebrow);
    }

    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(box.left(), box.top() + 42, 44, 5), 2.5, 2.5);

    p.setFont(font(46, true));
    p.setPen(Qt::white);
    // The title box allows 130 px of wrapped text. used receives the area actually taken, so the
    // body starts 18 px under the real last title line.
    QRectF titleBox(box.left(), box.top() + 64, box.width(), 130);
    QRectF used;
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title, &used);

    p.setFont(font(23));
    p.setPen(QColor(0xC9, 0xCD, 0xD4));
    p.drawText(QRectF(box.left(), used.bottom() + 18, box.width(), 110),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body);
}

// A floating tool panel in the editor's own look.
QRectF drawPanel(QPainter &p, const QRectF &rect, const QString &title)
{
    // Soft shadow.
    for (int i = 12; i > 0; --i) {
        // Twelve rounded rectangles, each at alpha 7, grow outward by 1 px per step and sit 8 px
        // lower. Where they overlap, near the panel, they stack darker, and they thin out further
        // away.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 7));
        p.drawRoundedRect(rect.adjusted(-i, -i + 8, i, i + 8), 14 + i, 14 + i);
    }
    p.setBrush(QColor(0x1E, 0x1F, 0x23, 240));
    p.setPen(QPen(QColor(255, 255, 255, 28), 1.5));
    p.drawRoundedRect(rect, 14, 14);

    p.setFont(font(20, true));
    p.setPen(Qt::white);
    p.drawText(QRectF(rect.left() + 24, rect.top() + 14, rect.width() - 48, 34),
        Qt::AlignLeft | Qt::AlignVCenter, title);
    // Three window dots on the right of the header.
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawEllipse(QPointF(rect.right() - 30 - i * 16, rect.top() + 31), 4, 4);
    }
    p.setPen(QPen(QColor(255, 255, 255, 22), 1.5));
    p.drawLine(QPointF(rect.left() + 1, rect.top() + 62), QPointF(rect.right() - 1, rect.top() + 62));
    // Returns the content area: inset 24 px on each side, starting 16 px under the header line at
    // 62 and stopping 18 px above the bottom. The panel (700, 52, 400, 376) gives (724, 130, 352,
    // 280).
    return QRectF(rect.left() + 24, rect.top() + 78, rect.width() - 48, rect.height() - 96);
}

void drawThumbnail(QPainter &p, const QRectF &rect, const Scenery &scenery)
{
    // save and restore confine the rounded clip to the scenery. The border is then stroked
    // unclipped, and the pen and brush that drawScenery changed are restored.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, 6, 6);
    p.setClipPath(clip);
    drawScenery(p, rect, scenery);
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, 6, 6);
}

void drawEye(QPainter &p, const QPointF &centre, bool visible)
{
    // The almond shape comes from two quadratic curves 22 px wide. A hidden layer draws the same
    // eye in a dim grey instead of removing it.
    QPainterPath eye;
    eye.moveTo(centre.x() - 11, centre.y());
    eye.quadTo(centre.x(), centre.y() - 10, centre.x() + 11, centre.y());
    eye.quadTo(centre.x(), centre.y() + 10, centre.x() - 11, centre.y());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(visible ? QColor(0xC9, 0xCD, 0xD4) : QColor(0x5A, 0x5D, 0x63), 2));
    p.drawPath(eye);
    p.setBrush(visible ? QColor(0xC9, 0xCD, 0xD4) : QColor(0x5A, 0x5D, 0x63));
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 3.5, 3.5);
}

void drawSlider(
    QPainter &p, const QRectF &row, const QString &label, double value, const QString &shown, bool centred)
{
    // Label and value share one 26 px line, aligned to opposite sides. The track sits 42 px below
    // the row's top.
    p.setFont(font(18));
    p.setPen(QColor(0xC9, 0xCD, 0xD4));
    p.drawText(QRectF(row.left(), row.top(), row.width(), 26), Qt::AlignLeft | Qt::AlignVCenter, label);
    p.setPen(Qt::white);
    p.drawText(QRectF(row.left(), row.top(), row.width(), 26), Qt::AlignRight | Qt::AlignVCenter, shown);

    const double y = row.top() + 42;
    const QRectF track(row.left(), y - 3, row.width(), 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 30));
    p.drawRoundedRect(track, 3, 3);

    // value is a fraction of the track, 0 to 1. A centred slider fills from the middle towards the
    // knob, so Highlights at 0.24 fills leftward. qMin and qAbs keep the fill's width positive
    // either way.
    const double origin = centred ? track.center().x() : track.left();
    const double knob = track.left() + track.width() * value;
    QLinearGradient fill(track.topLeft(), track.topRight());
    fill.setColorAt(0, kBlue);
    fill.setColorAt(1, kCyan);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(qMin(origin, knob), y - 3, qAbs(knob - origin), 6), 3, 3);

    p.setBrush(Qt::white);
    p.setPen(QPen(kBlue, 3));
    p.drawEllipse(QPointF(knob, y), 9, 9);
}

// ---------------------------------------------------------------------------
// Sceneries

Scenery nightScenery()
{
    // Each scenery sets every field apart from trees. A different seed per scenery gives each its
    // own ridge shapes.
    Scenery s;
    s.skyTop = QColor(0x07, 0x0C, 0x18);
    s.skyMiddle = QColor(0x10, 0x24, 0x4A);
    s.horizon = QColor(0x1F, 0x5F, 0x9E);
    s.glow = QColor(0x5F, 0xC8, 0xFF);
    s.ridges[0] = QColor(0x1F, 0x35, 0x5C);
    s.ridges[1] = QColor(0x17, 0x27, 0x45);
    s.ridges[2] = QColor(0x11, 0x1B, 0x30);
    s.ridges[3] = QColor(0x0B, 0x10, 0x1B);
    s.sun = QPointF(0.70, 0.46);
    s.seed = 7;
    s.stars = true;
    s.water = false;
    return s;
}

Scenery dawnScenery()
{
    Scenery s;
    s.skyTop = QColor(0x16, 0x1B, 0x3A);
    s.skyMiddle = QColor(0x4B, 0x3B, 0x6E);
    s.horizon = QColor(0xD9, 0x7A, 0x5B);
    s.glow = QColor(0xFF, 0xB3, 0x70);
    s.ridges[0] = QColor(0x6A, 0x48, 0x6E);
    s.ridges[1] = QColor(0x47, 0x31, 0x55);
    s.ridges[2] = QColor(0x2C, 0x21, 0x3C);
    s.ridges[3] = QColor(0x17, 0x12, 0x22);
    s.sun = QPointF(0.62, 0.58);
    s.seed = 21;
    s.stars = false;
    s.water = true;
    return s;
}

Scenery tealScenery()
{
    Scenery s;
    s.skyTop = QColor(0x06, 0x16, 0x1C);
    s.skyMiddle = QColor(0x0C, 0x36, 0x40);
    s.horizon = QColor(0x2A, 0x8C, 0x8F);
    s.glow = QColor(0x8D, 0xF5, 0xE8);
    s.ridges[0] = QColor(0x1A, 0x4F, 0x55);
    s.ridges[1] = QColor(0x12, 0x3A, 0x40);
    s.ridges[2] = QColor(0x0C, 0x27, 0x2C);
    s.ridges[3] = QColor(0x06, 0x13, 0x16);
    s.sun = QPointF(0.40, 0.50);
    s.seed = 45;
    s.stars = true;
    s.water = true;
    return s;
}

Scenery sunsetScenery()
{
    Scenery s;
    s.skyTop = QColor(0x1A, 0x10, 0x24);
    s.skyMiddle = QColor(0x6B, 0x2A, 0x3C);
    s.horizon = QColor(0xF0, 0x8A, 0x4B);
    s.glow = QColor(0xFF, 0xD0, 0x80);
    s.ridges[0] = QColor(0x7A, 0x3A, 0x3F);
    s.ridges[1] = QColor(0x52, 0x26, 0x32);
    s.ridges[2] = QColor(0x33, 0x17, 0x24);
    s.ridges[3] = QColor(0x18, 0x0C, 0x13);
    s.sun = QPointF(0.55, 0.60);
    s.seed = 99;
    s.stars = false;
    s.water = false;
    return s;
}

Scenery forestScenery()
{
    Scenery s;
    s.skyTop = QColor(0x0B, 0x14, 0x12);
    s.skyMiddle = QColor(0x1E, 0x3C, 0x33);
    s.horizon = QColor(0x8E, 0xB8, 0x86);
    s.glow = QColor(0xE8, 0xF7, 0xC0);
    s.ridges[0] = QColor(0x3C, 0x62, 0x4E);
    s.ridges[1] = QColor(0x29, 0x47, 0x39);
    s.ridges[2] = QColor(0x18, 0x2E, 0x25);
    s.ridges[3] = QColor(0x0B, 0x16, 0x12);
    s.sun = QPointF(0.30, 0.40);
    s.seed = 3;
    s.stars = false;
    s.water = true;
    // The only scenery with trees. They appear wherever it is drawn, including the layer thumbnail
    // and the retouch slide.
    s.trees = true;
    return s;
}

Scenery duskScenery()
{
    Scenery s;
    s.skyTop = QColor(0x0D, 0x0B, 0x22);
    s.skyMiddle = QColor(0x2D, 0x22, 0x5E);
    s.horizon = QColor(0x7A, 0x5C, 0xC8);
    s.glow = QColor(0xC8, 0xB6, 0xFF);
    s.ridges[0] = QColor(0x3A, 0x30, 0x70);
    s.ridges[1] = QColor(0x27, 0x20, 0x52);
    s.ridges[2] = QColor(0x19, 0x14, 0x36);
    s.ridges[3] = QColor(0x0C, 0x0A, 0x1C);
    s.sun = QPointF(0.78, 0.42);
    s.seed = 64;
    s.stars = true;
    s.water = false;
    return s;
}

// ---------------------------------------------------------------------------
// Banner and carousel

const QSize kBannerSize(1180, 480);
// The text column shared by the five carousel slides. The home banner uses its own wider box
// without an eyebrow.
const QRectF kTextColumn(72, 118, 470, 320);
const QString kEyebrow = QStringLiteral("KAVRO PHOTO EDITOR");

// Blend into the panel colour along the bottom edge, where the page goes on.
void drawBottomFade(QPainter &p)
{
    // Uses the fixed banner size, so it fits only full-size banners: the last 70 px fade towards
    // kPanel at alpha 235.
    const double height = 70;
    QLinearGradient bottom(0, kBannerSize.height() - height, 0, kBannerSize.height());
    bottom.setColorAt(0, withAlpha(kPanel, 0));
    bottom.setColorAt(1, withAlpha(kPanel, 235));
    p.fillRect(QRectF(0, kBannerSize.height() - height, kBannerSize.width(), height), bottom);
}

// A trace of grain: keeps the dark gradients from banding after JPEG.
void addGrain(QImage &image, quint32 seed)
{
    // Reads the pixels as QRgb, so the image must be 32-bit; main converts each banner to RGB32
    // before calling this. One generator call per pixel: 566400 for a banner.
    Lcg rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Truncation towards zero turns [-2.5, 2.5) into -2..2. Zero covers (-1, 1) and is
            // twice as likely as ±1; ±2 covers only half as much range as ±1. The same offset goes
            // to all three channels, so the grain is grey rather than coloured.
            const int d = int(rng.range(-2.5, 2.5));
            line[x] = qRgb(qBound(0, qRed(line[x]) + d, 255), qBound(0, qGreen(line[x]) + d, 255),
                qBound(0, qBlue(line[x]) + d, 255));
        }
    }
}

QImage newBanner(const Scenery &scenery, double shadeReach)
{
    // No alpha channel: the sky fill paints every pixel opaquely before anything else is drawn.
    QImage image(kBannerSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The fixed part of every slide: scenery, left-hand shade, bottom fade. Callers add headline
    // and panel with a painter of their own.
    drawScenery(p, QRectF(QPointF(0, 0), QSizeF(kBannerSize)), scenery);
    drawTextShade(p, QRectF(QPointF(0, 0), QSizeF(kBannerSize)), shadeReach, 225);
    drawBottomFade(p);
    return image;
}

QImage homeBanner()
{
    // A wider shade (0.62) than the slides' 0.55, because the home text box is 600 px wide rather
    // than 470.
    QImage image = newBanner(nightScenery(), 0.62);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The logo and the notice sit on the top strip: darken it a little.
    QLinearGradient top(0, 0, 0, 130);
    top.setColorAt(0, QColor(0, 0, 0, 120));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    // The top 130 px darken from alpha 120 to clear.
    p.fillRect(QRectF(0, 0, kBannerSize.width(), 130), top);
    drawHeadline(p, QRectF(72, 150, 600, 300), QString(), QStringLiteral("Kavro Photo Editor"),
        QStringLiteral("Bring out the best in every photo: develop, retouch and share "
                       "with a calm, fast editor."));
    return image;
}

QImage layersSlide()
{
    QImage image = newBanner(duskScenery(), 0.55);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawHeadline(p, kTextColumn, kEyebrow, QStringLiteral("Layers that stay editable"),
        QStringLiteral("Stack adjustments, masks and blend modes without ever touching "
                       "the original pixels."));

    // Rows are 70 px apart and 62 px high, starting at the panel body's top of 130. The fourth row
    // ends at 402, inside the panel's bottom at 428.
    const QRectF panel(700, 52, 400, 376);
    const QRectF body = drawPanel(p, panel, QStringLiteral("Layers"));
    struct Row {
        const char *name;
        const char *mode;
        Scenery scenery;
        bool visible;
        bool selected;
    };
    const Row rows[] = {
        { "Warm grade", "Soft light", sunsetScenery(), true, false },
        { "Sky mask", "Normal", duskScenery(), true, true },
        { "Dodge & burn", "Overlay", tealScenery(), false, false },
        { "Background", "Normal", forestScenery(), true, false },
    };
    double y = body.top();
    for (const Row &row : rows) {
        const QRectF line(body.left() - 8, y, body.width() + 16, 62);
        // The selected row gets a translucent accent fill and a 4 px bar on its left edge.
        if (row.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(kBlue, 70));
            p.drawRoundedRect(line, 8, 8);
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(line.left(), line.top() + 12, 4, line.height() - 24), 2, 2);
        }
        // Each thumbnail is a full drawScenery call at 64 by 48, so starry ones fall back to the
        // 6-star floor.
        drawThumbnail(p, QRectF(line.left() + 16, line.top() + 8, 64, 48), row.scenery);
        p.setFont(font(19, true));
        p.setPen(Qt::white);
        p.drawText(QRectF(line.left() + 96, line.top() + 8, 200, 26), Qt::AlignLeft | Qt::AlignVCenter,
            QString::fromUtf8(row.name));
        p.setFont(font(16));
        p.setPen(kMuted);
        p.drawText(QRectF(line.left() + 96, line.top() + 34, 200, 22), Qt::AlignLeft | Qt::AlignVCenter,
            QString::fromUtf8(row.mode));
        drawEye(p, QPointF(line.right() - 28, line.center().y()), row.visible);
        y += 70;
    }
    return image;
}

QImage curvesSlide()
{
    QImage image = newBanner(tealScenery(), 0.55);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawHeadline(p, kTextColumn, kEyebrow, QStringLiteral("Colour grading, your way"),
        QStringLiteral("Shape tones with curves and balance every hue with precise "
                       "colour controls."));

    const QRectF panel(690, 52, 410, 376);
    const QRectF body = drawPanel(p, panel, QStringLiteral("Curves"));
    // The graph leaves 40 px under it for the channel chips.
    const QRectF graph(body.left(), body.top(), body.width(), body.height() - 40);

    // Histogram.
    QPainterPath histogram(graph.bottomLeft());
    Lcg rng(11);
    // Sixty-five points, i = 0 to 64 inclusive. The shape is two bell curves around t = 0.35 and
    // 0.72 over a floor of 0.08. Each point is cut at random by up to 15% and drawn at 90% of the
    // graph's height. The tallest point, near t = 0.35, is about 0.64 of the graph.
    const int bins = 64;
    for (int i = 0; i <= bins; ++i) {
        const double t = double(i) / bins;
        const double shape
            = 0.55 * qExp(-qPow((t - 0.35) / 0.16, 2)) + 0.35 * qExp(-qPow((t - 0.72) / 0.1, 2)) + 0.08;
        const double v = shape * (0.85 + 0.15 * rng.next());
        histogram.lineTo(graph.left() + t * graph.width(), graph.bottom() - v * graph.height() * 0.9);
    }
    histogram.lineTo(graph.bottomRight());
    histogram.closeSubpath();
    p.fillPath(histogram, QColor(255, 255, 255, 32));

    // Grid.
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    // Three inner lines each way divide the graph into quarters.
    for (int i = 1; i < 4; ++i) {
        p.drawLine(QPointF(graph.left() + graph.width() * i / 4, graph.top()),
            QPointF(graph.left() + graph.width() * i / 4, graph.bottom()));
        p.drawLine(QPointF(graph.left(), graph.top() + graph.height() * i / 4),
            QPointF(graph.right(), graph.top() + graph.height() * i / 4));
    }
    p.setPen(QPen(QColor(255, 255, 255, 40), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(graph);

    // v = t + bend*sin(πt)*(0.5 - t)*2 + lift*t*(1 - t). Both added terms are zero at t = 0 and 1,
    // so every curve runs corner to corner. bend tilts it into an S that crosses the diagonal at t
    // = 0.5, while lift bows the middle up or down. The result is clamped to the graph.
    auto curve = [&](double lift, double bend, const QColor &colour, double width) {
        QPainterPath path;
        for (int i = 0; i <= 100; ++i) {
            const double t = i / 100.0;
            const double v = qBound(0.0, t + bend * qSin(t * M_PI) * (0.5 - t) * 2 + lift * (1 - t) * t, 1.0);
            const QPointF at(graph.left() + t * graph.width(), graph.bottom() - v * graph.height());
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
    };
    curve(0.10, 0.10, QColor(0xFF, 0x5A, 0x6E, 220), 2.5);
    curve(-0.05, 0.05, QColor(0x4E, 0xE0, 0x8A, 220), 2.5);
    curve(0.22, -0.02, QColor(0x4B, 0x9B, 0xFF, 230), 2.5);
    curve(0.0, 0.16, Qt::white, 3.5);
    // Control points on the master curve.
    for (double t : { 0.25, 0.5, 0.75 }) {
        const double v = t + 0.16 * qSin(t * M_PI) * (0.5 - t) * 2;
        p.setBrush(kPanel);
        p.setPen(QPen(Qt::white, 3));
        p.drawEllipse(QPointF(graph.left() + t * graph.width(), graph.bottom() - v * graph.height()), 7, 7);
    }
    // Channel chips.
    const char *const channels[] = { "RGB", "Red", "Green", "Blue" };
    double x = body.left();
    for (int i = 0; i < 4; ++i) {
        const QString name = QString::fromLatin1(channels[i]);
        // Each chip is the bold label's advance plus 22 px wide, with 10 px gaps. The first chip
        // is drawn as the selected one.
        const double width = 18 + QFontMetricsF(font(16, true)).horizontalAdvance(name) + 4;
        const QRectF chip(x, body.bottom() - 26, width, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(i == 0 ? kBlue : QColor(255, 255, 255, 24));
        p.drawRoundedRect(chip, 15, 15);
        p.setFont(font(16, true));
        p.setPen(i == 0 ? Qt::white : QColor(0xC9, 0xCD, 0xD4));
        p.drawText(chip, Qt::AlignCenter, name);
        x += width + 10;
    }
    return image;
}

QImage rawSlide()
{
    QImage image = newBanner(dawnScenery(), 0.55);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawHeadline(p, kTextColumn, kEyebrow, QStringLiteral("Develop RAW files with care"),
        QStringLiteral("Recover highlights, lift shadows and fine-tune white balance "
                       "straight from the sensor data."));

    const QRectF panel(690, 40, 410, 400);
    const QRectF body = drawPanel(p, panel, QStringLiteral("Develop"));
    struct Slider {
        const char *label;
        double value;
        const char *shown;
        bool centred;
    };
    const Slider sliders[] = {
        { "Exposure", 0.62, "+0.45", true },
        { "Contrast", 0.58, "+12", true },
        { "Highlights", 0.24, "-64", true },
        { "Shadows", 0.74, "+38", true },
        { "Temperature", 0.55, "5600 K", false },
    };
    // Rows start 6 px above the panel body and step 62 px. The body begins at 118, so the fifth
    // row starts at 360 and its track lies at 402, above the body's end at 422.
    double y = body.top() - 6;
    for (const Slider &s : sliders) {
        drawSlider(p, QRectF(body.left(), y, body.width(), 60), QString::fromUtf8(s.label), s.value,
            QString::fromUtf8(s.shown), s.centred);
        y += 62;
    }
    return image;
}

QImage retouchSlide()
{
    // Built without newBanner because the scenery has to be drawn twice under a clip. The shade,
    // the bottom fade and the headline come afterwards, so the text lies over both halves, the
    // handle and the tags.
    QImage image(kBannerSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(kBannerSize));

    // Right half: the retouched picture; left of the split the untouched one.
    const double split = 870;
    // The sun moves to the right so its glow falls on the retouched half.
    Scenery after = forestScenery();
    after.sun = QPointF(0.86, 0.36);
    drawScenery(p, all, after);
    p.save();
    p.setClipRect(QRectF(0, 0, split, all.height()));
    // The copy keeps the seed, the flags and the area. drawScenery therefore produces the same
    // ridges and trees, and only the colours change across the split.
    Scenery before = after;
    before.skyMiddle = before.skyMiddle.darker(125);
    before.horizon = QColor(0x6F, 0x86, 0x74);
    before.glow = QColor(0xB8, 0xC2, 0xA8);
    drawScenery(p, all, before);
    // Dust and a stray power line on the untouched side.
    p.setPen(QPen(QColor(10, 14, 12, 200), 2.5));
    p.drawLine(QPointF(560, 60), QPointF(1180, 150));
    // The power line and 22 specks lie within the clip, so they never reach right of the split.
    // Specks fall between x 620 and 870 and y 40 and 300.
    Lcg rng(5);
    for (int i = 0; i < 22; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 26, 22, int(rng.range(90, 160))));
        const double r = rng.range(2, 6);
        p.drawEllipse(QPointF(rng.range(620, split), rng.range(40, 300)), r, r);
    }
    p.restore();
    drawTextShade(p, all, 0.55, 235);

    // Split handle.
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPointF(split, 0), QPointF(split, all.height()));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // A white disc of radius 22 centred at y 240, with two chevrons pointing away from the split
    // line.
    p.drawEllipse(QPointF(split, 240), 22, 22);
    p.setPen(QPen(kPanel, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({ QPointF(split - 5, 232), QPointF(split - 12, 240), QPointF(split - 5, 248) }));
    p.drawPolyline(QPolygonF({ QPointF(split + 5, 232), QPointF(split + 12, 240), QPointF(split + 5, 248) }));

    auto tag = [&](const QString &text, const QPointF &at) {
        p.setFont(font(17, true));
        // Pills are 28 px wider than their text and 34 px high. A corner radius of 17 gives round
        // ends.
        const double width = QFontMetricsF(p.font()).horizontalAdvance(text) + 28;
        const QRectF box(at.x(), at.y(), width, 34);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(14, 15, 18, 190));
        p.drawRoundedRect(box, 17, 17);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, text);
    };
    tag(QStringLiteral("Before"), QPointF(split - 120, 410));
    tag(QStringLiteral("After"), QPointF(split + 20, 410));

    // Healing brush cursor on the untouched side.
    const QPointF brush(760, 120);
    p.setBrush(QColor(255, 255, 255, 30));
    p.setPen(QPen(Qt::white, 2.5));
    p.drawEllipse(brush, 34, 34);
    p.setPen(QPen(QColor(255, 255, 255, 140), 1.5, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(brush, 44, 44);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(brush.x() - 6, brush.y()), QPointF(brush.x() + 6, brush.y()));
    p.drawLine(QPointF(brush.x(), brush.y() - 6), QPointF(brush.x(), brush.y() + 6));

    drawBottomFade(p);
    drawHeadline(p, kTextColumn, kEyebrow, QStringLiteral("Retouch in a single stroke"),
        QStringLiteral("Heal blemishes and remove distractions with content-aware "
                       "brushes."));
    return image;
}

QImage exportSlide()
{
    // Same structure as the other slides: banner, headline, then an export panel with the details
    // drawn inside its body.
    QImage image = newBanner(sunsetScenery(), 0.55);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawHeadline(p, kTextColumn, kEyebrow, QStringLiteral("Export for every screen"),
        QStringLiteral("Save to JPEG, PNG, TIFF or WebP with presets for web, print and "
                       "social media."));

    const QRectF panel(690, 52, 410, 376);
    const QRectF body = drawPanel(p, panel, QStringLiteral("Export"));

    drawThumbnail(p, QRectF(body.left(), body.top(), 150, 100), sunsetScenery());
    p.setFont(font(19, true));
    p.setPen(Qt::white);
    p.drawText(QRectF(body.left() + 168, body.top() + 4, 200, 28), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Evening ridge"));
    p.setFont(font(16));
    p.setPen(kMuted);
    p.drawText(QRectF(body.left() + 168, body.top() + 36, 200, 24), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("6000 × 4000 px"));
    p.drawText(QRectF(body.left() + 168, body.top() + 62, 200, 24), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("sRGB · 8 bit"));

    const char *const formats[] = { "JPEG", "PNG", "TIFF", "WebP" };
    double x = body.left();
    // The body is 362 px wide, so with three 10 px gaps each of the four chips is 83 px.
    const double chipWidth = (body.width() - 3 * 10) / 4;
    for (int i = 0; i < 4; ++i) {
        const QRectF chip(x, body.top() + 122, chipWidth, 38);
        p.setPen(i == 0 ? Qt::NoPen : QPen(QColor(255, 255, 255, 40), 1.5));
        p.setBrush(i == 0 ? kBlue : QColor(255, 255, 255, 12));
        p.drawRoundedRect(chip, 8, 8);
        p.setFont(font(17, true));
        p.setPen(i == 0 ? Qt::white : QColor(0xC9, 0xCD, 0xD4));
        p.drawText(chip, Qt::AlignCenter, QString::fromLatin1(formats[i]));
        x += chipWidth + 10;
    }
    drawSlider(p, QRectF(body.left(), body.top() + 176, body.width(), 60), QStringLiteral("Quality"), 0.9,
        QStringLiteral("90"), false);

    // The button's 48 px go 4 px past the body's bottom, into the panel's 18 px margin.
    const QRectF button(body.left(), body.bottom() - 44, body.width(), 48);
    p.setPen(Qt::NoPen);
    QLinearGradient fill(button.topLeft(), button.topRight());
    fill.setColorAt(0, kBlue);
    fill.setColorAt(1, kBlueLight);
    p.setBrush(fill);
    p.drawRoundedRect(button, 8, 8);
    p.setFont(font(19, true));
    p.setPen(Qt::white);
    p.drawText(button, Qt::AlignCenter, QStringLiteral("Export"));
    return image;
}

// ---------------------------------------------------------------------------
// Product mark: a rounded tile with a stylised K, drawn in a 24-unit box.

QPainterPath markTile(double unit)
{
    // Coordinates are in a 24 by 24 box scaled by unit: a 22-unit square inset by 1 with corners
    // of radius 5.5. The SVG writer calls this with unit 1.0, so the SVG numbers are the box units
    // themselves.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(1 * unit, 1 * unit, 22 * unit, 22 * unit), 5.5 * unit, 5.5 * unit);
    return tile;
}

QPainterPath markLetterStrokes(double unit)
{
    // Centre lines only: a stem at x 8.2 from 6.5 to 17.5, and two arms that meet it near the
    // middle at (10.6, 12).
    QPainterPath k;
    k.moveTo(8.2 * unit, 6.5 * unit);
    k.lineTo(8.2 * unit, 17.5 * unit);
    k.moveTo(16.2 * unit, 6.5 * unit);
    k.lineTo(10.6 * unit, 12.0 * unit);
    k.lineTo(16.2 * unit, 17.5 * unit);
    return k;
}

QPainterPath markLetter(double unit)
{
    // Turns the centre lines into a filled outline 2.7 units wide with round ends. simplified()
    // merges the overlapping stroke pieces into one outline, so filling it or cutting it out of
    // the tile leaves no inner seams.
    QPainterPathStroker stroker;
    stroker.setWidth(2.7 * unit);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(markLetterStrokes(unit)).simplified();
}

QLinearGradient markGradient(double unit)
{
    // The gradient runs diagonally across the tile from corner (1, 1) to (23, 23). The colour SVG
    // logo repeats these endpoints and stops in box units.
    QLinearGradient g(QPointF(1 * unit, 1 * unit), QPointF(23 * unit, 23 * unit));
    g.setColorAt(0.0, kBlue);
    g.setColorAt(1.0, QColor(0x00, 0xC2, 0xF0));
    return g;
}

QImage appIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For 256 px a unit is about 10.67 px.
    const double unit = size / 24.0;
    // Small sizes use the full square so the tile stays crisp.
    QPainterPath tile;
    // Sizes of 16 and below skip the 1-unit margin: the tile spans 0.5 to size - 0.5 with its own
    // corner radius of 3.5 px. The letter still uses the 24-unit layout.
    if (size <= 16)
        tile.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 3.5, 3.5);
    else
        tile = markTile(unit);
    p.fillPath(tile, markGradient(unit));
    // Of the sizes main writes, only 48 and 256 get the highlight.
    if (size >= 48) {
        // A faint highlight across the upper half gives the tile some depth.
        QLinearGradient shine(0, 0, 0, size);
        shine.setColorAt(0, QColor(255, 255, 255, 50));
        shine.setColorAt(0.5, QColor(255, 255, 255, 0));
        p.fillPath(tile, shine);
    }
    p.fillPath(markLetter(unit), Qt::white);
    return image;
}

QImage quitMenuIcon()
{
    // A power symbol in the menu's light grey.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xDA, 0xDB, 0xDC), 1.6, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Angles are in sixteenths of a degree. The arc starts at 120° and sweeps 300°
    // counter-clockwise to 60°, leaving a gap at the top where the vertical line passes through.
    p.drawArc(QRectF(2.5, 3.0, 11, 11), 120 * 16, 300 * 16);
    p.drawLine(QPointF(8, 1.8), QPointF(8, 7.6));
    return image;
}

QImage messageIcon(bool warning)
{
    // Both icons share one 112 by 96 canvas, so the question circle and the warning triangle can
    // be drawn at the same scale.
    QImage image(112, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QColor top = warning ? QColor(0xFF, 0xB8, 0x4D) : kBlueLight;
    const QColor bottom = warning ? QColor(0xF0, 0x7A, 0x2A) : QColor(0x1F, 0x64, 0xE0);

    QPainterPath shape;
    if (warning) {
        // Rounded triangle.
        const QPointF a(56, 8), b(102, 88), c(10, 88);
        QPainterPathStroker rounder;
        rounder.setWidth(14);
        rounder.setJoinStyle(Qt::RoundJoin);
        QPainterPath triangle;
        triangle.moveTo(a);
        triangle.lineTo(b);
        triangle.lineTo(c);
        triangle.closeSubpath();
        QPainterPath inner;
        const QPointF centre = (a + b + c) / 3.0;
        auto pull = [&](const QPointF &v) { return centre + (v - centre) * 0.86; };
        inner.moveTo(pull(a));
        inner.lineTo(pull(b));
        inner.lineTo(pull(c));
        inner.closeSubpath();
        shape = rounder.createStroke(inner).united(inner).simplified();
    } else {
        shape.addEllipse(QPointF(56, 48), 42, 42);
    }

    // Glow beneath the shape.
    QRadialGradient glow(QPointF(56, 52), 56);
    glow.setColorAt(0.0, withAlpha(bottom, 90));
    glow.setColorAt(1.0, withAlpha(bottom, 0));
    p.fillRect(image.rect(), glow);

    QLinearGradient fill(0, 6, 0, 90);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.fillPath(shape, fill);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    QPainterPath glyph;
    QFont f = font(warning ? 50 : 58, true);
    // The glyph is laid out at the origin and then moved so the centre of its bounding box lands
    // on the target. The warning mark goes to y 60, close to the triangle's centroid rather than
    // the canvas middle.
    glyph.addText(0, 0, f, warning ? QStringLiteral("!") : QStringLiteral("?"));
    const QRectF bounds = glyph.boundingRect();
    const QPointF target = warning ? QPointF(56, 60) : QPointF(56, 48);
    glyph.translate(target - bounds.center());
    p.fillPath(glyph, Qt::white);
    return image;
}

// ---------------------------------------------------------------------------
// ICO container: 32-bit BGRA bitmaps with an AND mask, one entry per size.

QByteArray dibEntry(const QImage &source)
{
    // Converted to non-premultiplied ARGB32, so each stored pixel keeps its colour apart from its
    // alpha.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // One mask bit per pixel, with rows padded to whole 32-bit words: 4 bytes for widths up to 32,
    // 8 for 48 and 32 for 256.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    auto put32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto put16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    // The 40-byte bitmap header: width, then the height doubled because the colour rows and the
    // mask rows count together, one plane, 32 bits per pixel, no compression, the data size, and
    // zero resolution and palette fields.
    put32(40);
    put32(quint32(w));
    put32(quint32(h * 2));
    put16(1);
    put16(32);
    put32(0);
    // For 32 by 32: 32*32*4 + 4*32 = 4224 bytes.
    put32(quint32(w * h * 4 + maskStride * h));
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    // Rows go bottom-up, as bitmaps store them, and each pixel is written in blue, green, red,
    // alpha order.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const char px[4]
                = { char(qBlue(line[x])), char(qGreen(line[x])), char(qRed(line[x])), char(qAlpha(line[x])) };
            out.append(px, 4);
        }
    }
    // A mask bit is set only for fully transparent pixels, most significant bit first. Pixel x = 9
    // sets 0x40 in byte 1.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

bool writeIco(const QList<QImage> &images, const QString &path)
{
    QByteArray header;
    auto put16 = [](QByteArray &to, quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        to.append(b, 2);
    };
    auto put32 = [](QByteArray &to, quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        to.append(b, 4);
    };
    // The directory header: a reserved zero, type 1 and the image count.
    put16(header, 0);
    put16(header, 1);
    put16(header, quint16(images.size()));
    QList<QByteArray> bodies;
    for (const QImage &image : images)
        bodies.append(dibEntry(image));
    // Image data starts after the 6-byte header and one 16-byte entry per image: 70 bytes for the
    // four sizes main writes.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        // A single byte holds each dimension, and 0 stands for 256. That is the only size above
        // 255 that the byte can express.
        header.append(char(w >= 256 ? 0 : w));
        header.append(char(h >= 256 ? 0 : h));
        header.append(char(0));
        header.append(char(0));
        put16(header, 1);
        put16(header, 32);
        put32(header, quint32(bodies[i].size()));
        put32(header, offset);
        // Each body follows the previous one directly, in the same order as the directory, which
        // is how they are written below.
        offset += bodies[i].size();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    file.write(header);
    for (const QByteArray &body : bodies)
        file.write(body);
    std::printf("wrote %s (%lld sizes)\n", qPrintable(path), qlonglong(images.size()));
    return true;
}

// ---------------------------------------------------------------------------
// Logos as SVG: the mark and the word "Kavro" as outlines, so that they look
// the same whatever fonts the target machine has.

QString number(double v)
{
    // Two decimals, then trailing zeros and a bare point are trimmed: 12.50 gives "12.5" and 3.00
    // gives "3". A tiny negative such as -0.001 rounds to "-0.00", trims to "-0", and is returned
    // as "0".
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString svgPathData(const QPainterPath &path)
{
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        // Subpaths are never closed with Z. SVG fills close them implicitly, and all paths written
        // here are only filled.
        case QPainterPath::MoveToElement:
            d += QLatin1Char('M') + number(e.x) + QLatin1Char(' ') + number(e.y);
            break;
        case QPainterPath::LineToElement:
            d += QLatin1Char('L') + number(e.x) + QLatin1Char(' ') + number(e.y);
            break;
        // A cubic is stored as one curve element followed by two data elements (second control
        // point and end point). All three go into one C command, and the index skips the two data
        // elements.
        case QPainterPath::CurveToElement: {
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            d += QLatin1Char('C') + number(e.x) + QLatin1Char(' ') + number(e.y) + QLatin1Char(' ')
                + number(c2.x) + QLatin1Char(' ') + number(c2.y) + QLatin1Char(' ') + number(end.x)
                + QLatin1Char(' ') + number(end.y);
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return d;
}

QPainterPath wordmark()
{
    QPainterPath text;
    // The word is laid out at 100 px so the outlines keep detail after scaling down. Letter
    // spacing of 98% tightens it slightly.
    QFont f = font(100, true);
    f.setLetterSpacing(QFont::PercentageSpacing, 98);
    text.addText(0, 0, f, QStringLiteral("Kavro"));
    const QRectF bounds = text.boundingRect();
    // Fit the word into the 61 x 24 logo to the right of the 24-unit mark.
    const QRectF box(27.5, 5.5, 32.5, 13);
    // Scales uniformly to whichever of width or height runs out first. For a word whose box were
    // 300 by 100, the scale would be min(0.108, 0.13) = 0.108.
    const double scale = qMin(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform t;
    // QTransform applies these steps last-first: move the box's bottom-left to the origin, scale,
    // then place the left edge at 27.5 and the bottom at 12 plus half the scaled height. The word
    // is thus centred on y 12, the middle of the 24-unit mark.
    t.translate(box.left(), 12.0 + bounds.height() * scale / 2);
    t.scale(scale, scale);
    t.translate(-bounds.left(), -bounds.bottom());
    return t.map(text);
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    // Truncate replaces an older file of the same name completely. The text is written as UTF-8.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    file.write(text.toUtf8());
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

bool writeLogos(const QDir &dir)
{
    const QString word = svgPathData(wordmark());
    const QString tile = svgPathData(markTile(1.0));
    const QString letter = svgPathData(markLetter(1.0));
    // The tile with the letter cut out, for the single-colour logo. Its fill uses the even-odd
    // rule, so the letter's outline inside the tile is left as a hole.
    const QString knockout = svgPathData(markTile(1.0).subtracted(markLetter(1.0)));

    const QString head = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"61\" height=\"24\" viewBox=\"0 0 61 24\">\n");
    // Full colour mark with a white word: the logo for the dark panel.
    const QString colour = head
        + QStringLiteral("  <defs>\n"
                         "    <linearGradient id=\"tile\" x1=\"1\" y1=\"1\" x2=\"23\" y2=\"23\" "
                         "gradientUnits=\"userSpaceOnUse\">\n"
                         "      <stop offset=\"0\" stop-color=\"#2C7DFA\"/>\n"
                         "      <stop offset=\"1\" stop-color=\"#00C2F0\"/>\n"
                         "    </linearGradient>\n"
                         "  </defs>\n")
        + QStringLiteral("  <path fill=\"url(#tile)\" d=\"") + tile + QStringLiteral("\"/>\n")
        + QStringLiteral("  <path fill=\"#FFFFFF\" d=\"") + letter + QStringLiteral("\"/>\n")
        + QStringLiteral("  <path fill=\"#FFFFFF\" d=\"") + word + QStringLiteral("\"/>\n")
        + QStringLiteral("</svg>\n");
    // Single-colour white logo for use over photographs.
    const QString white = head + QStringLiteral("  <path fill=\"#FFFFFF\" fill-rule=\"evenodd\" d=\"")
        + knockout + QStringLiteral("\"/>\n") + QStringLiteral("  <path fill=\"#FFFFFF\" d=\"") + word
        + QStringLiteral("\"/>\n") + QStringLiteral("</svg>\n");
    // && stops early: if the first logo cannot be written, the second is not tried.
    return writeText(dir.filePath(QStringLiteral("logo-black.svg")), colour)
        && writeText(dir.filePath(QStringLiteral("logo-white.svg")), white);
}

bool loadFonts()
{
    // Both the regular and the bold face are needed, because font() asks for bold for titles and
    // labels. addApplicationFont returns a negative id when a file cannot be loaded.
    for (const char *name : { "DejaVuSans.ttf", "DejaVuSans-Bold.ttf" }) {
        const QString path = QString::fromLatin1(kFontDir) + QString::fromLatin1(name);
        if (QFontDatabase::addApplicationFont(path) < 0) {
            std::fprintf(stderr, "cannot load %s (package fonts-dejavu-core)\n", qPrintable(path));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Uses the offscreen platform unless one is already chosen, so the tool runs without a
    // display. QGuiApplication is still needed for fonts and text drawing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The argument list includes the program name, so 3 means exactly two folders. Both folders
    // must already exist. Usage errors exit with 2 and write failures with 1.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: kavro-artwork <images folder> <installer resources folder>\n");
        return 2;
    }
    const QDir dir(args.at(1));
    const QDir installerDir(args.at(2));
    for (const QDir &folder : { dir, installerDir }) {
        if (!folder.exists()) {
            std::fprintf(stderr, "no such folder: %s\n", qPrintable(folder.path()));
            return 2;
        }
    }
    if (!loadFonts())
        return 1;

    // Each banner's file name is paired with the function that draws it. Order matters: it fixes
    // the grain seed each banner gets.
    const std::vector<std::pair<QString, std::function<QImage()>>> banners = {
        { QStringLiteral("win_kavro_home.jpg"), homeBanner },
        { QStringLiteral("win_kavro_Carousel_1.jpg"), layersSlide },
        { QStringLiteral("win_kavro_Carousel_2.jpg"), curvesSlide },
        { QStringLiteral("win_kavro_Carousel_3.jpg"), rawSlide },
        { QStringLiteral("win_kavro_Carousel_4.jpg"), retouchSlide },
        { QStringLiteral("win_kavro_Carousel_5.jpg"), exportSlide },
    };
    bool ok = true;
    // Seeds 1 to 6 go to the banners in list order.
    quint32 grainSeed = 1;
    for (const auto &[name, draw] : banners) {
        // addGrain reads the pixels as QRgb, so the image is converted to RGB32 first.
        QImage image = draw().convertToFormat(QImage::Format_RGB32);
        addGrain(image, grainSeed++);
        // Writing save(...) before && ok means every file is still attempted after an earlier
        // failure, while ok remembers that one failed.
        ok = save(image, dir.filePath(name), "jpg", 90) && ok;
    }

    ok = save(messageIcon(false), dir.filePath(QStringLiteral("messagebox-question-icon.png")), "png") && ok;
    ok = save(messageIcon(true), dir.filePath(QStringLiteral("messagebox-warning-icon.png")), "png") && ok;
    ok = save(quitMenuIcon(), dir.filePath(QString::fromUtf8("退出.png")), "png") && ok;
    // Four sizes in one icon file; the 256 px entry is stored with width and height bytes of 0.
    ok = writeIco({ appIcon(16), appIcon(32), appIcon(48), appIcon(256) },
             dir.filePath(QStringLiteral("install_ico.ico")))
        && ok;
    ok = writeLogos(dir) && ok;
    // The application's icon that the installation writes beside Kavro.exe
    // for the desktop entries.
    ok = save(appIcon(256), installerDir.filePath(QStringLiteral("kavro.png")), "png") && ok;
    return ok ? 0 : 1;
}
