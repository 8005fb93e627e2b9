// The file dialogs' file list writes dates, sizes and kinds in the language it was given, not in
// the desktop's: a file of 17 December 2025 reads "17.12.2025 …" in Russian, not "17 Dec 2025",
// and a folder is a "Папка".

#include "framework/ui/FileDialogs.h"

#include "platform/Pump.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QListView>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FileDialogs, TheFileListShowsDatesSizesAndKindsInTheChosenLanguage)
{
    // Qt's dialog keeps its column widths and folders among the user's settings: the test's go
    // into a test folder, which starts empty, so that the dialog starts with Qt's own widths.
    QStandardPaths::setTestModeEnabled(true);
    const QString qtSettings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/QtProject.conf");
    QFile::remove(qtSettings);
    // A places list left narrow by an earlier use of the dialog, as Qt keeps it.
    {
        QSettings settings(qtSettings, QSettings::IniFormat);
        settings.setValue(QStringLiteral("FileDialog/shortcuts"),
                          QStringList{QStringLiteral("file:"), QUrl::fromLocalFile(QDir::homePath()).toString()});
        settings.setValue(QStringLiteral("FileDialog/sidebarWidth"), 40);
        settings.setValue(QStringLiteral("FileDialog/viewMode"), QStringLiteral("Detail"));
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("images")));
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(60000, 'x'));   // "58,59 KiB": wider than Qt's "1,000 KB"
    }
    const QDateTime modified(QDate(2025, 12, 17), QTime(10, 30));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const struct {
        QLocale::Language language;
        bool translated;   // Qt's own texts in the language (qt6-translations-l10n)
        const char* folder;
        const char* file;
    } cases[] = {
        {QLocale::Russian, true, "Папка", "Файл bin"},
        {QLocale::English, false, "Folder", "bin File"},
    };
    const QLocale before = FileDialogLocale();
    for (const auto& c : cases) {
        const QLocale locale(c.language);
        SCOPED_TRACE(locale.name().toStdString());
        std::unique_ptr<QTranslator> translator;
        if (c.translated) {
            translator = std::make_unique<QTranslator>();
            ASSERT_TRUE(translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
            QCoreApplication::installTranslator(translator.get());
        }
        SetFileDialogLocale(locale);
        QFileDialog dialog(nullptr, QString(), dir.path());
        PrepareFileDialog(dialog);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        auto* view = dialog.findChild<QTreeView*>();
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* list = view->model();
        auto cell = [&](const QString& name, int column) {
            for (int r = 0; r < list->rowCount(view->rootIndex()); ++r) {
                if (list->index(r, 0, view->rootIndex()).data().toString() == name)
                    return list->index(r, column, view->rootIndex()).data().toString();
            }
            return QString();
        };
        ASSERT_TRUE(PumpEventsFor(10000, false, [&]() {
            return !cell(QStringLiteral("image.bin"), 0).isEmpty() && !cell(QStringLiteral("images"), 0).isEmpty();
        }, 10));
        EXPECT_EQ(cell(QStringLiteral("image.bin"), 3), locale.toString(modified, QLocale::ShortFormat));
        // The date is not cut: its column is as wide as the text and the margins of a cell.
        EXPECT_GE(view->header()->sectionSize(3), view->fontMetrics().horizontalAdvance(cell(QStringLiteral("image.bin"), 3)) + 8);
        EXPECT_EQ(cell(QStringLiteral("image.bin"), 1), locale.formattedDataSize(60000));
        EXPECT_GE(view->header()->sectionSize(1), view->fontMetrics().horizontalAdvance(cell(QStringLiteral("image.bin"), 1)) + 8);
        // Every place on the left is named whole once the dialog is shown.
        dialog.show();
        auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(places, nullptr);
        ASSERT_GT(places->model()->rowCount(), 0);
        for (int r = 0; r < places->model()->rowCount(); ++r) {
            const QModelIndex place = places->model()->index(r, 0);
            SCOPED_TRACE(place.data().toString().toStdString());
            EXPECT_GE(places->viewport()->width(), places->sizeHintForIndex(place).width());
        }
        // And the file list shows every column without a scroll.
        EXPECT_GE(view->viewport()->width(), view->header()->length());
        dialog.hide();
        EXPECT_EQ(cell(QStringLiteral("image.bin"), 2), QString::fromUtf8(c.file));
        EXPECT_EQ(cell(QStringLiteral("images"), 2), QString::fromUtf8(c.folder));
        EXPECT_EQ(cell(QStringLiteral("images"), 1), QString());
        if (c.translated) {
            EXPECT_NE(cell(QStringLiteral("image.bin"), 3), QLocale::c().toString(modified, QLocale::ShortFormat));
            QCoreApplication::removeTranslator(translator.get());
        }
    }
    SetFileDialogLocale(before);
    QFile::remove(qtSettings);
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
