// The start-up benchmark's peer: a Qt Widgets program that shows one window with one line of
// Russian text and ends as soon as that window is painted. StartupBench starts it as a
// process of its own, beside the workbench's own start-up, so that both pay Qt's font set-up.

#include "StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Док-станция подключена, прибор найден"), &window));
    window.resize(640, 480);
    window.show();
    WaitForFirstPaint(window);
    EndAtOnce();
}
