// The file dialogs' file list writes dates, sizes and kinds in the language it was given, not in
// the desktop's: a file of 17 December 2025 reads "17.12.2025 …" in Russian, not "17 Dec 2025",
// and a folder is a "Папка". A kept chooser follows its folder while it is open only, and
// shows at each opening what came and went meanwhile, and leaves no completion list behind
// when it closes.

#include "framework/ui/FileDialogs.h"

#include "platform/Pump.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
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

// The names the dialog's file list shows in its folder.
QStringList ListedNames(QFileDialog& dialog)
{
    QStringList names;
    auto* view = dialog.findChild<QTreeView*>();
    if (!view)
        return names;
    const QAbstractItemModel* list = view->model();
    for (int r = 0; r < list->rowCount(view->rootIndex()); ++r)
        names.append(list->index(r, 0, view->rootIndex()).data().toString());
    return names;
}

// Cancels the next file chooser once `ready` holds for it (or it has been open for ten
// seconds); records whether it held, whether the chooser watched its folder meanwhile, and
// where its "Back" led when asked to press it.
struct Answer {
    bool ready = false;
    bool watched = false;
    QString backTo;
};
void CancelWhen(const std::function<bool(QFileDialog&)>& ready, Answer& answer, bool pressBack = false)
{
    auto deadline = std::make_shared<QElapsedTimer>();
    deadline->start();
    auto step = std::make_shared<std::function<void()>>();
    *step = [step, deadline, ready, &answer, pressBack]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && (ready(*dialog) || deadline->elapsed() > 10000)) {
            answer.ready = ready(*dialog);
            auto* files = dialog->findChild<QFileSystemModel*>();
            answer.watched = files && !files->testOption(QFileSystemModel::DontWatchForChanges);
            auto* back = dialog->findChild<QToolButton*>(QStringLiteral("backButton"));
            if (pressBack && back && back->isEnabled()) {
                back->click();
                answer.backTo = dialog->directory().absolutePath();
            }
            dialog->reject();
            *step = nullptr;
            return;
        }
        QTimer::singleShot(10, *step);
    };
    QTimer::singleShot(0, *step);
}

void MakeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1;2\r\n");
}

TEST(FileDialogs, AKeptChooserWatchesItsFolderOnlyWhileOpenAndShowsWhatCameMeanwhile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeFile(dir.filePath(QStringLiteral("1.csv")));
    QWidget window;
    PrepareChooser(ChooserKind::OpenFile, &window);
    const QList<QFileDialog*> kept = window.findChildren<QFileDialog*>();
    ASSERT_EQ(kept.size(), 1);
    auto* files = kept[0]->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    // Made ahead and closed: it follows no folder.
    EXPECT_TRUE(files->testOption(QFileSystemModel::DontWatchForChanges));
    const QString madeIn = kept[0]->directory().absolutePath();
    ASSERT_NE(QDir(madeIn), QDir(dir.path()));

    Answer first;
    CancelWhen([](QFileDialog& d) { return ListedNames(d).contains(QStringLiteral("1.csv")); }, first);
    EXPECT_TRUE(ChooseExistingFile(&window, QStringLiteral("t"), dir.path(), QStringLiteral("CSV (*.csv)")).isEmpty());
    EXPECT_TRUE(first.ready);
    EXPECT_TRUE(first.watched);
    EXPECT_TRUE(files->testOption(QFileSystemModel::DontWatchForChanges));

    // Files come and go while it is closed, as a log download writes them: it shows them at
    // its next opening, where the last left it and in the folder given. Reading them anew
    // leaves no trace in its "Back": that leads where the chooser came to the folder from.
    const struct {
        const char* folder;
        const char* gone;
        const char* come;
    } openings[] = {{"", "1.csv", "2.csv"}, {"dir", "2.csv", "3.csv"}};
    for (const auto& opening : openings) {
        SCOPED_TRACE(opening.folder);
        ASSERT_TRUE(QFile::remove(dir.filePath(QString::fromLatin1(opening.gone))));
        MakeFile(dir.filePath(QString::fromLatin1(opening.come)));
        const QString gone = QString::fromLatin1(opening.gone);
        const QString come = QString::fromLatin1(opening.come);
        Answer answer;
        CancelWhen([&](QFileDialog& d) {
            const QStringList names = ListedNames(d);
            return names.contains(come) && !names.contains(gone);
        }, answer, *opening.folder != 0);
        const QString folder = *opening.folder ? dir.path() : QString();
        EXPECT_TRUE(ChooseExistingFile(&window, QStringLiteral("t"), folder, QStringLiteral("CSV (*.csv)")).isEmpty());
        EXPECT_TRUE(answer.ready) << ListedNames(*kept[0]).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(answer.watched);
        EXPECT_TRUE(files->testOption(QFileSystemModel::DontWatchForChanges));
        if (*opening.folder)
            EXPECT_EQ(answer.backTo, madeIn);
        else
            EXPECT_EQ(QDir(kept[0]->directory()), QDir(dir.path()));
    }
}

// A path typed into a kept chooser and Enter pressed close it at once. Its name field's
// completion, which found nothing while the chooser's list had not read the folder typed,
// completes again once the list has read it: that must not show a list over the window
// behind, where it would take the window's next click.
TEST(FileDialogs, AClosedChooserLeavesNoCompletionListBehind)
{
    QTemporaryDir typedIn;
    QTemporaryDir openedIn;
    ASSERT_TRUE(typedIn.isValid() && openedIn.isValid());
    for (const char* name : {"alpha", "alpine"})
        ASSERT_TRUE(QDir(typedIn.path()).mkdir(QString::fromLatin1(name)));
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Стоп"), &window);
    button->setGeometry(10, 10, 100, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&]() { ++clicks; });
    window.resize(400, 300);
    window.show();
    PrepareChooser(ChooserKind::Folder, &window);
    const QList<QFileDialog*> kept = window.findChildren<QFileDialog*>();
    ASSERT_EQ(kept.size(), 1);
    auto* files = kept[0]->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    bool read = false;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
        read = read || QDir(path) == QDir(typedIn.path());
    });

    const QString typed = typedIn.filePath(QStringLiteral("alpha"));
    bool answered = false;
    auto step = std::make_shared<std::function<void()>>();
    *step = [&, step]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, *step);
            return;
        }
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (field && field->completer()) {
            // The path comes in one go, as pasted or typed quickly, and its completion finds
            // nothing yet: the list reads the folder afterwards. Enter at once.
            field->setText(typed);
            field->completer()->setCompletionPrefix(typed);
            field->completer()->complete();
            QTest::keyClick(field, Qt::Key_Return);
            answered = !dialog->isVisible();
        }
        if (dialog->isVisible())
            dialog->reject();
        *step = nullptr;
    };
    QTimer::singleShot(0, *step);
    const QString chosen = ChooseExistingFolder(&window, QStringLiteral("t"), openedIn.path());
    ASSERT_TRUE(answered);
    EXPECT_EQ(QDir(chosen), QDir(typed)) << chosen.toStdString() << " " << typed.toStdString();
    ASSERT_TRUE(PumpEventsFor(10000, false, [&]() { return read; }, 5));
    PumpEventsFor(50, false);

    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    for (QCompleter* completer : kept[0]->findChildren<QCompleter*>())
        EXPECT_FALSE(completer->popup()->isVisible());
    // Through the window system, where an open list would take the click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, button->geometry().center());
    EXPECT_EQ(clicks, 1);
}

}  // namespace
