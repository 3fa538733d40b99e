// Paints every image of the resource collection. It reads the collection
// file, and for each PNG named there draws the image its name asks for into
// the folder of that file: the name alone decides the picture, so adding a
// name to the collection is all a new image needs, and a name this program
// does not know stops the build instead of leaving a hole.
//
//   imagegen <collection.qrc>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>

namespace {

// Slate's glyph inks, which themeInks() repeats in its slate entry; the drawings that belong to no
// theme use them directly. kRecord also strikes through the offline kinds, and in the record
// glyphs it stands in every theme.
const QColor kGlyph(206, 206, 206);
const QColor kGlyphHover(255, 255, 255);
const QColor kGlyphPressed(221, 186, 7);
const QColor kGlyphDisabled(87, 87, 87);
const QColor kRecord(196, 40, 40);

// The button glyphs' inks by theme, one per state, chosen against the
// ground the glyphs stand on: slate's and dark's dark panels, grey's light
// window. The timeline's marks and the span between them take the theme's
// accent; its handle the hover ink.
struct GlyphInks {
    QColor normal, hover, pressed, disabled;
    bool pressedDisc;  // a shadow behind the pressed glyph
    // mark inks the in and out points; spanTop and spanBottom are the two ends of the vertical
    // gradient in timeline-active-area.
    QColor mark, spanTop, spanBottom;
};

// The keys are the last part of the folder names under qovapp/media, which draw() looks up here. A
// theme added to the table at once gets the button glyphs, the arrows and the timeline's parts.
// The slate entry must stay, because it is fetched with at() as the default, and at() throws for a
// key that is absent.
const std::map<QString, GlyphInks>& themeInks() {
    static const std::map<QString, GlyphInks> table = {
        {"slate", {kGlyph, kGlyphHover, kGlyphPressed, kGlyphDisabled, true, kGlyphPressed, QColor(164, 122, 33),
                   QColor(120, 90, 24)}},
        {"dark", {QColor(207, 231, 255), QColor(255, 255, 255), QColor(102, 178, 230), QColor(86, 89, 92), true,
                  QColor(102, 178, 230), QColor(66, 142, 188), QColor(49, 112, 154)}},
        {"grey", {QColor(58, 58, 58), QColor(0, 0, 0), QColor(30, 80, 140), QColor(160, 160, 160), false,
                  QColor(30, 80, 140), QColor(122, 167, 214), QColor(90, 135, 185)}},
    };
    return table;
}
// Grounds, gradient ends and borders of the dark panels, shared by the segments, the slate parts
// and the theme-neutral indicators.
const QColor kPanel(44, 44, 44);
const QColor kPanelLight(63, 63, 63);
const QColor kPanelDark(27, 27, 27);

enum class State { Normal, Hover, Pressed, Disabled };

// Without a second argument the slate inks apply. The normal ink stands after the switch, so a
// state added to the enum without a case of its own gets that ink.
QColor glyphColor(State state, const GlyphInks& inks = themeInks().at("slate")) {
    switch (state) {
    case State::Hover: return inks.hover;
    case State::Pressed: return inks.pressed;
    case State::Disabled: return inks.disabled;
    case State::Normal: break;
    }
    return inks.normal;
}

// A new QImage holds undefined pixels, so the fill is what makes the area around a glyph
// transparent. Only drawings that set every pixel themselves, such as panel() and meterImage(),
// can do without it.
QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The points are joined in the given order and the last is joined back to the first, so callers
// list each corner once. As in all drawings here, y grows downwards.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first) path.moveTo(p);
        else path.lineTo(p);
        first = false;
    }
    path.closeSubpath();
    return path;
}

// The arguments are the bounding box, and the tip lies at half its height: play's (8, 5, 11, 14)
// gives the corners (8, 5), (19, 12) and (8, 19).
QPainterPath rightTriangle(qreal x, qreal y, qreal w, qreal h) {
    return polygon({{x, y}, {x + w, y + h / 2}, {x, y + h}});
}

QPainterPath leftTriangle(qreal x, qreal y, qreal w, qreal h) {
    return polygon({{x + w, y}, {x, y + h / 2}, {x + w, y + h}});
}

QPainterPath box(qreal x, qreal y, qreal w, qreal h) {
    QPainterPath path;
    path.addRect(x, y, w, h);
    return path;
}

QPainterPath disc(qreal cx, qreal cy, qreal r) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

// Under the odd-even rule a point inside both circles is outside the shape, which leaves the hole.
// The rule belongs to the path and does not travel with addPath(), so a path that takes in a ring
// is filled by its own rule.
QPainterPath ring(qreal cx, qreal cy, qreal outer, qreal inner) {
    QPainterPath path = disc(cx, cy, outer);
    path.addEllipse(QPointF(cx, cy), inner, inner);
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath bracket(bool opening) {
    // A square bracket with a short tick, the mark-in and mark-out shape.
    QPainterPath path = box(opening ? 8 : 14, 5, 2, 14);
    path.addRect(opening ? 8 : 10, 5, 6, 2);
    path.addRect(opening ? 8 : 10, 17, 6, 2);
    return path;
}

// Text is laid out on a baseline at the origin, so its place depends on the font. Measuring the
// outline and moving its centre to (12, 12) puts any letter in the middle of the 24 x 24 cell;
// kindImage() shifts it by another 4 to reach the centre of its 32 x 32 image.
QPainterPath letter(const QString& text, int pixelSize) {
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(true);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF r = path.boundingRect();
    return path.translated(12 - r.center().x(), 12 - r.center().y());
}

// The transport and tool buttons: a glyph in a 24 x 24 cell.
const std::map<QString, std::function<QPainterPath()>>& glyphs() {
    // The names are the stems that draw() looks up after taking off the state suffix. Overlapping
    // parts cancel each other under the odd-even rule, which is also the default of a
    // QPainterPath: that cuts the mark out of the warning triangle and the reels out of the tape.
    // Where an overlap must stay solid the glyph says so: plus sets the winding rule, and
    // plusbutton unites its two bars before adding them to the ring.
    static const std::map<QString, std::function<QPainterPath()>> table = {
        {"play", [] { return rightTriangle(8, 5, 11, 14); }},
        {"pause", [] { QPainterPath p = box(7, 5, 4, 14); p.addRect(14, 5, 4, 14); return p; }},
        {"stop", [] { return box(6, 6, 12, 12); }},
        {"record", [] { return disc(12, 12, 6.5); }},
        {"record2", [] { return disc(12, 12, 7.5); }},
        {"forward", [] { QPainterPath p = rightTriangle(4, 6, 8, 12); p.addPath(rightTriangle(12, 6, 8, 12)); return p; }},
        {"backward", [] { QPainterPath p = leftTriangle(4, 6, 8, 12); p.addPath(leftTriangle(12, 6, 8, 12)); return p; }},
        {"step-forward", [] { QPainterPath p = rightTriangle(6, 6, 9, 12); p.addRect(16, 6, 3, 12); return p; }},
        {"step-backward", [] { QPainterPath p = leftTriangle(9, 6, 9, 12); p.addRect(5, 6, 3, 12); return p; }},
        {"loop", [] { QPainterPath p = ring(12, 12, 8, 5.5); p.addPath(rightTriangle(15, 1, 6, 8)); return p; }},
        {"camera", [] { QPainterPath p = box(4, 8, 16, 11); p.addRect(8, 5, 6, 3); p.addPath(ring(12, 13.5, 4, 2)); p.setFillRule(Qt::OddEvenFill); return p; }},
        {"capture", [] { QPainterPath p = ring(12, 12, 9, 7); p.addPath(disc(12, 12, 4.5)); return p; }},
        {"gear", [] {
             QPainterPath p = ring(12, 12, 6.5, 3);
             for (int i = 0; i < 8; ++i) {
                 QTransform t;
                 // A tooth is described about the origin, above the centre, and eight of them
                 // stand 45 degrees apart. QTransform applies the operation added last to the
                 // points first, so the tooth is turned about the origin and then moved to the
                 // cell's centre; the other order would swing it out of the cell.
                 t.translate(12, 12).rotate(45.0 * i);
                 p.addPath(t.map(box(-1.5, -9.5, 3, 4)));
             }
             return p;
         }},
        {"info", [] { return letter("i", 17); }},
        {"warning", [] { QPainterPath p = polygon({{12, 3}, {21, 20}, {3, 20}}); p.addRect(11, 9, 2, 6); p.addRect(11, 16, 2, 2); p.setFillRule(Qt::OddEvenFill); return p; }},
        {"inpoint", [] { QPainterPath p = bracket(true); p.addPath(rightTriangle(12, 8, 5, 8)); return p; }},
        {"outpoint", [] { QPainterPath p = bracket(false); p.addPath(leftTriangle(7, 8, 5, 8)); return p; }},
        {"mark-in", [] { return bracket(true); }},
        {"mark-out", [] { return bracket(false); }},
        {"minusbutton", [] { return box(6, 11, 12, 3); }},
        {"plus", [] { QPainterPath p = box(6, 11, 12, 3); p.addRect(10.5, 6.5, 3, 12); p.setFillRule(Qt::WindingFill); return p; }},
        {"plusbutton", [] { QPainterPath p = ring(12, 12, 9, 7.5); p.addPath(box(7, 11, 10, 2).united(box(11, 7, 2, 10))); return p; }},
        {"output", [] { QPainterPath p = box(4, 5, 10, 14); p.addRect(6, 7, 6, 10); p.addPath(rightTriangle(14, 7, 7, 10)); p.setFillRule(Qt::OddEvenFill); return p; }},
        {"playback", [] { QPainterPath p = box(4, 5, 16, 14); p.addPath(rightTriangle(10, 8, 6, 8)); p.setFillRule(Qt::OddEvenFill); return p; }},
        {"pencil", [] { QTransform t; t.translate(12, 12).rotate(45); return t.map(polygon({{-2, -9}, {2, -9}, {2, 5}, {0, 9}, {-2, 5}})); }},
        {"remote", [] { QPainterPath p = box(8, 4, 8, 16); p.addPath(disc(12, 8, 1.5)); p.addRect(10, 12, 4, 1.5); p.addRect(10, 15, 4, 1.5); p.setFillRule(Qt::OddEvenFill); return p; }},
        {"tape", [] { QPainterPath p = box(3, 6, 18, 12); p.addPath(disc(8, 12, 2.5)); p.addPath(disc(16, 12, 2.5)); p.setFillRule(Qt::OddEvenFill); return p; }},
        {"trash", [] { QPainterPath p = box(7, 8, 10, 12); p.addRect(5, 5, 14, 2); p.addRect(10, 3, 4, 2); return p; }},
    };
    return table;
}

// The family must be a key of glyphs(), since at() throws otherwise; draw() checks that with
// count() before each call.
QImage buttonImage(const QString& family, State state, const GlyphInks& inks) {
    QImage image = blank(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Both record and record2 keep their red whatever the theme, and take the theme's ink only
    // when disabled. The hover ink would hide the red, so hovering lightens it instead, in the
    // fill below.
    const QColor color = (family.startsWith("record") && state != State::Disabled) ? kRecord : glyphColor(state, inks);
    // Drawn before the glyph so that it lies beneath it; the alpha of 90 out of 255 lets the
    // button's ground show through.
    if (state == State::Pressed && inks.pressedDisc) p.fillPath(disc(12, 12, 11.5), QColor(0, 0, 0, 90));
    p.fillPath(glyphs().at(family)(), family.startsWith("record") && state == State::Hover ? kRecord.lighter(130) : color);
    return image;
}

// A segment of the mode bar: rounded at the outer ends only.
QImage segmentImage(const QString& family, State state) {
    QImage image = blank(60, 22);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 22);
    const QColor top = state == State::Pressed ? QColor(96, 96, 96) : state == State::Hover ? QColor(72, 72, 72) : QColor(58, 58, 58);
    // A disabled segment has the same colour at both stops and so looks flat. The others fall to a
    // darker foot: darker(140) divides the brightness by 1.4, so 58 at the top ends near 41.
    fill.setColorAt(0, state == State::Disabled ? kPanel : top);
    fill.setColorAt(1, state == State::Disabled ? kPanel : top.darker(140));
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);  // the square half fills, not cuts, the overlap
    // The half-pixel offsets put the one-pixel outline on pixel centres, where antialiasing leaves
    // it sharp rather than spread over two pixels.
    shape.addRoundedRect(QRectF(0.5, 0.5, 59, 21), 5, 5);
    // The start segment is squared from x = 30 to its right edge, which covers the two rounded
    // corners there; the end segment does the same on the left. An inner segment replaces the
    // shape by a plain box, and another segment name keeps all four corners round.
    if (family == "segment-start") shape.addRect(30, 0.5, 29.5, 21);
    if (family == "segment-end") shape.addRect(0.5, 0.5, 29.5, 21);
    if (family == "segment-inner") shape = box(0.5, 0.5, 59, 21);
    // Merges the overlapping parts into one outline. Without it drawPath() would also stroke the
    // inner edge of the square half, a line down the middle of the segment.
    shape = shape.simplified();
    p.fillPath(shape, fill);
    p.setPen(kPanelDark);
    p.drawPath(shape);
    return image;
}

// The bin's item kinds: a sheet of film, a wave, a list, a picture.
QImage kindImage(const QString& kind, const QString& variant, const GlyphInks& inks) {
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const bool offline = variant == "offline";
    // Offline comes first, then pressed; another variant, the empty one included, gets the normal
    // ink.
    const QColor ink = offline ? inks.disabled : variant == "pressed" ? inks.pressed : inks.normal;
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(3.5, 5.5, 25, 21), 3, 3);
    p.setPen(QPen(ink, 1.5));
    // The painter has no brush set, so only the outline is drawn and the list's ground shows
    // through the sheet.
    p.drawPath(sheet);
    if (kind == "video" || kind == "audio-video") {
        // Film perforations along both edges, five per row, at x = 6, 11, 16, 21 and 26.
        for (int x = 6; x < 27; x += 5) {
            p.fillRect(QRectF(x, 7, 2, 2), ink);
            p.fillRect(QRectF(x, 23, 2, 2), ink);
        }
        p.fillPath(rightTriangle(13, 11, 7, 9), ink);
    }
    if (kind == "audio" || kind == "audio-video") {
        QPainterPath wave;
        wave.moveTo(5, 16);
        // x takes the odd values from 5 to 27, and x / 2 rounds down to 2, 3, 4 and so on, so the
        // points alternate between 20 and 12 and make a zigzag about the middle line at 16.
        for (int x = 5; x <= 27; x += 2) wave.lineTo(x, (x / 2) % 2 ? 12 : 20);
        // In audio-video the wave runs across the triangle already drawn, and the darker ink keeps
        // the two apart.
        p.setPen(QPen(kind == "audio" ? ink : ink.darker(130), 1.2));
        p.drawPath(wave);
    }
    if (kind == "edl") {
        for (int y = 10; y <= 22; y += 4) p.fillRect(QRectF(7, y, 18, 1.5), ink);
    }
    if (kind == "still-image") {
        p.fillPath(polygon({{6, 24}, {13, 14}, {18, 20}, {21, 17}, {26, 24}}), ink);
        p.fillPath(disc(22, 11, 2.5), ink);
    }
    if (kind == "unknown") p.fillPath(letter("?", 16).translated(4, 4), ink);
    // The stroke comes last so that it crosses the finished picture. It keeps kRecord in every
    // theme, while the picture beneath it fades to the disabled ink.
    if (offline) {
        p.setPen(QPen(kRecord, 2.5));
        p.drawLine(QPointF(4, 28), QPointF(28, 4));
    }
    return image;
}

// A vertical gradient over the whole image; passing the same colour twice gives a flat one. The
// default border is an invalid QColor, which means no border.
QImage panel(int w, int h, const QColor& top, const QColor& bottom, const QColor& border = QColor()) {
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.fillRect(image.rect(), fill);
    if (border.isValid()) {
        p.setPen(border);
        // drawRect() with a one-pixel pen covers one pixel more than the given width and height,
        // hence the minus one: in a 16 x 22 panel the border lies on columns 0 and 15 and rows 0
        // and 21.
        p.drawRect(0, 0, w - 1, h - 1);
    }
    return image;
}

// The arrow points down at angle 0 and is 7 wide and 4 high about the image's centre. Since y
// grows downwards a positive angle turns clockwise: 90 brings the tip from (0, 2) to (-2, 0),
// which is left, and 270 points right. A quarter turn therefore needs an image at least 7 high,
// which the 9 x 9 ones are.
QImage arrowImage(int w, int h, int angle, const QColor& color) {
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(w / 2.0, h / 2.0);
    p.rotate(angle);
    p.fillPath(polygon({{-3.5, -2}, {3.5, -2}, {0, 2}}), color);
    return image;
}

// A check box or radio button: a box of the ground's colour, its edge in
// the given ink (the hover and disabled inks in those states), the mark in
// the glyph ink. The theme-neutral ones are dark boxes for the dark
// panels; grey's are light boxes in its dark ink for its light window.
QImage indicator(bool radio, bool checked, State state, const GlyphInks& inks, const QColor& ground,
                 const QColor& edgeInk) {
    QImage image = blank(13, 13);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressed has no look of its own here: it keeps the given edge ink, as normal does.
    const QColor edge = state == State::Hover || state == State::Disabled ? glyphColor(state, inks) : edgeInk;
    const QColor mark = state == State::Disabled ? inks.disabled : inks.normal;
    p.setPen(edge);
    p.setBrush(ground);
    if (radio) {
        p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
        if (checked) p.fillPath(disc(6.5, 6.5, 3), mark);
    } else {
        p.drawRoundedRect(QRectF(0.5, 0.5, 12, 12), 2, 2);
        if (checked) {
            p.setPen(QPen(mark, 2));
            p.drawPolyline(QPolygonF({{3, 6.5}, {5.5, 9}, {10, 3.5}}));
        }
    }
    return image;
}

// The meter: 52 steps of 3 pixels, two lit rows and one gap each, green low,
// yellow from the upper third, red at the top. The unlit images carry the
// same rows dimmed, so that every row tells lit from unlit.
QImage meterImage(bool channelOn, bool lit) {
    QImage image(7, 156, QImage::Format_ARGB32);
    for (int y = 0; y < 156; ++y) {
        // Rows are counted from the bottom: y = 155 is step 0 and y = 0 is step 51. Steps 0 to 35
        // are green, 36 to 45 yellow and 46 to 51 red.
        const int step = (155 - y) / 3;  // 0 at the bottom
        QColor color = step >= 46 ? QColor(220, 40, 30) : step >= 36 ? QColor(230, 200, 20) : QColor(40, 200, 60);
        // A channel that is off turns grey before it is dimmed, so it keeps the brightness steps
        // between the three zones and its lit and unlit images still differ. darker(400) leaves a
        // quarter of the brightness.
        if (!channelOn) color = QColor(qGray(color.rgb()), qGray(color.rgb()), qGray(color.rgb()));
        if (!lit) color = color.darker(400);
        // The third row of each step, counted from the bottom, is the gap: y = 153 is the first
        // one. It is darkened after the dimming, so the gaps also show in the unlit images.
        if ((155 - y) % 3 == 2) color = color.darker(200);
        for (int x = 0; x < 7; ++x) image.setPixelColor(x, y, color);
    }
    return image;
}

QImage meterOffline() {
    QImage image = panel(7, 156, QColor(40, 40, 40), QColor(40, 40, 40));
    QPainter p(&image);
    p.setPen(QColor(90, 90, 90));
    // Slanted hatching, rising to the right, one line every 6 rows. It begins above the image at y
    // = -7 so that the top corner is hatched as well.
    for (int y = -7; y < 156; y += 6) p.drawLine(0, y + 7, 7, y);
    return image;
}

// The scale beside the meters: a tick at every 6 dB of the meter's table.
QImage meterMarks(const QColor& ink) {
    QImage image = blank(15, 174);
    QPainter p(&image);
    static const int scale[] = {100, 86, 71, 58, 41, 29, 18, 9};  // 0, -6, ... -42 dB
    p.setPen(ink);
    for (int v : scale) {
        // The division rounds down to a whole step of the meter, so each tick falls on a step's
        // edge: 100 gives step 52 and y = 3, while 86 gives 44.72, so step 44 and y = 27. The
        // scale's zero would lie at y = 159, and a change of the meter's 52 steps or 3-pixel rows
        // must be made here too.
        const int y = 3 + 156 - (v * 52 / 100) * 3;
        p.drawLine(9, y, 14, y);
    }
    return image;
}

QImage textImage(int w, int h, const QString& title, const QString& line) {
    QImage image = panel(w, h, QColor(58, 58, 58), kPanelDark, QColor(96, 96, 96));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font("DejaVu Sans");
    // The sizes follow the height: at 270 the title is 54 pixels high and the line below it 16.
    // The title is centred in the upper two thirds, the line in the quarter beneath; an empty line
    // is left out.
    font.setPixelSize(h / 5);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kGlyph);
    p.drawText(QRect(0, 0, w, h * 2 / 3), Qt::AlignCenter, title);
    if (!line.isEmpty()) {
        font.setPixelSize(h / 16);
        font.setBold(false);
        p.setFont(font);
        p.setPen(QColor(136, 136, 136));
        p.drawText(QRect(0, h * 2 / 3, w, h / 4), Qt::AlignCenter, line);
    }
    return image;
}

QImage iconImage() {
    QImage image = blank(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(1, 1, 46, 46), 9, 9);
    QLinearGradient fill(0, 0, 0, 48);
    fill.setColorAt(0, QColor(80, 80, 80));
    fill.setColorAt(1, kPanelDark);
    p.fillPath(plate, fill);
    p.fillPath(rightTriangle(17, 12, 18, 24), kGlyphPressed);
    return image;
}

// The two marks mirror each other about x = 5, each with its straight edge on the outer side of
// the image, so a change to one shape needs the same change to the other.
QImage timelineMark(bool in, const QColor& ink) {
    QImage image = blank(10, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(in ? polygon({{0, 0}, {4, 0}, {4, 10}, {10, 16}, {0, 16}}) : polygon({{6, 0}, {10, 0}, {10, 16}, {0, 16}, {6, 10}}),
               ink);
    return image;
}

QImage timelineHandle(const QColor& ink) {
    QImage image = blank(16, 22);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(polygon({{2, 2}, {14, 2}, {14, 8}, {8, 14}, {2, 8}}), ink);
    // The stem starts at 12, above the head's tip at 14, so that the two join without a gap, and
    // it is centred on the tip's x = 8.
    p.fillRect(QRectF(7.5, 12, 1, 10), ink);
    return image;
}

QImage checkmark() {
    QImage image = blank(9, 9);
    QPainter p(&image);
    p.setPen(QPen(kGlyphHover, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(QPolygonF({{1, 4}, {3.5, 7}, {8, 1}}));
    return image;
}

// The timeline's parts in the theme's inks; a null image for another name.
QImage timelinePart(const QString& name, const GlyphInks& inks) {
    // These compare the full name and not the stem, so a name with a state suffix gets the null
    // image.
    if (name == "timeline-handle") return timelineHandle(inks.hover);
    if (name == "timeline-inpoint") return timelineMark(true, inks.mark);
    if (name == "timeline-outpoint") return timelineMark(false, inks.mark);
    if (name == "timeline-active-area") return panel(4, 8, inks.spanTop, inks.spanBottom);
    return {};
}

// The small arrows of headers and spin boxes, in the given ink; a null
// image for another name.
QImage smallArrow(const QString& stem, const QColor& ink) {
    // Both pairs are the downward arrow, turned by 180 degrees for up; the sort arrows only have a
    // larger image around them.
    if (stem == "sort-down" || stem == "sort-up") return arrowImage(9, 6, stem == "sort-up" ? 180 : 0, ink);
    if (stem == "spin-down" || stem == "spin-up") return arrowImage(7, 5, stem == "spin-up" ? 180 : 0, ink);
    return {};
}

// The arrows' turns from pointing down.
const std::map<QString, int>& arrows() {
    static const std::map<QString, int> table = {{"arrow-down", 0}, {"arrow-left", 90}, {"arrow-up", 180}, {"arrow-right", 270}};
    return table;
}

// One image by its name, without folder and ".png"; a null image for a name
// this program cannot draw.
QImage draw(const QString& folder, const QString& name) {
    State state = State::Normal;
    QString stem = name;
    static const std::pair<const char*, State> suffixes[] = {
        {"-hover", State::Hover}, {"-pressed", State::Pressed}, {"-disabled", State::Disabled}};
    // Splits "play-hover" into the stem "play" and State::Hover. The branches below test the stem
    // where a drawing has states and the full name where it has none.
    for (const auto& [suffix, s] : suffixes) {
        if (stem.endsWith(suffix)) {
            stem.chop(int(qstrlen(suffix)));
            state = s;
        }
    }

    if (folder == "resources/media") {
        if (name.startsWith("audiometers-")) {
            // The two special names must be tested first, because any other name with this prefix
            // is drawn as a meter. There "-enabled-" in the name decides on colour or grey, and
            // the ending "-on" on lit or dimmed.
            if (name == "audiometers-offline") return meterOffline();
            if (name == "audiometers-marks") return meterMarks(QColor(136, 136, 136));
            const bool on = name.contains("-enabled-");
            return meterImage(on, name.endsWith("-on"));
        }
        if (name == "splash") return textImage(480, 270, "Merrow", "video capture and playback");
        if (name == "icon-48") return iconImage();
        return {};
    }

    // Grey and dark carry the button glyphs, arrows and the timeline's
    // parts in their own inks only: their sheets draw the rest. Grey's
    // white bin list and light window take its dark ink for the bin's icons
    // and the meters' scale too; dark's list shows slate's.
    const QString theme = folder.section('/', -1);
    // Slate is left out because it has its own, longer branch below. The plain folder qovapp/media
    // does not match either, as it lacks the trailing slash.
    if (folder.startsWith("qovapp/media/") && theme != "slate" && themeInks().count(theme)) {
        const GlyphInks& inks = themeInks().at(theme);
        // Only grey has the kinds, the scale and the check boxes in its folder; in dark's such a
        // name passes through the tests below to a null image and ends the run.
        if (theme == "grey") {
            for (const char* kind : {"audio-video", "audio", "edl", "still-image", "unknown", "video"}) {
                if (name == kind) return kindImage(kind, "", inks);
                if (name == QString(kind) + "-offline") return kindImage(kind, "offline", inks);
            }
            if (name == "audiometers-marks") return meterMarks(inks.normal);
            if (stem.startsWith("checkbox-")) {
                return indicator(false, stem.endsWith("-checked"), state, inks, QColor(255, 255, 255),
                                 QColor(110, 110, 110));
            }
        }
        if (glyphs().count(stem)) return buttonImage(stem, state, inks);
        if (arrows().count(stem)) return arrowImage(9, 9, arrows().at(stem), glyphColor(state, inks));
        // A null image here means that the name is no small arrow, so the search goes on. The last
        // call returns its null image to main(), which reports the name.
        const QImage arrow = smallArrow(stem, glyphColor(state, inks));
        if (!arrow.isNull()) return arrow;
        return timelinePart(name, inks);
    }

    if (folder == "qovapp/media/slate") {
        for (const char* kind : {"audio-video", "audio", "edl", "still-image", "unknown", "video"}) {
            if (name == kind) return kindImage(kind, "", themeInks().at("slate"));
            if (name == QString(kind) + "-offline") return kindImage(kind, "offline", themeInks().at("slate"));
            // The glyph test leaves the "-pressed" name of a kind that is also a button to
            // buttonImage() below.
            if (name == QString(kind) + "-pressed" && !glyphs().count(kind)) {
                return kindImage(kind, "pressed", themeInks().at("slate"));
            }
        }
        if (glyphs().count(stem)) return buttonImage(stem, state, themeInks().at("slate"));
        if (stem.startsWith("segment-")) return segmentImage(stem, state);
        if (name == "background") return panel(64, 64, QColor(44, 44, 44), QColor(44, 44, 44));
        if (name == "frame") return panel(16, 16, QColor(36, 36, 36), QColor(36, 36, 36), kPanelLight);
        if (name == "icon-strip-frame") return panel(16, 32, QColor(52, 52, 52), QColor(34, 34, 34), kPanelDark);
        if (name == "search-frame") return panel(16, 22, QColor(30, 30, 30), QColor(38, 38, 38), kPanelLight);
        if (name == "timecode-background") return panel(16, 32, QColor(20, 20, 20), QColor(30, 30, 30), kPanelDark);
        if (name == "transport-background") return panel(16, 48, QColor(60, 60, 60), QColor(36, 36, 36), kPanelDark);
        // The stem is compared, so the hover, pressed and disabled names all get the same panel.
        // "-focus" is not a state suffix and stays in the name, so it has its own line;
        // "combobox-open" works the same way.
        if (stem == "lineedit") return panel(16, 22, QColor(30, 30, 30), QColor(38, 38, 38), kPanelLight);
        if (name == "lineedit-focus") return panel(16, 22, QColor(30, 30, 30), QColor(38, 38, 38), QColor(96, 96, 96));
        if (stem == "combobox" || name == "combobox-open") {
            // Hover lightens the top and the open box darkens it below its normal 58; pressed
            // looks like normal. Disabled overrides the choice in the next line.
            const QColor top = state == State::Hover ? QColor(72, 72, 72) : name == "combobox-open" ? QColor(34, 34, 34) : QColor(58, 58, 58);
            return panel(16, 22, state == State::Disabled ? kPanel : top, kPanelDark, kPanelDark);
        }
        if (name == "slider-groove" || name == "timeline-groove") return panel(16, 6, kPanelDark, QColor(50, 50, 50), kPanelDark);
        if (stem == "slider-handle") {
            QImage image = blank(12, 16);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(polygon({{1, 1}, {11, 1}, {11, 10}, {6, 15}, {1, 10}}), glyphColor(state));
            return image;
        }
        const QImage part = timelinePart(name, themeInks().at("slate"));
        if (!part.isNull()) return part;
        if (name == "checkmark") return checkmark();
        return {};
    }

    if (folder == "qovapp/media") {
        // The state suffix is already off, so "checkbox-checked-hover" has the stem
        // "checkbox-checked". The dash in "-checked" matters: without it "checkbox-unchecked"
        // would count as checked too.
        if (stem.startsWith("checkbox-") || stem.startsWith("radio-")) {
            return indicator(stem.startsWith("radio-"), stem.endsWith("-checked"), state, themeInks().at("slate"),
                             kPanelDark, QColor(136, 136, 136));
        }
        if (arrows().count(stem)) return arrowImage(9, 9, arrows().at(stem), glyphColor(state));
        const QImage arrow = smallArrow(stem, glyphColor(state));
        if (!arrow.isNull()) return arrow;
        // A closed branch points right, an open one down.
        if (name == "branch-closed") return arrowImage(9, 9, 270, kGlyph);
        if (name == "branch-open") return arrowImage(9, 9, 0, kGlyph);
        if (name == "splitter-horizontal" || name == "splitter-vertical") {
            const bool h = name == "splitter-horizontal";
            QImage image = blank(h ? 6 : 20, h ? 20 : 6);
            QPainter p(&image);
            // Three dots of 2 x 2 pixels, 4 apart, from 5 to 15 along the 20-pixel side and so
            // centred on it. The horizontal splitter's image is the tall one, 6 x 20, with its
            // dots one below the other.
            for (int i = 0; i < 3; ++i) p.fillRect(h ? QRect(2, 5 + 4 * i, 2, 2) : QRect(5 + 4 * i, 2, 2, 2), QColor(136, 136, 136));
            return image;
        }
        if (name == "search") {
            QImage image = blank(14, 14);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(136, 136, 136), 1.6));
            p.drawEllipse(QRectF(1.5, 1.5, 8, 8));
            p.drawLine(QPointF(8.5, 8.5), QPointF(12.5, 12.5));
            return image;
        }
        if (name == "position-indicator") return arrowImage(9, 9, 0, kGlyphPressed);
        return {};
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before fonts are used for the text drawings. It also takes
    // Qt's own options, such as -platform, out of argc and argv, so the count below is tested
    // after it.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagegen <collection.qrc>\n");
        return 2;
    }
    QFile collection(argv[1]);
    if (!collection.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "imagegen: cannot read %s\n", argv[1]);
        return 1;
    }
    // The paths in the collection are relative to its own folder, not to the current one, so the
    // program can be started from anywhere.
    const QDir root = QFileInfo(collection).absoluteDir();
    const QString text = QTextStream(&collection).readAll();
    // Only an entry of exactly this form counts: a file tag without attributes whose path ends in
    // ".png". Other entries are passed over without a message.
    static const QRegularExpression entry("<file>([^<]+)\\.png</file>");
    int written = 0;
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const QString path = it.next().captured(1);
        // "qovapp/media/grey/play-hover" splits into the folder "qovapp/media/grey" and the name
        // "play-hover".
        const QString folder = path.section('/', 0, -2);
        const QString name = path.section('/', -1);
        const QImage image = draw(folder, name);
        // The first unknown name ends the run with exit code 1; the images written before it stay
        // on disk.
        if (image.isNull()) {
            std::fprintf(stderr, "imagegen: no drawing for %s.png\n", qPrintable(path));
            return 1;
        }
        const QString file = root.filePath(path + ".png");
        if (!root.mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(file));
            return 1;
        }
        ++written;
    }
    // A collection in which no entry matched also fails, so that a wrong file or a changed
    // notation is noticed rather than passing as a run with nothing to do.
    if (written == 0) {
        std::fprintf(stderr, "imagegen: %s names no image\n", argv[1]);
        return 1;
    }
    return 0;
}
