// A helper process for the crash-safety test of the log's file:
//   <planned file path>
// downloads again and again to the planned name (LogDownloader.h), printing "rows N" after each
// page and "done PATH" after each download, until it is killed. Exit code 2 when a write fails.

#include "LogDownloader.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 3;
    const QString planned = QString::fromLocal8Bit(argv[1]);
    for (;;) {
        const QString path = log_downloader::Download(planned, [](int rows) {
            std::printf("rows %d\n", rows);
            std::fflush(stdout);
        });
        if (path.isEmpty())
            return 2;
        std::printf("done %s\n", qUtf8Printable(path));
        std::fflush(stdout);
    }
}
