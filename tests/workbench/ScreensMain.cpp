// mirvane_screens FOLDER: a picture of every page of the first reader, with two simulated docks,
// manufacturer mode off and on, at the window's design size and at 1280×720, each taken after the
// page's reads have been answered. Writes FOLDER/<mode>-<size>-<page>-<class>.png; a page
// without a tab in a mode has no picture there. Exits non-zero when a window or a page did not
// come to rest.

#include "ScreenTour.h"

#include "workbench/Pages.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

namespace {

struct Size {
    const char* name;
    QSize size;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirvane_screens FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "mirvane_screens: cannot make %s\n", argv[1]);
        return 1;
    }
    int failures = 0;
    for (const bool manufacturer : {false, true}) {
        for (const Size& size : {Size{"design", QSize()}, Size{"1280x720", QSize(1280, 720)}}) {
            screentour::ScreenTour tour(manufacturer, size.size);
            if (!tour.Ready()) {
                std::fprintf(stderr, "mirvane_screens: the window did not come to rest\n");
                ++failures;
                continue;
            }
            for (int page = 0; page < MVP_COUNT; ++page) {
                if (tour.TabOf(page) < 0)
                    continue;
                if (!tour.Show(page)) {
                    std::fprintf(stderr, "mirvane_screens: page %d did not come to rest\n", page);
                    ++failures;
                }
                auto* named = dynamic_cast<CMVPage*>(tour.Page(page));
                const QString file = QStringLiteral("%1-%2-%3-%4.png")
                                         .arg(manufacturer ? "maker" : "user", size.name)
                                         .arg(page, 2, 10, QLatin1Char('0'))
                                         .arg(named ? named->ClassName() : QStringLiteral("page"));
                if (!tour.Window().grab().save(folder.filePath(file))) {
                    std::fprintf(stderr, "mirvane_screens: cannot write %s\n", qPrintable(file));
                    ++failures;
                }
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
