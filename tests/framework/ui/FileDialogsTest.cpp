// The file dialogs' file list writes dates and sizes in the locale it was given, not in the
// desktop's: a file of 17 December 2025 reads "17.12.2025 …" in Russian, not "17 Dec 2025".

#include "framework/ui/FileDialogs.h"

#include "platform/Pump.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

TEST(FileDialogs, TheFileListShowsDatesAndSizesInTheChosenLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1536, 'x'));
    }
    const QDateTime modified(QDate(2025, 12, 17), QTime(10, 30));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QLocale before = FileDialogLocale();
    for (const QLocale& locale : {QLocale(QLocale::Russian), QLocale(QLocale::German)}) {
        SCOPED_TRACE(locale.name().toStdString());
        SetFileDialogLocale(locale);
        QFileDialog dialog(nullptr, QString(), dir.path());
        PrepareFileDialog(dialog);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        auto* view = dialog.findChild<QTreeView*>();
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* list = view->model();
        auto row = [&]() {
            for (int r = 0; r < list->rowCount(view->rootIndex()); ++r) {
                if (list->index(r, 0, view->rootIndex()).data().toString() == QStringLiteral("image.bin"))
                    return r;
            }
            return -1;
        };
        ASSERT_TRUE(PumpEventsFor(10000, false, [&]() { return row() >= 0; }, 10));
        const int r = row();
        EXPECT_EQ(list->index(r, 3, view->rootIndex()).data().toString(), locale.toString(modified, QLocale::ShortFormat));
        EXPECT_EQ(list->index(r, 1, view->rootIndex()).data().toString(), locale.formattedDataSize(1536));
        EXPECT_NE(list->index(r, 3, view->rootIndex()).data().toString(), QLocale::c().toString(modified, QLocale::ShortFormat));
    }
    SetFileDialogLocale(before);
}

}  // namespace
