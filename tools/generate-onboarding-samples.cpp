// Draws the onboarding's sample screenshots at build time: eight 360 x 640 phone screens as a
// user would have captured them, each with a status bar, an app's chrome, drawn pictures and
// text (a recipe card with its ingredients and steps, a map with a place, a product page with
// its price, ...). Usage: vesk-onboarding-samples <output folder>.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>

namespace {

constexpr int W = 360;
constexpr int H = 640;

const QColor ink(0x1d, 0x1d, 0x1f);
const QColor grey(0x6e, 0x6e, 0x73);
const QColor line(0xe3, 0xe3, 0xe8);

QFont font(int pixels, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Text wrapped into a box from (x, y); answers the y below it.
int text(QPainter& p, int x, int y, int width, const QString& s, const QFont& f, QColor colour) {
    p.setFont(f);
    p.setPen(colour);
    const QRect box = p.boundingRect(QRect(x, y, width, 400), Qt::TextWordWrap, s);
    p.drawText(box, Qt::TextWordWrap, s);
    return box.bottom() + 1;
}

void statusBar(QPainter& p, bool light) {
    const QColor c = light ? Qt::white : ink;
    p.setFont(font(14, true));
    p.setPen(c);
    p.drawText(QRect(22, 8, 60, 20), Qt::AlignVCenter, QStringLiteral("9:41"));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRect(270 + i * 5, 22 - 3 * i, 3, 4 + 3 * i));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 2));
    p.drawArc(QRect(295, 12, 16, 16), 45 * 16, 90 * 16);
    p.drawArc(QRect(299, 16, 8, 8), 45 * 16, 90 * 16);
    p.setPen(QPen(c, 1.2));
    p.drawRoundedRect(QRectF(318, 13, 24, 12), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(320, 15, 17, 8), 2, 2);
    p.drawRect(QRectF(343, 17, 2, 4));
}

void navBar(QPainter& p, const QString& title, int y = 36) {
    p.setPen(QPen(QColor(0x0a, 0x84, 0xff), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, y + 14), QPointF(18, y + 22));
    p.drawLine(QPointF(18, y + 22), QPointF(26, y + 30));
    p.setFont(font(16, true));
    p.setPen(ink);
    p.drawText(QRect(40, y + 8, W - 80, 28), Qt::AlignCenter, title);
    p.setPen(line);
    p.drawLine(0, y + 44, W, y + 44);
}

void browserBar(QPainter& p, const QString& host) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xf2, 0xf7));
    p.drawRoundedRect(QRectF(14, 38, W - 28, 34), 10, 10);
    p.setFont(font(13));
    p.setPen(ink);
    p.drawText(QRect(14, 38, W - 28, 34), Qt::AlignCenter, host);
}

void pill(QPainter& p, QRectF r, const QString& label, QColor fill, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(font(13, true));
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, label);
}

void stars(QPainter& p, int x, int y, const QString& rating) {
    p.setFont(font(13));
    p.setPen(QColor(0xff, 0x9f, 0x0a));
    p.drawText(x, y, QStringLiteral("\u2605\u2605\u2605\u2605\u2605"));
    p.setPen(grey);
    p.drawText(x + 78, y, rating);
}

double between(QRandomGenerator& random, double lowest, double highest) {
    return lowest + random.bounded(highest - lowest);
}

// Soft speckle over a picture, as in a photo.
void grain(QPainter& p, QRect r, quint32 seed, QColor colour, int count) {
    QRandomGenerator random(seed);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        QColor c = colour;
        c.setAlpha(random.bounded(30, 110));
        p.setBrush(c);
        const double size = 1 + random.bounded(3.0);
        p.drawEllipse(QPointF(r.x() + random.bounded(r.width()), r.y() + random.bounded(r.height())), size,
                      size);
    }
}

void mapTiles(QPainter& p, QRect r, quint32 seed) {
    p.save();
    p.setClipRect(r);
    p.fillRect(r, QColor(0xee, 0xeb, 0xe3));
    QRandomGenerator random(seed);
    for (int i = 0; i < 18; ++i) {
        const QColor c = i % 3 == 0 ? QColor(0xc8, 0xe6, 0xc0) : QColor(0xe0, 0xdc, 0xd2);
        p.fillRect(QRect(r.x() + random.bounded(r.width()), r.y() + random.bounded(r.height()),
                         30 + random.bounded(60), 20 + random.bounded(40)),
                   c);
    }
    p.setPen(QPen(Qt::white, 7));
    for (int i = 0; i < 6; ++i) {
        const int y = r.y() + random.bounded(r.height());
        p.drawLine(r.x(), y, r.right(), y + random.bounded(-40, 40));
        const int x = r.x() + random.bounded(r.width());
        p.drawLine(x, r.y(), x + random.bounded(-40, 40), r.bottom());
    }
    p.setPen(QPen(QColor(0xff, 0xd6, 0x6b), 9));
    p.drawLine(r.x(), r.y() + r.height() * 2 / 3, r.right(), r.y() + r.height() / 3);
    p.restore();
}

void pin(QPainter& p, QPointF at, const QString& label, QColor colour = QColor(0xff, 0x3b, 0x30)) {
    QPainterPath drop;
    drop.moveTo(at);
    drop.cubicTo(at + QPointF(-16, -18), at + QPointF(-14, -38), at + QPointF(0, -38));
    drop.cubicTo(at + QPointF(14, -38), at + QPointF(16, -18), at);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(colour);
    p.drawPath(drop);
    p.setBrush(Qt::white);
    p.drawEllipse(at + QPointF(0, -26), 5, 5);
    if (label.isEmpty())
        return;
    p.setFont(font(13, true));
    const QRectF box(at.x() + 10, at.y() - 32, p.fontMetrics().horizontalAdvance(label) + 14, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(box, 6, 6);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, label);
}

void sheet(QPainter& p, int top) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawRoundedRect(QRectF(0, top - 2, W, H - top + 40), 18, 18);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0, top, W, H - top + 40), 18, 18);
    p.setBrush(QColor(0xd1, 0xd1, 0xd6));
    p.drawRoundedRect(QRectF(W / 2 - 18, top + 7, 36, 5), 2.5, 2.5);
}

int list(QPainter& p, int y, const QStringList& items, bool numbered) {
    int n = 1;
    for (const QString& item : items) {
        const QString mark = numbered ? QString::number(n++) + QLatin1Char('.') : QStringLiteral("\u2022");
        p.setFont(font(13, numbered));
        p.setPen(numbered ? QColor(0xff, 0x6b, 0x00) : ink);
        p.drawText(20, y + 13, mark);
        y = text(p, 40, y, W - 60, item, font(13), ink) + 5;
    }
    return y;
}

void bowl(QPainter& p, QPointF c, double r, const QList<QColor>& toppings, quint32 seed) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(c + QPointF(4, 8), r, r * 0.92);
    p.setBrush(QColor(0xf7, 0xf3, 0xea));
    p.drawEllipse(c, r, r * 0.92);
    p.setBrush(QColor(0xe9, 0xdf, 0xcc));
    p.drawEllipse(c, r * 0.84, r * 0.77);
    QRandomGenerator random(seed);
    for (qsizetype i = 0; i < toppings.size(); ++i) {
        const double angle = 6.283 * i / toppings.size();
        const QPointF at = c + QPointF(std::cos(angle), std::sin(angle)) * r * 0.42;
        for (int k = 0; k < 14; ++k) {
            QColor t = toppings[i].lighter(90 + random.bounded(30));
            p.setBrush(t);
            p.drawEllipse(at + QPointF(between(random, -18.0, 18.0), between(random, -16.0, 16.0)),
                          5 + random.bounded(6.0), 4 + random.bounded(5.0));
        }
    }
}

void photoBackground(QPainter& p, QRect r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// 1. A map app with a place card: islands, a ferry route and the place's details.
void travelPhilippines(QPainter& p) {
    p.fillRect(0, 0, W, H, QColor(0x9c, 0xd3, 0xea));
    QRandomGenerator random(11);
    p.setPen(Qt::NoPen);
    const QPointF islands[] = {{90, 170}, {250, 120}, {200, 260}, {60, 330}, {300, 300}};
    for (const QPointF& at : islands) {
        p.setBrush(QColor(0xf3, 0xe3, 0xb5));
        p.drawEllipse(at, 48 + random.bounded(20), 30 + random.bounded(14));
        p.setBrush(QColor(0x7c, 0xb3, 0x6b));
        p.drawEllipse(at, 38 + random.bounded(12), 22 + random.bounded(8));
    }
    p.setPen(QPen(QColor(0x0a, 0x60, 0xa8), 2, Qt::DashLine));
    p.drawLine(QPointF(90, 170), QPointF(200, 260));
    p.drawLine(QPointF(200, 260), QPointF(250, 120));
    pin(p, {200, 258}, QStringLiteral("El Nido"));
    pin(p, {250, 118}, QStringLiteral("Coron"), QColor(0x0a, 0x84, 0xff));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(14, 40, W - 28, 38), 12, 12);
    p.setFont(font(14));
    p.setPen(grey);
    p.drawText(QRect(28, 40, 300, 38), Qt::AlignVCenter, QStringLiteral("Palawan, Philippines"));
    statusBar(p, false);
    sheet(p, 372);
    int y = text(p, 20, 392, 300, QStringLiteral("El Nido, Palawan"), font(22, true), ink);
    y = text(p, 20, y + 2, 320, QStringLiteral("Town in Palawan, Philippines \u00b7 Island hopping"),
             font(13), grey);
    stars(p, 20, y + 16, QStringLiteral("4.8 (2,314)"));
    y += 26;
    const QStringList chips{QStringLiteral("Tour A"), QStringLiteral("Big Lagoon"),
                            QStringLiteral("Nacpan Beach")};
    int x = 20;
    for (const QString& chip : chips) {
        p.setFont(font(13, true));
        const int w = p.fontMetrics().horizontalAdvance(chip) + 22;
        pill(p, QRectF(x, y, w, 28), chip, QColor(0xe8, 0xf2, 0xff), QColor(0x0a, 0x60, 0xa8));
        x += w + 8;
    }
    y = text(p, 20, y + 40, 320,
             QStringLiteral(
                 "Boats for Tour A leave Corong-Corong at 9:00. Bring cash for the eco fee (\u20b1400)."),
             font(13), ink);
    pill(p, QRectF(20, y + 14, 150, 40), QStringLiteral("Directions"), QColor(0x0a, 0x84, 0xff), Qt::white);
    pill(p, QRectF(186, y + 14, 150, 40), QStringLiteral("Save"), QColor(0xf2, 0xf2, 0xf7),
         QColor(0x0a, 0x84, 0xff));
}

// 2. A recipe app's card: the bowl, its title, ingredients and steps.
void recipeAthleteBowl(QPainter& p) {
    p.fillRect(0, 0, W, H, Qt::white);
    photoBackground(p, QRect(0, 0, W, 230), QColor(0x4a, 0x5a, 0x48), QColor(0x2f, 0x3a, 0x2d));
    grain(p, QRect(0, 0, W, 230), 21, QColor(0x90, 0xa8, 0x80), 260);
    bowl(p, {180, 128}, 92,
         {QColor(0xe0, 0xc0, 0x7a), QColor(0xd8, 0x7a, 0x2c), QColor(0x5e, 0x9e, 0x3c),
          QColor(0xb5, 0x7a, 0x4a), QColor(0x8c, 0xc0, 0x5a)},
         22);
    statusBar(p, true);
    int y = text(p, 20, 244, 320, QStringLiteral("Athlete Power Bowl"), font(22, true), ink);
    y = text(p, 20, y + 2, 320,
             QStringLiteral("25 min \u00b7 2 servings \u00b7 640 kcal \u00b7 48 g protein"), font(13), grey);
    y = text(p, 20, y + 12, 320, QStringLiteral("Ingredients"), font(16, true), ink) + 4;
    y = list(p, y,
             {QStringLiteral("1 cup cooked quinoa"), QStringLiteral("200 g grilled chicken breast"),
              QStringLiteral("1 sweet potato, cubed and roasted"), QStringLiteral("1 avocado, sliced"),
              QStringLiteral("2 handfuls baby spinach"), QStringLiteral("2 tbsp lemon tahini dressing")},
             false);
    y = text(p, 20, y + 8, 320, QStringLiteral("Steps"), font(16, true), ink) + 4;
    list(p, y,
         {QStringLiteral("Roast the sweet potato at 220\u00b0C for 20 minutes."),
          QStringLiteral("Slice the chicken and the avocado."),
          QStringLiteral("Fill the bowls and drizzle with tahini.")},
         true);
}

// 3. A recipe web page in the browser: title, photo, ingredients and method.
void recipeTofu(QPainter& p) {
    p.fillRect(0, 0, W, H, QColor(0xff, 0xfb, 0xf4));
    p.fillRect(0, 0, W, 80, Qt::white);
    statusBar(p, false);
    browserBar(p, QStringLiteral("weeknightkitchen.com"));
    int y = text(p, 20, 92, 320, QStringLiteral("Crispy Garlic Tofu"), font(24, true), ink);
    y = text(p, 20, y, 320, QStringLiteral("Ready in 30 minutes \u00b7 Serves 3 \u00b7 Vegan"), font(13),
             grey);
    const QRect photo(20, y + 10, 320, 170);
    photoBackground(p, photo, QColor(0x3a, 0x30, 0x2a), QColor(0x22, 0x1c, 0x18));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x2b, 0x2e));
    p.drawEllipse(photo.center(), 130, 72);
    QRandomGenerator random(31);
    for (int i = 0; i < 16; ++i) {
        const QPointF at =
            photo.center() + QPointF(between(random, -95.0, 95.0), between(random, -45.0, 45.0));
        p.setBrush(QColor(0xe8, 0xb0, 0x5c).darker(100 + random.bounded(30)));
        p.drawRoundedRect(QRectF(at.x() - 11, at.y() - 10, 22, 20), 4, 4);
    }
    grain(p, photo, 32, QColor(0x7a, 0xc0, 0x4a), 60);
    y = photo.bottom() + 12;
    y = text(p, 20, y, 320, QStringLiteral("Ingredients"), font(16, true), ink) + 4;
    y = list(p, y,
             {QStringLiteral("400 g firm tofu, pressed and cubed"), QStringLiteral("2 tbsp cornstarch"),
              QStringLiteral("4 cloves garlic, minced"),
              QStringLiteral("2 tbsp soy sauce, 1 tbsp maple syrup"),
              QStringLiteral("Spring onions and sesame to serve")},
             false);
    y = text(p, 20, y + 6, 320, QStringLiteral("Method"), font(16, true), ink) + 4;
    list(p, y,
         {QStringLiteral("Toss the tofu in cornstarch and fry until golden."),
          QStringLiteral("Add garlic, soy and maple; glaze for 2 minutes.")},
         true);
}

// 4. A travel post: a night photo of the city on the river, a caption and the way there.
void travelChongqing(QPainter& p) {
    p.fillRect(0, 0, W, H, Qt::white);
    const QRect photo(0, 84, W, 300);
    photoBackground(p, photo, QColor(0x14, 0x18, 0x3a), QColor(0x3a, 0x22, 0x4a));
    QRandomGenerator random(41);
    for (int x = 0; x < W; x += 26) {
        const int h = 90 + random.bounded(150);
        const QRect tower(x, photo.bottom() - 70 - h, 22, h);
        p.fillRect(tower, QColor(0x1c, 0x1c, 0x30));
        for (int wy = tower.top() + 6; wy < tower.bottom() - 4; wy += 9)
            for (int wx = tower.left() + 3; wx < tower.right() - 3; wx += 6)
                if (random.bounded(3) != 0)
                    p.fillRect(wx, wy, 3, 4, QColor(0xff, 0xc8, 0x5a).lighter(90 + random.bounded(40)));
    }
    p.fillRect(QRect(0, photo.bottom() - 70, W, 71), QColor(0x1a, 0x2a, 0x4a));
    grain(p, QRect(0, photo.bottom() - 70, W, 70), 42, QColor(0xff, 0xb0, 0x40), 160);
    p.setPen(QPen(QColor(0xcc, 0xcc, 0xdd), 1.5));
    p.drawLine(0, photo.top() + 60, W, photo.top() + 120);
    p.fillRect(QRect(150, photo.top() + 80, 26, 16), QColor(0xe8, 0x40, 0x40));
    p.fillRect(0, 0, W, 84, Qt::white);
    statusBar(p, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x24, 0x42));
    p.drawEllipse(QRectF(16, 44, 32, 32));
    text(p, 56, 44, 200, QStringLiteral("mei.travels"), font(14, true), ink);
    text(p, 56, 62, 200, QStringLiteral("Chongqing, China"), font(12), grey);
    pill(p, QRectF(272, 48, 72, 26), QStringLiteral("Follow"), QColor(0xff, 0x24, 0x42), Qt::white);
    int y = photo.bottom() + 10;
    p.setFont(font(14, true));
    p.setPen(ink);
    p.drawText(20, y + 16, QStringLiteral("\u2665 12.4k     318 comments     Share"));
    y = text(p, 20, y + 28, 320, QStringLiteral("Hongyadong at night, Chongqing"), font(17, true), ink);
    y = text(
        p, 20, y + 4, 320,
        QStringLiteral("Metro Line 1 to Xiaoshizi, then a 5 minute walk. The best view is from Qiansimen "
                       "Bridge after 7 pm, when all eleven floors light up."),
        font(13), ink);
    text(p, 20, y + 8, 320, QStringLiteral("#chongqing #hongyadong #nightview #chinatravel"), font(13),
         QColor(0x0a, 0x60, 0xa8));
}

void tote(QPainter& p, QRectF r, QColor colour) {
    p.setPen(QPen(colour.darker(150), 6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(r.x() + r.width() * 0.25, r.y(), r.width() * 0.5, r.height() * 0.55), 0, 180 * 16);
    QPainterPath body;
    body.moveTo(r.x() + r.width() * 0.1, r.y() + r.height() * 0.3);
    body.lineTo(r.right() - r.width() * 0.1, r.y() + r.height() * 0.3);
    body.lineTo(r.right(), r.bottom());
    body.lineTo(r.x(), r.bottom());
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, colour.lighter(115));
    g.setColorAt(1, colour.darker(120));
    p.setBrush(g);
    p.drawPath(body);
    p.setPen(QPen(colour.darker(160), 1.5, Qt::DashLine));
    p.drawLine(QPointF(r.x() + 8, r.y() + r.height() * 0.42),
               QPointF(r.right() - 8, r.y() + r.height() * 0.42));
}

// 5. A shop's product page: the bag, its name, price, colours and the buy button.
void fashionBags(QPainter& p) {
    p.fillRect(0, 0, W, H, Qt::white);
    statusBar(p, false);
    navBar(p, QStringLiteral("Bags"));
    const QRect photo(0, 81, W, 250);
    photoBackground(p, photo, QColor(0xf4, 0xee, 0xe6), QColor(0xe6, 0xdc, 0xd0));
    tote(p, QRectF(95, 110, 170, 200), QColor(0xb0, 0x6a, 0x3a));
    for (int i = 0; i < 4; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(i == 0 ? ink : QColor(0xc7, 0xc7, 0xcc));
        p.drawEllipse(QPointF(156 + i * 16, 318), 3.5, 3.5);
    }
    int y = text(p, 20, 342, 250, QStringLiteral("Canvas & Leather Tote"), font(20, true), ink);
    text(p, 250, 344, 90, QStringLiteral("$128.00"), font(18, true), ink);
    stars(p, 20, y + 16, QStringLiteral("4.6 \u00b7 872 reviews"));
    y = text(p, 20, y + 26, 320, QStringLiteral("Colour: Cognac"), font(13), grey);
    const QColor swatches[] = {QColor(0xb0, 0x6a, 0x3a), QColor(0x2b, 0x2b, 0x2e), QColor(0x8a, 0x9a, 0x6a),
                               QColor(0xe8, 0xd8, 0xc0)};
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(i == 0 ? ink : line, 2));
        p.setBrush(swatches[i]);
        p.drawEllipse(QPointF(34 + i * 40, y + 22), 14, 14);
    }
    y += 46;
    y = text(p, 20, y, 320, QStringLiteral("Size: Medium \u00b7 38 \u00d7 30 \u00d7 14 cm"), font(13), grey);
    pill(p, QRectF(20, y + 10, 320, 46), QStringLiteral("Add to bag"), ink, Qt::white);
    y = text(p, 20, y + 66, 320, QStringLiteral("Free shipping over $75 \u00b7 Free returns"), font(12),
             grey);
    const std::pair<QColor, const char*> others[] = {{QColor(0x2b, 0x2b, 0x2e), "$96"},
                                                     {QColor(0x8a, 0x9a, 0x6a), "$145"},
                                                     {QColor(0xc0, 0x40, 0x50), "$110"}};
    for (int i = 0; i < 3; ++i) {
        const QRectF card(20 + i * 110, y + 10, 100, 70);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf4, 0xee, 0xe6));
        p.drawRoundedRect(card, 8, 8);
        tote(p, card.adjusted(28, 8, -28, -16), others[i].first);
        p.setFont(font(12, true));
        p.setPen(ink);
        p.drawText(card.adjusted(6, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom,
                   QString::fromLatin1(others[i].second));
    }
}

// 6. A workout app's exercise: the move drawn on a mat, sets and reps, the steps and a timer.
void workoutCrunch(QPainter& p) {
    p.fillRect(0, 0, W, H, QColor(0x10, 0x12, 0x18));
    statusBar(p, true);
    const QRect photo(16, 44, W - 32, 190);
    photoBackground(p, photo, QColor(0x24, 0x3a, 0x4e), QColor(0x16, 0x24, 0x32));
    p.fillRect(QRect(40, 196, 280, 12), QColor(0x4d, 0xd0, 0xe1));
    p.setPen(QPen(QColor(0xff, 0xcc, 0xaa), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath body;
    body.moveTo(110, 192);
    body.lineTo(170, 150);
    body.lineTo(215, 190);
    body.moveTo(110, 192);
    body.lineTo(150, 192);
    body.moveTo(170, 150);
    body.lineTo(210, 120);
    p.drawPath(body);
    p.setPen(QPen(QColor(0xff, 0x6b, 0x3d), 12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(215, 190), QPointF(262, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xcc, 0xaa));
    p.drawEllipse(QPointF(276, 150), 14, 14);
    int y = text(p, 20, 246, 320, QStringLiteral("Crunch"), font(26, true), Qt::white);
    y = text(p, 20, y, 320, QStringLiteral("Core \u00b7 Beginner \u00b7 No equipment"), font(13),
             QColor(0xa0, 0xa8, 0xb8));
    const QStringList stats{QStringLiteral("3 sets"), QStringLiteral("15 reps"), QStringLiteral("Rest 30 s")};
    for (int i = 0; i < 3; ++i)
        pill(p, QRectF(20 + i * 108, y + 10, 100, 32), stats[i], QColor(0x26, 0x2a, 0x36),
             QColor(0x4d, 0xd0, 0xe1));
    y += 54;
    const QStringList steps{QStringLiteral("Lie on your back, knees bent, feet flat on the floor."),
                            QStringLiteral("Hands behind your head, elbows wide."),
                            QStringLiteral("Breathe out and lift your shoulders; lower slowly.")};
    int n = 1;
    for (const QString& step : steps) {
        pill(p, QRectF(20, y, 22, 22), QString::number(n++), QColor(0x4d, 0xd0, 0xe1),
             QColor(0x10, 0x12, 0x18));
        y = text(p, 52, y + 2, 290, step, font(13), Qt::white) + 8;
    }
    p.setPen(QPen(QColor(0x26, 0x2a, 0x36), 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(80, y + 56), 40, 40);
    p.setPen(QPen(QColor(0x4d, 0xd0, 0xe1), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(40, y + 16, 80, 80), 90 * 16, -250 * 16);
    p.setFont(font(18, true));
    p.setPen(Qt::white);
    p.drawText(QRectF(40, y + 16, 80, 80), Qt::AlignCenter, QStringLiteral("0:45"));
    pill(p, QRectF(150, y + 34, 190, 44), QStringLiteral("Start set 2 of 3"), QColor(0x4d, 0xd0, 0xe1),
         QColor(0x10, 0x12, 0x18));
}

// 7. A place page: a photo of the palace, hours, tickets and a small map.
void travelAlhambra(QPainter& p) {
    p.fillRect(0, 0, W, H, Qt::white);
    const QRect photo(0, 0, W, 250);
    photoBackground(p, photo, QColor(0x5a, 0x9c, 0xd8), QColor(0xc8, 0xe0, 0xf0));
    p.save();
    p.setClipRect(photo);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6a, 0x8a, 0x4a));
    p.drawEllipse(QRectF(-60, 190, 500, 140));
    const QColor wall(0xc0, 0x6a, 0x48);
    p.fillRect(QRect(30, 130, 300, 80), wall);
    p.fillRect(QRect(60, 90, 50, 120), wall.darker(110));
    p.fillRect(QRect(240, 80, 60, 130), wall.darker(110));
    for (int x = 60; x < 110; x += 12)
        p.fillRect(QRect(x, 82, 7, 10), wall.darker(110));
    for (int x = 240; x < 300; x += 12)
        p.fillRect(QRect(x, 72, 7, 10), wall.darker(110));
    p.setBrush(QColor(0x3a, 0x20, 0x18));
    for (int x = 130; x < 230; x += 24) {
        QPainterPath arch;
        arch.moveTo(x, 200);
        arch.lineTo(x, 168);
        arch.arcTo(QRectF(x, 156, 16, 24), 180, -180);
        arch.lineTo(x + 16, 200);
        arch.closeSubpath();
        p.drawPath(arch);
    }
    grain(p, QRect(0, 190, W, 60), 71, QColor(0x3a, 0x5a, 0x2a), 140);
    p.restore();
    statusBar(p, true);
    int y = text(p, 20, 262, 320, QStringLiteral("Alhambra"), font(24, true), ink);
    y = text(p, 20, y, 320, QStringLiteral("Palace and fortress \u00b7 Granada, Spain"), font(13), grey);
    stars(p, 20, y + 16, QStringLiteral("4.8 (98,410)"));
    y += 28;
    p.setPen(line);
    p.drawLine(20, y, 340, y);
    y = text(p, 20, y + 8, 320, QStringLiteral("Open today 8:30 \u2013 20:00"), font(14, true),
             QColor(0x24, 0x8a, 0x3d));
    y = text(p, 20, y + 4, 320,
             QStringLiteral("Tickets from \u20ac19.09 \u00b7 Nasrid Palaces by timed entry"), font(13), ink);
    y = text(p, 20, y + 4, 320, QStringLiteral("Calle Real de la Alhambra, s/n, 18009 Granada"), font(13),
             grey);
    const QRect map(20, y + 12, 320, 120);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(map, 12, 12);
    p.setClipPath(clip);
    mapTiles(p, map, 72);
    p.restore();
    pin(p, QPointF(map.center().x(), map.center().y() + 14), QStringLiteral("Alhambra"));
    pill(p, QRectF(20, map.bottom() + 12, 320, 42), QStringLiteral("Book tickets"), QColor(0x0a, 0x84, 0xff),
         Qt::white);
}

// 8. A bar's post: a cocktail and a bowl of ramen, tonight's menu with prices.
void cocktailRamen(QPainter& p) {
    p.fillRect(0, 0, W, H, QColor(0x1a, 0x14, 0x12));
    const QRect photo(0, 0, W, 270);
    photoBackground(p, photo, QColor(0x4a, 0x2c, 0x20), QColor(0x20, 0x14, 0x10));
    grain(p, photo, 81, QColor(0xff, 0xc0, 0x70), 180);
    bowl(p, {120, 170}, 84,
         {QColor(0xf0, 0xd8, 0x90), QColor(0x8a, 0x50, 0x30), QColor(0x5e, 0x9e, 0x3c),
          QColor(0xf4, 0xa0, 0x40), QColor(0xe8, 0xe0, 0xc8)},
         82);
    QPainterPath glass;
    glass.moveTo(250, 90);
    glass.lineTo(320, 90);
    glass.lineTo(310, 220);
    glass.lineTo(260, 220);
    glass.closeSubpath();
    QLinearGradient drink(QPointF(250, 110), QPointF(250, 220));
    drink.setColorAt(0, QColor(0xff, 0xc8, 0x40, 220));
    drink.setColorAt(1, QColor(0xe0, 0x60, 0x20, 230));
    p.setPen(QPen(QColor(255, 255, 255, 150), 2));
    p.setBrush(drink);
    p.drawPath(glass);
    p.setBrush(QColor(0xf8, 0xe0, 0x40));
    p.drawEllipse(QPointF(300, 92), 16, 16);
    statusBar(p, true);
    int y = text(p, 20, 282, 320, QStringLiteral("Tonight: cocktails & ramen"), font(21, true), Qt::white);
    y = text(p, 20, y + 2, 320, QStringLiteral("Nori Bar \u00b7 Open 5 pm \u2013 late \u00b7 0.6 mi"),
             font(13), QColor(0xc0, 0xb0, 0xa0));
    const std::pair<const char*, const char*> menu[] = {
        {"Yuzu Highball", "$14"},  {"Smoky Negroni", "$16"},    {"Lychee Spritz", "$13"},
        {"Tonkotsu Ramen", "$18"}, {"Spicy Miso Ramen", "$17"}, {"Gyoza (6)", "$9"},
    };
    y += 12;
    for (int i = 0; i < 6; ++i) {
        if (i == 0 || i == 3) {
            y = text(p, 20, y + 4, 320, i == 0 ? QStringLiteral("DRINKS") : QStringLiteral("RAMEN"),
                     font(12, true), QColor(0xff, 0xb0, 0x50)) +
                4;
        }
        p.setFont(font(14));
        p.setPen(Qt::white);
        p.drawText(QRect(20, y, 240, 22), Qt::AlignVCenter, QString::fromUtf8(menu[i].first));
        p.drawText(QRect(260, y, 80, 22), Qt::AlignVCenter | Qt::AlignRight,
                   QString::fromLatin1(menu[i].second));
        p.setPen(QPen(QColor(0x4a, 0x3a, 0x30), 1, Qt::DotLine));
        p.drawLine(20, y + 24, 340, y + 24);
        y += 30;
    }
    pill(p, QRectF(20, y + 10, 320, 42), QStringLiteral("Reserve a table"), QColor(0xff, 0xb0, 0x50),
         QColor(0x1a, 0x14, 0x12));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const std::pair<const char*, std::function<void(QPainter&)>> samples[] = {
        {"travel-philippines", travelPhilippines},
        {"recipe-athlete-bowl", recipeAthleteBowl},
        {"recipe-tofu", recipeTofu},
        {"travel-chongqing", travelChongqing},
        {"fashion-bags", fashionBags},
        {"workout-crunch", workoutCrunch},
        {"travel-alhambra", travelAlhambra},
        {"cocktail-ramen", cocktailRamen},
    };
    for (const auto& [name, draw] : samples) {
        QImage image(W, H, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        draw(painter);
        painter.end();
        if (!image.save(out + u'/' + QString::fromLatin1(name) + QStringLiteral(".jpg"), "JPEG", 88))
            return 1;
    }
    return 0;
}
