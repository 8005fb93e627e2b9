// Makes the program's icon files for the desktop's icon theme from the icon the program shows
// (resources/Icon284.xpm.inc, 32 x 32): "<size>x<size>/apps/mirvane.png" for each size given
// and "scalable/apps/mirvane.svg", under the output folder.
//
//     mirvane_make_icons <output folder> <size>...
//
// The icon is pixel art: a whole multiple of its size repeats each pixel so that the edges stay
// sharp; other sizes are smoothed. The scalable icon draws each run of equal pixels of a row as
// one rectangle, so that it is the same picture at any size.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kIcon[] = {
#include "resources/Icon284.xpm.inc"
};

bool WritePng(const QImage& icon, int size, const QString& root)
{
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    if (!QDir().mkpath(folder))
        return false;
    const bool whole = size % icon.width() == 0;
    const QImage scaled = icon.scaled(size, size, Qt::IgnoreAspectRatio,
                                      whole ? Qt::FastTransformation : Qt::SmoothTransformation);
    return scaled.save(folder + QStringLiteral("/mirvane.png"), "PNG");
}

bool WriteSvg(const QImage& icon, const QString& root)
{
    const QString folder = root + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(folder))
        return false;
    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << icon.width() << "\" height=\"" << icon.height()
        << "\" viewBox=\"0 0 " << icon.width() << ' ' << icon.height() << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < icon.height(); ++y) {
        int x = 0;
        while (x < icon.width()) {
            const QRgb pixel = icon.pixel(x, y);
            int end = x + 1;
            while (end < icon.width() && icon.pixel(end, y) == pixel)
                ++end;
            if (qAlpha(pixel) != 0) {
                out << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x << "\" height=\"1\" fill=\""
                    << QColor(pixel).name() << "\"/>\n";
            }
            x = end;
        }
    }
    out << "</svg>\n";
    out.flush();
    QFile file(folder + QStringLiteral("/mirvane.svg"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(svg.toUtf8()) == svg.toUtf8().size() &&
           file.flush();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> <size>...\n", argv[0]);
        return 2;
    }
    const QImage icon = QImage(kIcon).convertToFormat(QImage::Format_ARGB32);
    if (icon.isNull()) {
        std::fprintf(stderr, "%s: the program's icon does not read as XPM\n", argv[0]);
        return 1;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0 || !WritePng(icon, size, root)) {
            std::fprintf(stderr, "%s: cannot write the %s pixel icon under %s\n", argv[0], argv[i], argv[1]);
            return 1;
        }
    }
    if (!WriteSvg(icon, root)) {
        std::fprintf(stderr, "%s: cannot write the scalable icon under %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
