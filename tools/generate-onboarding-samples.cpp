// Draws the onboarding's sample screenshots: phone-sized cards with neutral shapes and a
// caption, no photographs. Run through generate-onboarding-samples.sh; the JPEGs are committed.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    struct Sample {
        const char* name;
        QColor top;
        QColor bottom;
        const char* caption;
    };
    const Sample samples[] = {
        {"travel-philippines", QColor(0x5f, 0xb6, 0xd9), QColor(0xf4, 0xe2, 0xb0), "Island trip"},
        {"recipe-athlete-bowl", QColor(0x9c, 0xcc, 0x65), QColor(0xff, 0xf3, 0xd6), "Grain bowl"},
        {"recipe-tofu", QColor(0xff, 0xcc, 0x80), QColor(0xff, 0xf8, 0xe1), "Tofu dinner"},
        {"travel-chongqing", QColor(0x79, 0x86, 0xcb), QColor(0xff, 0xcc, 0xbc), "City night walk"},
        {"fashion-bags", QColor(0xf4, 0x8f, 0xb1), QColor(0xfc, 0xe4, 0xec), "Bags to compare"},
        {"workout-crunch", QColor(0x4d, 0xd0, 0xe1), QColor(0xe0, 0xf7, 0xfa), "Core routine"},
        {"travel-alhambra", QColor(0xe5, 0x73, 0x73), QColor(0xff, 0xe0, 0xb2), "Palace gardens"},
        {"cocktail-ramen", QColor(0xba, 0x68, 0xc8), QColor(0xff, 0xe0, 0x82), "Drinks and noodles"},
    };
    for (const Sample& s : samples) {
        QImage image(360, 640, QImage::Format_RGB32);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 640);
        g.setColorAt(0, s.top);
        g.setColorAt(1, s.bottom);
        p.fillRect(image.rect(), g);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 45));
        p.drawEllipse(QPointF(180, 200), 90, 90);
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawRoundedRect(QRectF(24, 380, 312, 220), 18, 18);
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRect(QRectF(48, 460, 264, 14));
        p.drawRect(QRectF(48, 490, 212, 12));
        p.drawRect(QRectF(48, 516, 242, 12));
        p.setPen(QColor(0x33, 0x33, 0x33));
        QFont font = p.font();
        font.setPixelSize(22);
        p.setFont(font);
        p.drawText(QRectF(48, 400, 264, 40), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(s.caption));
        p.end();
        if (!image.save(out + u'/' + QString::fromUtf8(s.name) + QStringLiteral(".jpg"), "JPEG", 70))
            return 1;
    }
    return 0;
}
