/*
 * Paints the show's pictures with QPainter, or pixel by pixel, and writes them into a data
 * directory. writeAll() walks the list in ShowFiles; for each entry draw() finds the matching
 * painter in a table, and save() encodes the result by its file extension and remembers the path.
 * writePreviews() works from those remembered paths, so it has something to do only after a
 * successful save. The plain background is drawn once and kept, because two other pictures are
 * computed from its pixels. The lettering depends on the installed fonts, which missingFaces()
 * checks.
 */
#include "ImageArt.h"

#include "show/ShowFiles.h"

#include "Rng.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRawFont>
#include <QConicalGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Hinting is off because fittedText() rescales the outline afterwards, and shapes snapped to the
// pixel grid at this size would be distorted by that. For the same reason pixelSize hardly affects
// how big the words end up. missingFaces() goes through this function too, so it tests the same
// request the art makes.
QFont dejaVu(int pixelSize, QFont::Weight weight = QFont::Bold, int stretch = QFont::Unstretched)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStretch(stretch);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The outline of text, sheared and scaled to fill box (aspect kept within
// maxStretch), centred.
QPainterPath fittedText(const QString &text, const QFont &font, const QRectF &box, double shear = 0.0,
                        double maxStretch = 1.0)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    // Sheared before it is measured, so the slant counts towards the box. With y growing
    // downwards, letter tops have negative y, and a negative shear leans the word to the right: at
    // -0.25 a top at y = -100 moves 25 to the right.
    if (shear != 0.0)
        path = QTransform().shear(shear, 0.0).map(path);
    const QRectF br = path.boundingRect();
    const double sx = box.width() / br.width();
    const double sy = box.height() / br.height();
    // The smaller ratio fits the whole outline without distortion; each axis may then grow up to
    // maxStretch times that, but not past the box. An outline of 600 x 100 in a box of 740 x 150
    // has ratios 1.23 and 1.5: with maxStretch 1 both axes take 1.23, with 1.3 the height may go
    // to 1.5 and fills the box. Both sides of the outline are divisors, so the text must have some
    // width and height.
    const double s = std::min(sx, sy);
    QTransform t;
    t.translate(box.center().x(), box.center().y());
    t.scale(std::min(sx, s * maxStretch), std::min(sy, s * maxStretch));
    // QTransform applies the last call first: the outline's centre goes to the origin, is scaled
    // there, and then moves to the centre of the box.
    t.translate(-br.center().x(), -br.center().y());
    return t.map(path);
}

void glow(QPainter &p, const QPainterPath &path, const QColor &colour, double width, int layers)
{
    p.setBrush(Qt::NoBrush);
    for (int i = layers; i >= 1; --i) {
        QColor c = colour;
        c.setAlphaF(colour.alphaF() * 0.7 / layers);
        p.setPen(QPen(c, width * i / layers, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
}

QPainterPath starPath(QPointF centre, double outer, double inner, int points, double rotation)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        // Even corners are the tips, odd ones the notches between them. Subtracting a quarter turn
        // puts the first tip straight up, since y grows downwards; with 5 points the corners are
        // 36 degrees apart.
        const double a = rotation + kPi * i / points - kPi / 2.0;
        const double r = (i % 2) ? inner : outer;
        const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

QImage transparent(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill the parts no one paints would come
    // out as garbage instead of see-through.
    image.fill(Qt::transparent);
    return image;
}

// Render hints belong to one painter, so this is called again for every new QPainter that needs
// smooth edges.
void antialias(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The logo's emblem, a hexagon with a ring and a K, about 200 x 200 around e.
void drawEmblem(QPainter &p, const QPointF &e)
{
    QPainterPath hex;
    for (int i = 0; i < 6; ++i) {
        // The extra 30 degrees puts a corner at the top and the bottom and flat sides left and
        // right. Corners lie 74 from e and the glow adds 12, so the emblem reaches 86 from its
        // centre and fits the 200 unit square that icon() scales.
        const double a = kPi / 3.0 * i + kPi / 6.0;
        const QPointF pt = e + QPointF(std::cos(a), std::sin(a)) * 74.0;
        if (i == 0)
            hex.moveTo(pt);
        else
            hex.lineTo(pt);
    }
    hex.closeSubpath();
    glow(p, hex, QColor(200, 90, 255), 24.0, 5);
    QLinearGradient hexFill(e.x(), e.y() - 74, e.x(), e.y() + 74);
    hexFill.setColorAt(0.0, QColor(150, 60, 255));
    hexFill.setColorAt(1.0, QColor(40, 10, 110));
    p.setPen(QPen(QColor(255, 255, 255), 5));
    p.setBrush(hexFill);
    p.drawPath(hex);
    p.setPen(QPen(QColor(90, 255, 200), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(e, 46.0, 46.0);
    // The corners of this box are about 41 from e, inside the ring's inner edge at 43 (radius 46
    // less half of its 6 wide pen), so the letter does not touch the ring.
    const QPainterPath k = fittedText(QStringLiteral("K"), dejaVu(100, QFont::Black), QRectF(e.x() - 26, e.y() - 32, 52, 64));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(k);
}

// True when `arts` holds one art for each picture of ShowFiles and no other.
template <typename Art, std::size_t N>
constexpr bool coversEveryPicture(const Art (&arts)[N])
{
    // Works by counting: if there are as many arts as pictures, every name is known and no two
    // arts share a picture, then no picture can be left out. All of it runs at compile time, for
    // the static_assert in draw().
    if (N != ShowFiles::kPictureCount)
        return false;
    for (std::size_t i = 0; i < N; ++i) {
        const ShowFiles::Picture *picture = ShowFiles::picture(arts[i].name);
        if (!picture)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (ShowFiles::picture(arts[j].name) == picture)
                return false;
        }
    }
    return true;
}

} // namespace

ImageArt::ImageArt(const QString &dataDir) : m_dataDir(dataDir) {}

// The extension chooses the encoding: ".jpg" (lower case) gives a JPEG without alpha, anything
// else a PNG that keeps alpha only if the image has it. The directory must exist already, as the
// path is only joined here. A null image, as draw() returns for a name it has no art for, cannot
// be encoded and ends in the failure branch.
bool ImageArt::save(const QImage &image, const QString &name)
{
    const QString path = QDir(m_dataDir).filePath(name);
    const bool jpeg = name.endsWith(QLatin1String(".jpg"));
    bool ok;
    if (jpeg)
        ok = image.convertToFormat(QImage::Format_RGB32).save(path, "JPG", 88);
    else
        ok = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                 .save(path, "PNG", 9);
    if (!ok) {
        std::fprintf(stderr, "kalmorix-makedata: cannot write %s\n", qPrintable(path));
        return false;
    }
    // Recorded only after the write succeeded, since writePreviews() opens every path in this list
    // and fails on one it cannot read.
    m_written << path;
    std::printf("  %-24s %4dx%-4d %s\n", qPrintable(name), image.width(), image.height(),
                jpeg ? "jpeg" : (image.hasAlphaChannel() ? "png rgba" : "png rgb"));
    return true;
}

// Draws the background on the first call and keeps it, so "bg" and its two variants share one
// drawing whichever is asked for first. The reference stays valid as long as this object.
const QImage &ImageArt::plainBackground()
{
    if (m_background.isNull())
        m_background = background();
    return m_background;
}

QImage ImageArt::draw(const char *name)
{
    // Keyed by the pictures' names in show/ShowFiles.h. The background's two
    // flash variants are made from the background itself.
    static constexpr Art kArts[] = {
        {"gorvak1", [](ImageArt &) { return briselGorvak(); }},
        {"stjerne", [](ImageArt &) { return star(); }},
        {"tuxschmux", [](ImageArt &) { return mascot(); }},
        {"zub", [](ImageArt &) { return zub(); }},
        {"gorvak", [](ImageArt &) { return wordGorvak(); }},
        {"linux", [](ImageArt &) { return wordLinux(); }},
        {"kalmorix", [](ImageArt &) { return wordKalmorix(); }},
        {"bg", [](ImageArt &art) { return art.plainBackground(); }},
        {"bgs", [](ImageArt &art) { return backgroundShifted(art.plainBackground()); }},
        {"bghs", [](ImageArt &art) { return backgroundHighlight(art.plainBackground()); }},
        {"slice1", [](ImageArt &) { return noise(); }},
    };
    // Adding a picture to ShowFiles without an art here, or naming one twice, stops the build
    // instead of leaving a picture unwritten.
    static_assert(coversEveryPicture(kArts), "the art is not one for each picture of show/ShowFiles.h");
    for (const Art &art : kArts) {
        // Compares the entries the names lead to, not the names. The assertion above proves that
        // every art has an entry, so a name that leads to none matches nothing and falls through
        // to the null image.
        if (ShowFiles::picture(art.name) == ShowFiles::picture(name))
            return art.draw(*this);
    }
    return QImage();
}

// Stops at the first failure. Pictures written before it stay on disk and in m_written, so
// previews can still be made of them.
bool ImageArt::writeAll()
{
    for (const ShowFiles::Picture &picture : ShowFiles::kPictures) {
        if (!save(draw(picture.name), QLatin1String(picture.file)))
            return false;
    }
    return true;
}

// Reads the files back from disk instead of drawing again, so the previews show what was really
// stored, JPEG losses included. Every preview is a PNG named after the file's base name. With
// nothing written yet it only makes the directory and returns true.
bool ImageArt::writePreviews(const QString &dir) const
{
    QDir().mkpath(dir);
    for (const QString &path : m_written) {
        QImage image(path);
        if (image.isNull())
            return false;
        // Show transparency against a checkerboard.
        QImage view(image.size(), QImage::Format_RGB32);
        QPainter p(&view);
        // x and y are multiples of 16, so the parity of their sum in squares alternates: (16, 0)
        // gives 1 and is dark, (16, 16) gives 2 and is light. The squares cover the whole view,
        // which has undefined pixels until then; those crossing the edge are clipped.
        for (int y = 0; y < view.height(); y += 16)
            for (int x = 0; x < view.width(); x += 16)
                p.fillRect(x, y, 16, 16, ((x + y) / 16) % 2 ? QColor(70, 70, 70) : QColor(110, 110, 110));
        p.drawImage(0, 0, image);
        // Ends the painting before the image is saved, so that everything drawn is in it and no
        // painter is still active on it.
        p.end();
        if (!view.save(QDir(dir).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".png"))))
            return false;
    }
    return true;
}

QStringList ImageArt::missingFaces()
{
    // The weights and widths the art asks dejaVu() for, and the face each is
    // drawn in where the fonts are all there (Black falls to Bold, and a
    // semi-expanded Bold to the Bold that Qt stretches).
    const struct
    {
        QFont::Weight weight;
        int stretch;
        const char *style;
    } faces[] = {
        {QFont::Bold, QFont::Unstretched, "Bold"},
        {QFont::Bold, QFont::SemiCondensed, "Condensed Bold"},
    };
    QStringList missing;
    for (const auto &face : faces) {
        // Qt's font matching does not fail when a font is missing but quietly picks another one.
        // The raw font tells which face was really chosen, so its family and style are compared
        // with the wanted ones; an empty result means that every face is there.
        const QRawFont raw = QRawFont::fromFont(dejaVu(100, face.weight, face.stretch));
        if (raw.familyName() != QLatin1String("DejaVu Sans") || raw.styleName() != QLatin1String(face.style))
            missing << QStringLiteral("DejaVu Sans ") + QLatin1String(face.style);
    }
    return missing;
}

// Scales the painter so that the emblem's 200 unit square fills the icon at any size; the shapes
// are drawn at the final resolution and not resampled.
QImage ImageArt::icon(int size)
{
    QImage image = transparent(size, size);
    QPainter p(&image);
    antialias(p);
    p.scale(size / 200.0, size / 200.0);
    drawEmblem(p, QPointF(100, 100));
    return image;
}

// ---------------------------------------------------------------- pictures

QImage ImageArt::briselGorvak()
{
    const int w = 592, h = 800;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    antialias(p);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(40, 0, 70));
    sky.setColorAt(0.45, QColor(170, 10, 110));
    sky.setColorAt(0.8, QColor(255, 90, 20));
    sky.setColorAt(1.0, QColor(255, 200, 40));
    // This must come first and cover everything, because the image starts with undefined pixels
    // and has no alpha to hide them.
    p.fillRect(image.rect(), sky);

    // Sunburst behind everything.
    const QPointF centre(w / 2.0, 360.0);
    // Stepping by 2 draws every other one of 32 sectors: 16 rays of 11.25 degrees with gaps as
    // wide. The farthest corner is about 530 from the centre, so a length of 900 runs past every
    // edge.
    for (int i = 0; i < 32; i += 2) {
        const double a0 = 2.0 * kPi * i / 32.0, a1 = 2.0 * kPi * (i + 1) / 32.0;
        QPainterPath ray;
        ray.moveTo(centre);
        ray.lineTo(centre + QPointF(std::cos(a0), std::sin(a0)) * 900.0);
        ray.lineTo(centre + QPointF(std::cos(a1), std::sin(a1)) * 900.0);
        ray.closeSubpath();
        p.fillPath(ray, QColor(255, 230, 120, 55));
    }

    // Halftone dots fading towards the middle.
    p.setPen(Qt::NoPen);
    for (int y = 8; y < h; y += 16) {
        for (int x = 8; x < w; x += 16) {
            const double d = std::hypot(x - centre.x(), y - centre.y()) / 520.0;
            // Dots begin about 251 from the centre, clear of the sun's radius of 205, and grow
            // outwards. The corner dot at (8, 792) is 519 away: d is 0.998 and r about 4.9, so
            // neighbours 16 apart do not touch.
            const double r = std::clamp((d - 0.45) * 9.0, 0.0, 7.0);
            if (r > 0.3) {
                p.setBrush(QColor(20, 0, 40, 150));
                p.drawEllipse(QPointF(x, y), r, r);
            }
        }
    }

    // The striped sun.
    const double radius = 205.0;
    QRadialGradient sunFill(centre - QPointF(40, 60), radius * 1.4);
    sunFill.setColorAt(0.0, QColor(255, 255, 200));
    sunFill.setColorAt(0.35, QColor(255, 220, 40));
    sunFill.setColorAt(0.75, QColor(255, 90, 30));
    sunFill.setColorAt(1.0, QColor(200, 20, 80));
    QPainterPath sun;
    sun.addEllipse(centre, radius, radius);
    QPainterPath cuts;
    for (int i = 0; i < 7; ++i) {
        // Seven gaps, 26 apart, thicken downwards from 4 to 17.2. The last one starts 186 below
        // the centre and ends at 203.2, just inside the radius of 205. They are cut out of the
        // path, not painted over, so the outline follows each stripe and the rays show through.
        const double y = centre.y() + 30.0 + i * 26.0;
        cuts.addRect(QRectF(centre.x() - radius, y, 2 * radius, 4.0 + i * 2.2));
    }
    const QPainterPath striped = sun.subtracted(cuts);
    p.setPen(QPen(QColor(25, 0, 35), 10));
    p.setBrush(sunFill);
    p.drawPath(striped);

    // A lightning bolt across the sun.
    QPainterPath bolt;
    bolt.moveTo(centre + QPointF(40, -250));
    bolt.lineTo(centre + QPointF(-70, -10));
    bolt.lineTo(centre + QPointF(5, -5));
    bolt.lineTo(centre + QPointF(-55, 250));
    bolt.lineTo(centre + QPointF(90, -40));
    bolt.lineTo(centre + QPointF(15, -45));
    bolt.lineTo(centre + QPointF(95, -250));
    bolt.closeSubpath();
    p.setPen(QPen(QColor(25, 0, 35), 12, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(QColor(250, 250, 255));
    p.drawPath(bolt);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 230, 255));
    // The same bolt shrunk to 0.6 about the sun's centre gives the blue core; the two translations
    // keep that centre in place.
    p.drawPath(QTransform().translate(centre.x(), centre.y()).scale(0.6, 0.6).translate(-centre.x(), -centre.y()).map(bolt));

    // Title words.
    auto title = [&p](const QString &text, const QRectF &box, double angle, const QColor &fill) {
        QPainterPath path = fittedText(text, dejaVu(200), box, -0.18, 1.35);
        const QPointF c = box.center();
        // Turned about the centre of its box after fitting, so the word stays centred but its
        // corners may leave the box. A negative angle raises the right end.
        path = QTransform().translate(c.x(), c.y()).rotate(angle).translate(-c.x(), -c.y()).map(path);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 0, 30, 200));
        p.drawPath(path.translated(10, 12));
        // The stroke lies half inside and half outside the letters. The fill drawn last covers the
        // inner half, leaving an outline 7 wide.
        p.setPen(QPen(QColor(20, 0, 30), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(path);
    };
    title(QStringLiteral("BRISEL"), QRectF(40, 30, w - 80, 120), -5.0, QColor(255, 250, 235));
    title(QStringLiteral("GORVAK"), QRectF(30, 630, w - 60, 135), -5.0, QColor(255, 235, 60));

    // Frame.
    p.setPen(QPen(QColor(20, 0, 30), 18));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(9, 9, w - 18, h - 18));
    p.setPen(QPen(QColor(255, 240, 200), 4));
    p.drawRect(QRectF(22, 22, w - 44, h - 44));
    return image;
}

QImage ImageArt::star()
{
    const int s = 200;
    QImage image = transparent(s, s);
    QPainter p(&image);
    antialias(p);
    const QPointF c(s / 2.0, s / 2.0);

    QRadialGradient halo(c, s / 2.0);
    halo.setColorAt(0.0, QColor(255, 250, 210, 230));
    halo.setColorAt(0.25, QColor(255, 210, 80, 140));
    halo.setColorAt(0.6, QColor(255, 120, 40, 45));
    // The halo reaches alpha 0 at radius 100, the edge of the picture, so the square itself does
    // not show; the corners beyond keep this last stop.
    halo.setColorAt(1.0, QColor(255, 80, 20, 0));
    p.fillRect(image.rect(), halo);

    // Four long sparkle spikes.
    for (int i = 0; i < 4; ++i) {
        const double a = kPi / 4.0 + i * kPi / 2.0;
        QPainterPath spike;
        const QPointF dir(std::cos(a), std::sin(a));
        const QPointF side(-dir.y(), dir.x());
        // The spikes lie on the diagonals, 10 wide at the centre and running out to 96, just
        // inside the picture. The star painted later hides where they meet.
        spike.moveTo(c + side * 5.0);
        spike.lineTo(c + dir * 96.0);
        spike.lineTo(c - side * 5.0);
        spike.closeSubpath();
        QLinearGradient g(c, c + dir * 96.0);
        g.setColorAt(0.0, QColor(255, 255, 255, 220));
        g.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.fillPath(spike, g);
    }

    const QPainterPath body = starPath(c, 72.0, 30.0, 5, 0.0);
    glow(p, body, QColor(255, 200, 60, 255), 26.0, 5);
    QRadialGradient fill(c - QPointF(10, 14), 80.0);
    fill.setColorAt(0.0, QColor(255, 255, 245));
    fill.setColorAt(0.45, QColor(255, 235, 110));
    fill.setColorAt(1.0, QColor(250, 150, 20));
    p.setPen(QPen(QColor(255, 255, 230), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(body);
    // Facets: lines from the centre to the points.
    p.setPen(QPen(QColor(230, 120, 10, 150), 2.0));
    for (int i = 0; i < 5; ++i) {
        // The same angles as the tips from starPath(). The lines end at 66, short of the tips at
        // 72, so they do not cross the outline.
        const double a = 2.0 * kPi * i / 5.0 - kPi / 2.0;
        p.drawLine(c, c + QPointF(std::cos(a), std::sin(a)) * 66.0);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(c, 9.0, 9.0);
    return image;
}

QImage ImageArt::mascot()
{
    // "Schmux": an egg-shaped striped creature with big eyes and an antenna.
    const int s = 360;
    QImage image = transparent(s, s);
    QPainter p(&image);
    antialias(p);
    const QColor ink(25, 15, 45);

    // Feet.
    p.setPen(QPen(ink, 6));
    p.setBrush(QColor(120, 220, 60));
    p.drawEllipse(QRectF(95, 308, 78, 38));
    p.drawEllipse(QRectF(187, 308, 78, 38));

    // Arms.
    p.setPen(QPen(ink, 20, Qt::SolidLine, Qt::RoundCap));
    // Each arm is drawn twice along the same line, 20 wide in ink and then 12 wide in orange,
    // which leaves an ink edge of 4. The shoulders lie inside the body, which is painted later and
    // covers them; the feet and the antenna's foot rely on the same order.
    p.drawLine(QPointF(80, 210), QPointF(30, 170));
    p.drawLine(QPointF(280, 210), QPointF(335, 245));
    p.setPen(QPen(QColor(255, 140, 60), 12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(80, 210), QPointF(30, 170));
    p.drawLine(QPointF(280, 210), QPointF(335, 245));

    // Antenna.
    p.setPen(QPen(ink, 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath stalk;
    stalk.moveTo(180, 70);
    stalk.cubicTo(175, 45, 205, 35, 200, 14);
    p.drawPath(stalk);
    QRadialGradient bulb(QPointF(196, 14), 16);
    bulb.setColorAt(0.0, QColor(255, 255, 200));
    bulb.setColorAt(1.0, QColor(255, 60, 120));
    p.setBrush(bulb);
    p.setPen(QPen(ink, 4));
    p.drawEllipse(QPointF(200, 16), 13, 13);

    // Body with horizontal bands.
    QPainterPath body;
    body.addEllipse(QRectF(68, 62, 224, 262));
    // The clip set next holds until restore(). It trims the bands and the shading to the egg
    // shape; left on, it would also cut the outer half off the body's outline.
    p.save();
    p.setClipPath(body);
    static const QColor kBands[] = {QColor(40, 200, 190), QColor(255, 210, 60), QColor(150, 70, 210),
                                    QColor(255, 110, 90)};
    // 14 bands of 19 run from 62 to 328, past the body's lower end at 324. Each is filled half a
    // pixel taller than its step so that no seam shows between two bands.
    for (int i = 0; i < 14; ++i) {
        const double y0 = 62 + i * 19.0;
        QLinearGradient g(0, y0, 0, y0 + 19.0);
        const QColor c = kBands[i % 4];
        g.setColorAt(0.0, c.lighter(125));
        g.setColorAt(1.0, c.darker(115));
        p.fillRect(QRectF(60, y0, 240, 19.5), g);
    }
    // Roundness: dark at the sides, highlight on the upper left.
    QRadialGradient shade(QPointF(150, 150), 190);
    shade.setColorAt(0.0, QColor(255, 255, 255, 70));
    shade.setColorAt(0.55, QColor(255, 255, 255, 0));
    shade.setColorAt(1.0, QColor(0, 0, 30, 120));
    p.fillRect(image.rect(), shade);
    p.restore();
    p.setPen(QPen(ink, 7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);

    // Face plate.
    p.setPen(QPen(ink, 5));
    p.setBrush(QColor(250, 245, 230));
    p.drawRoundedRect(QRectF(104, 112, 152, 118), 40, 40);

    // Eyes.
    for (int side = -1; side <= 1; side += 2) {
        const QPointF e(180 + side * 36, 160);
        p.setPen(QPen(ink, 5));
        p.setBrush(Qt::white);
        p.drawEllipse(e, 28, 33);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The pupils are moved outwards by side * 6, but the glint sits 5 to the left of the pupil
        // in both eyes, so the light seems to come from one side.
        p.drawEllipse(e + QPointF(side * 6, 6), 14, 16);
        p.setBrush(Qt::white);
        p.drawEllipse(e + QPointF(side * 6 - 5, 0), 5, 5);
    }
    // Grin with teeth.
    QPainterPath mouth;
    mouth.moveTo(140, 200);
    mouth.cubicTo(160, 226, 200, 226, 220, 200);
    mouth.closeSubpath();
    p.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(200, 40, 70));
    p.drawPath(mouth);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(168, 201, 10, 8));
    p.drawRect(QRectF(182, 201, 10, 8));
    // Cheeks.
    p.setBrush(QColor(255, 120, 140, 120));
    p.drawEllipse(QPointF(124, 205), 12, 8);
    p.drawEllipse(QPointF(236, 205), 12, 8);
    return image;
}

QImage ImageArt::zub()
{
    // "Zub" (tooth): a cog ring with sharp teeth and a glowing core.
    const int s = 480;
    QImage image = transparent(s, s);
    QPainter p(&image);
    antialias(p);
    const QPointF c(s / 2.0, s / 2.0);

    QPainterPath teeth;
    const int n = 14;
    for (int i = 0; i < n * 4; ++i) {
        // Four corners make a tooth: the first and last at the root, 178 from the centre, the
        // middle two at the tip, 228 out. Corners are 0.112 radians apart, and the jitter pushes
        // the tip corners apart to 0.182, so the flanks are steep and the tips wider than the gaps
        // at the root.
        const double a = 2.0 * kPi * i / (n * 4);
        const int phase = i % 4;
        const double r = (phase == 1 || phase == 2) ? 228.0 : 178.0;
        const double jitter = (phase == 1) ? -0.035 : (phase == 2 ? 0.035 : 0.0);
        const QPointF pt = c + QPointF(std::cos(a + jitter), std::sin(a + jitter)) * r;
        if (i == 0)
            teeth.moveTo(pt);
        else
            teeth.lineTo(pt);
    }
    teeth.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 108.0, 108.0);
    // Cutting the hole out of the path, instead of painting over it, keeps it transparent and
    // gives it the same glow and outline as the teeth.
    const QPainterPath ring = teeth.subtracted(hole);

    glow(p, ring, QColor(120, 255, 220, 200), 34.0, 6);

    QConicalGradient metal(c, 30.0);
    metal.setColorAt(0.0, QColor(60, 230, 255));
    metal.setColorAt(0.25, QColor(40, 80, 220));
    metal.setColorAt(0.5, QColor(200, 60, 255));
    metal.setColorAt(0.75, QColor(30, 200, 160));
    // The same colour as at 0.0: a conical gradient ends where it began, and a difference would
    // show as a hard line.
    metal.setColorAt(1.0, QColor(60, 230, 255));
    p.setPen(QPen(QColor(10, 10, 40), 8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(metal);
    p.drawPath(ring);

    // Bevel highlight and bolt holes on the ring.
    QRadialGradient bevel(c - QPointF(60, 80), 300);
    bevel.setColorAt(0.0, QColor(255, 255, 255, 110));
    bevel.setColorAt(0.5, QColor(255, 255, 255, 0));
    bevel.setColorAt(1.0, QColor(0, 0, 0, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(bevel);
    p.drawPath(ring);
    for (int i = 0; i < 7; ++i) {
        const double a = 2.0 * kPi * (i + 0.5) / 7.0;
        // 145 is about halfway between the hole at 108 and the tooth roots at 178, so the bolts
        // sit within the solid part of the ring.
        const QPointF b = c + QPointF(std::cos(a), std::sin(a)) * 145.0;
        p.setPen(QPen(QColor(10, 10, 40), 4));
        p.setBrush(QColor(230, 240, 255));
        p.drawEllipse(b, 11, 11);
    }

    // Core: a glowing disc with a star-shaped slot, floating in the hole.
    QRadialGradient core(c, 80.0);
    core.setColorAt(0.0, QColor(255, 255, 255, 255));
    core.setColorAt(0.4, QColor(255, 220, 80, 240));
    // The core is fully transparent from radius 80 on, so the edge of the disc drawn at 92 does
    // not show.
    core.setColorAt(1.0, QColor(255, 80, 40, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(core);
    p.drawEllipse(c, 92.0, 92.0);
    p.setPen(QPen(QColor(10, 10, 40), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 250, 230));
    p.drawPath(starPath(c, 52.0, 22.0, 7, 0.2));
    return image;
}

QImage ImageArt::wordGorvak()
{
    // Hot, slanted and heavy: yellow-to-red with a black outline and shadow.
    QImage image = transparent(800, 200);
    QPainter p(&image);
    antialias(p);
    const QPainterPath path = fittedText(QStringLiteral("GORVAK"), dejaVu(180, QFont::Black),
                                         QRectF(30, 22, 740, 150), -0.25, 1.3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawPath(path.translated(9, 10));
    p.setPen(QPen(QColor(30, 5, 0), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Runs from the top to the bottom of the box the word was fitted into, 22 to 172. If the box
    // changes, these numbers and the bevel line's height have to follow.
    QLinearGradient fire(0, 22, 0, 172);
    fire.setColorAt(0.0, QColor(255, 255, 170));
    fire.setColorAt(0.4, QColor(255, 200, 20));
    fire.setColorAt(0.7, QColor(255, 90, 0));
    fire.setColorAt(1.0, QColor(190, 10, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(fire);
    p.drawPath(path);
    // A bright bevel line along the top half.
    p.save();
    p.setClipPath(path);
    p.fillRect(QRectF(0, 60, 800, 7), QColor(255, 255, 255, 170));
    p.restore();
    return image;
}

QImage ImageArt::wordLinux()
{
    // Cool and wide: icy chrome with blue glow and scanline cuts.
    QImage image = transparent(800, 200);
    QPainter p(&image);
    antialias(p);
    QFont font = dejaVu(170, QFont::Bold, QFont::SemiExpanded);
    font.setLetterSpacing(QFont::PercentageSpacing, 112);
    const QPainterPath path = fittedText(QStringLiteral("LINUX"), font, QRectF(40, 28, 720, 144), 0.0, 1.4);
    glow(p, path, QColor(40, 140, 255, 255), 40.0, 8);
    QLinearGradient chrome(0, 28, 0, 172);
    chrome.setColorAt(0.0, QColor(235, 250, 255));
    // Two stops close together, at about y = 97 and y = 103, make the sharp step from light to
    // dark that looks like a horizon mirrored in metal.
    chrome.setColorAt(0.48, QColor(110, 200, 255));
    chrome.setColorAt(0.52, QColor(20, 60, 160));
    chrome.setColorAt(0.8, QColor(60, 170, 240));
    chrome.setColorAt(1.0, QColor(200, 250, 255));
    p.setPen(QPen(QColor(255, 255, 255), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(chrome);
    p.drawPath(path);
    // Horizontal cuts through the letters.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    for (int y = 40; y < 170; y += 14)
        p.fillRect(QRectF(0, y, 800, 3), QColor(0, 0, 0, 200));
    return image;
}

QImage ImageArt::wordKalmorix()
{
    // The group logo: an emblem and the word KALMORIX on a slanted bar.
    QImage image = transparent(800, 200);
    QPainter p(&image);
    antialias(p);
    const QColor ink(20, 5, 40);

    // Slanted underline bar.
    QPainterPath bar;
    bar.moveTo(150, 160);
    bar.lineTo(790, 160);
    bar.lineTo(775, 184);
    bar.lineTo(135, 184);
    bar.closeSubpath();
    QLinearGradient barFill(150, 0, 790, 0);
    barFill.setColorAt(0.0, QColor(255, 60, 160));
    barFill.setColorAt(1.0, QColor(255, 60, 160, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(barFill);
    p.drawPath(bar);

    drawEmblem(p, QPointF(82, 100));

    // The word.
    const QPainterPath word = fittedText(QStringLiteral("KALMORIX"), dejaVu(150, QFont::Bold, QFont::SemiCondensed),
                                         QRectF(178, 34, 600, 118), -0.12, 1.25);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawPath(word.translated(6, 7));
    p.setPen(QPen(ink, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(word);
    QLinearGradient fill(0, 34, 0, 152);
    fill.setColorAt(0.0, QColor(255, 255, 255));
    fill.setColorAt(0.5, QColor(255, 170, 240));
    fill.setColorAt(1.0, QColor(120, 60, 255));
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.setBrush(fill);
    p.drawPath(word);
    return image;
}

// Builds the picture from back to front: sky and ground per pixel, then stars, hills and grid
// painted over them. backgroundHighlight() counts on the horizon staying at 0.62 of the height.
QImage ImageArt::background()
{
    // Night sky with a plasma nebula over a glowing perspective grid.
    const int w = 800, h = 600;
    const int horizon = 372;
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double u = x / double(w), v = y / double(h);
            double r, g, b;
            if (y < horizon) {
                const double plasma = std::sin(u * 9.0 + 1.3) + std::sin(v * 11.0 - u * 4.0)
                                      + std::sin(std::hypot(u - 0.7, v - 0.25) * 18.0)
                                      + std::sin((u + v) * 7.0 + std::sin(u * 13.0));
                // Four sines add up to between -4 and 4, so the base could go from -0.22 to 1.22.
                // The clamp is needed: a negative base with a fractional exponent gives NaN. The
                // power then darkens the middle values, 0.5 becoming about 0.22, so the clouds
                // stand apart.
                const double neb = std::pow(std::clamp(0.5 + plasma * 0.18, 0.0, 1.0), 2.2);
                const double up = double(y) / horizon;
                r = 8 + 40 * up * up + 110 * neb * (0.6 + 0.4 * std::sin(u * 5.0));
                g = 4 + 12 * up + 40 * neb * (0.5 + 0.5 * std::sin(v * 7.0 + 2.0));
                b = 30 + 60 * up + 130 * neb;
                // The glow falls to about a third every 38 pixels above the horizon, and every 20
                // below it. Both formulas approach 1 at the horizon, so the light meets there.
                const double glowH = std::exp(-(horizon - y) / 38.0);
                r += 200 * glowH;
                g += 60 * glowH;
                b += 120 * glowH;
            } else {
                const double down = double(y - horizon) / (h - horizon);
                r = 20 + 30 * (1.0 - down);
                g = 4;
                b = 40 + 20 * down;
                const double glowH = std::exp(-(y - horizon) / 20.0);
                r += 180 * glowH;
                g += 50 * glowH;
                b += 140 * glowH;
            }
            // The added glow can push a channel over 255, and qRgb() keeps only the low 8 bits, so
            // without the clamp the brightest spots would wrap round to dark.
            line[x] = qRgb(int(std::clamp(r, 0.0, 255.0)), int(std::clamp(g, 0.0, 255.0)),
                           int(std::clamp(b, 0.0, 255.0)));
        }
    }

    QPainter p(&image);
    antialias(p);
    // Stars.
    Rng rng(0x5EED0D15u);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 260; ++i) {
        const double x = rng.unit() * w;
        const double y = rng.unit() * (horizon - 40);
        // The fourth power keeps most stars small: a draw of 0.5 gives a radius of 0.64, one of
        // 0.9 gives 1.94.
        const double r = 0.5 + std::pow(rng.unit(), 4.0) * 2.2;
        const int a = 90 + rng.below(165);
        p.setBrush(QColor(230, 230, 255, a));
        p.drawEllipse(QPointF(x, y), r, r);
    }
    // Distant mountains.
    QPainterPath hills;
    hills.moveTo(0, horizon);
    for (int x = 0; x <= w; x += 10) {
        // The waves can add up to at most 68 above the horizon, so the gradient starting 70 above
        // it spans the whole ridge.
        const double y = horizon - 24 - 22 * std::sin(x * 0.011 + 0.5) - 14 * std::sin(x * 0.031 + 2.0)
                         - 8 * std::sin(x * 0.07);
        hills.lineTo(x, y);
    }
    hills.lineTo(w, horizon);
    hills.closeSubpath();
    QLinearGradient hillFill(0, horizon - 70, 0, horizon);
    hillFill.setColorAt(0.0, QColor(40, 10, 70));
    hillFill.setColorAt(1.0, QColor(90, 20, 90));
    p.setBrush(hillFill);
    p.drawPath(hills);
    p.setPen(QPen(QColor(255, 120, 220, 150), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hills);

    // Perspective grid.
    const QPointF vanish(w / 2.0, horizon - 60);
    for (int i = -20; i <= 20; ++i) {
        const double xb = w / 2.0 + i * 70.0;
        const QPointF bottom(xb, h);
        const double t = (horizon - vanish.y()) / (h - vanish.y());
        const QPointF top = vanish + (bottom - vanish) * t;
        p.setPen(QPen(QColor(255, 60, 200, 70), 6));
        p.drawLine(top, bottom);
        p.setPen(QPen(QColor(255, 150, 240, 200), 1.6));
        p.drawLine(top, bottom);
    }
    for (int j = 1; j < 14; ++j) {
        const double z = j / 14.0;
        // Squaring z packs the rows near the horizon and spreads them towards the viewer: j = 1
        // lies about 1 below it, j = 7 lies 57 below and j = 13 about 197 below.
        const double y = horizon + (h - horizon) * z * z;
        p.setPen(QPen(QColor(80, 200, 255, 60), 5));
        p.drawLine(QPointF(0, y), QPointF(w, y));
        p.setPen(QPen(QColor(150, 230, 255, 190), 1.4));
        p.drawLine(QPointF(0, y), QPointF(w, y));
    }
    p.setPen(QPen(QColor(255, 220, 250), 2));
    p.drawLine(QPointF(0, horizon), QPointF(w, horizon));
    return image;
}

QImage ImageArt::backgroundShifted(const QImage &bg)
{
    // Flash variant 1: mirrored left to right, colours turned inside out
    // towards icy blue.
    const int w = bg.width(), h = bg.height();
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(bg.constScanLine(y));
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = src[w - 1 - x];
            // All three channels stay within 0 to 255 without clamping, as the two halves of g
            // take off at most 254. A night pixel (30, 10, 60) becomes 195, 235, 245 and, after
            // the scaling, (130, 176, 245). The rows are read as QRgb, so bg must be a 32-bit
            // image.
            const int r = 255 - qBlue(c), g = 255 - qRed(c) / 2 - qGreen(c) / 2, b = 255 - qGreen(c);
            dst[x] = qRgb(r * 2 / 3, g * 3 / 4, b);
        }
    }
    return image;
}

QImage ImageArt::backgroundHighlight(const QImage &bg)
{
    // Flash variant 2: overexposed, warm and zoomed in a little around the
    // horizon, as if the camera jumped forward.
    const int w = bg.width(), h = bg.height();
    const double zoom = 1.1;
    // Smooth scaling may return another pixel layout; the conversion makes sure that the rows read
    // below are plain QRgb.
    const QImage zoomed = bg.scaled(int(w * zoom), int(h * zoom), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    const int ox = (zoomed.width() - w) / 2;
    // Keeps the horizon in place: at 800 x 600 it moves from 372 to about 409 by the zoom, and
    // skipping 37 rows brings it back to 372. The last row read is then 636 of 660 and, with ox =
    // 40, the last column 839 of 880, so reading stays inside the zoomed image.
    const int oy = int(h * 0.62 * (zoom - 1.0));
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(zoomed.constScanLine(y + oy)) + ox;
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = src[x];
            // Only the upper end needs a limit, as v is not negative. Black becomes (70, 50, 40),
            // and red is already full from an input of 98.
            auto lift = [](int v, double gain, int add) { return std::min(255, int(v * gain) + add); };
            dst[x] = qRgb(lift(qRed(c), 1.9, 70), lift(qGreen(c), 1.7, 50), lift(qBlue(c), 1.4, 40));
        }
    }
    return image;
}

QImage ImageArt::noise()
{
    // Mostly black: sparse specks, faint scanlines, the odd bright streak.
    const int w = 256, h = 512;
    QImage image(w, h, QImage::Format_RGB32);
    // Needed because most pixels are not written again and a new image holds undefined ones.
    image.fill(qRgb(0, 0, 0));
    Rng rng(0x5EED1234u);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Faint scanline on some rows.
        if (rng.unit() < 0.22) {
            const int level = 8 + rng.below(22);
            const int x0 = rng.below(w), len = 40 + rng.below(w);
            for (int i = 0; i < len; ++i)
                line[(x0 + i) % w] = qRgb(level, level, level + 4);
        }
        for (int x = 0; x < w; ++x) {
            const double u = rng.unit();
            if (u < 0.018) {
                const int v = 60 + rng.below(196);
                const int tint = rng.below(3);
                // One channel keeps the full value and the others are dimmed a little: v = 100
                // gives (100, 80, 90), (80, 100, 90) or (80, 80, 100).
                line[x] = qRgb(tint == 0 ? v : v * 4 / 5, tint == 1 ? v : v * 4 / 5, tint == 2 ? v : v * 9 / 10);
            }
        }
    }
    // A few bright horizontal streaks (tape dropouts).
    for (int i = 0; i < 18; ++i) {
        const int y = rng.below(h);
        const int x0 = rng.below(w), len = 10 + rng.below(70);
        const int v = 120 + rng.below(120);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int k = 0; k < len; ++k) {
            // Half a sine wave: dark at both ends and brightest in the middle. With len = 40 and v
            // = 200, k = 10 gives 141. The streak replaces what is below it, so its dark ends also
            // wipe out specks.
            const double fade = std::sin(kPi * k / len);
            const int c = int(v * fade);
            line[(x0 + k) % w] = qRgb(c, c, c);
        }
    }
    return image;
}
