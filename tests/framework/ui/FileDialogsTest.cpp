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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FileDialogs, TheFileListShowsDatesSizesAndKindsInTheChosenLanguage)
{
    // Qt's dialog keeps its column widths and folders among the user's settings: the test's go
    // into a test folder, which starts empty, so that the dialog starts with Qt's own widths.
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/QtProject.conf"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("images")));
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
        EXPECT_EQ(cell(QStringLiteral("image.bin"), 1), locale.formattedDataSize(1536));
        EXPECT_EQ(cell(QStringLiteral("image.bin"), 2), QString::fromUtf8(c.file));
        EXPECT_EQ(cell(QStringLiteral("images"), 2), QString::fromUtf8(c.folder));
        EXPECT_EQ(cell(QStringLiteral("images"), 1), QString());
        if (c.translated) {
            EXPECT_NE(cell(QStringLiteral("image.bin"), 3), QLocale::c().toString(modified, QLocale::ShortFormat));
            QCoreApplication::removeTranslator(translator.get());
        }
    }
    SetFileDialogLocale(before);
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
