// Build tool: renders one SVG (or one element of it) to a PNG of a given size with a
// transparent background.
//   gdo-render-svg INPUT.svg OUTPUT.png WIDTH HEIGHT [ELEMENT-ID]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s INPUT.svg OUTPUT.png WIDTH HEIGHT [ELEMENT-ID]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    QGuiApplication application(argc, argv);  // text in the artwork needs the font database

    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QString element = argc == 6 ? QString::fromLocal8Bit(argv[5]) : QString();
    if (!element.isEmpty() && !renderer.elementExists(element)) {
        std::fprintf(stderr, "%s: %s has no element %s\n", argv[0], argv[1], argv[5]);
        return 1;
    }

    const QSize size(QString::fromLocal8Bit(argv[3]).toInt(),
                     QString::fromLocal8Bit(argv[4]).toInt());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                               QPainter::TextAntialiasing);
        if (element.isEmpty()) {
            renderer.render(&painter, QRectF(QPointF(0, 0), size));
        } else {
            renderer.render(&painter, element, QRectF(QPointF(0, 0), size));
        }
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
