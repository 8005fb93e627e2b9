// A helper process for the single-instance tests:
//   hold <folder> [- <name>]          takes the instance, prints "first", answers probes ("raised")
//   hold-silent <folder> [- <name>]   takes the instance, prints "first", never answers
//   hold-finishing <folder> [- <name>] as hold, but answers that it is finishing before its end
//   start <folder> <yes|no> [<name>]  a later start with short waits; prints "asked" when the
//                                     user was asked, then the outcome (First, OtherAnswered,
//                                     Refused, Unavailable)
//   start-enter <folder>              as start, but the program's own message box asks, and
//                                     Enter answers it (needs a display, offscreen will do)
//   stall <folder> [flock]            makes the instance's lock file as QLockFile does, takes its
//                                     flock when asked, prints "made" and stops itself (SIGSTOP)
//                                     before it writes its record: a stalled maker
// A message that asks nothing (an OK box) is printed as "told: <text>" on one line. The
// instance name is "MirvaneTestClass" unless given.

#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "platform/Clock.h"
#include "workbench/SingleInstance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>

namespace {

// Presses Enter on the message box once it is shown, as a technician who answers it by the
// keyboard does: the key goes to the box's focus, the button it starts on.
void PressEnterOnTheBox()
{
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll]() {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        poll->stop();
        poll->deleteLater();
        QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    });
    poll->start(10);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 3;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const bool enter = mode == QLatin1String("start-enter");
    std::unique_ptr<QCoreApplication> application;
    if (enter)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("stall")) {
        const QByteArray path = QFile::encodeName(SingleInstance(folder, QStringLiteral("MirvaneTestClass")).LockPath());
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || (argc > 3 && QByteArray(argv[3]) == "flock" && ::flock(fd, LOCK_EX | LOCK_NB) != 0))
            return 2;
        std::printf("made\n");
        std::fflush(stdout);
        ::raise(SIGSTOP);
        return 0;
    }
    SingleInstanceTimings timings;
    timings.secondLookMs = 200;
    timings.probeMs = 1500;
    const QString name = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("MirvaneTestClass");
    SingleInstance instance(folder, name, timings);
    const bool yes = argc > 3 && QByteArray(argv[3]) == "yes";
    if (enter) {
        // The program's own box answers; the question is printed as it is put.
        const auto box = instance.ask;
        instance.ask = [box](const QString& text, UINT type) {
            std::printf("asked: %s\n", text.toUtf8().constData());
            std::fflush(stdout);
            PressEnterOnTheBox();
            return box(text, type);
        };
    } else {
        instance.ask = [yes](const QString& text, UINT type) {
            if ((type & MB_TYPEMASK) == MB_OK) {
                std::printf("told: %s\n",
                            QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8().constData());
                std::fflush(stdout);
                return IDOK;
            }
            std::printf("asked\n");
            std::fflush(stdout);
            return yes ? IDYES : IDNO;
        };
    }
    instance.onRaise = []() {
        std::printf("raised\n");
        std::fflush(stdout);
    };
    if (mode == QLatin1String("hold-finishing"))
        instance.isFinishing = []() { return true; };
    const SingleInstance::Outcome outcome = instance.Acquire();
    if (mode == QLatin1String("start") || enter) {
        const char* names[] = {"First", "OtherAnswered", "Refused", "Unavailable"};
        std::printf("%s\n", names[int(outcome)]);
        return 0;
    }
    if (outcome != SingleInstance::Outcome::First)
        return 2;
    std::printf("first\n");
    std::fflush(stdout);
    if (mode == QLatin1String("hold-silent")) {
        SleepMilliseconds(30000);
        return 0;
    }
    QTimer::singleShot(30000, application.get(), &QCoreApplication::quit);
    return application->exec();
}
