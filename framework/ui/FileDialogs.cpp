#include "framework/ui/FileDialogs.h"

#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSplitter>
#include <QPointer>
#include <QScreen>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

std::optional<QLocale>& ChosenLocale()
{
    static std::optional<QLocale> locale;
    return locale;
}

// A text of Qt's file dialogs in the language of the installed translation: under the context
// where Qt 6 looks it up, else under the one where the translations of Qt 5 keep it (those
// installed may not have moved it yet).
QString QtFileText(const char* source, const char* comment = nullptr)
{
    const QString text = QCoreApplication::translate("QAbstractFileIconProvider", source, comment);
    if (text != QLatin1String(source))
        return text;
    return QCoreApplication::translate("QFileDialog", source, comment);
}

// The dialog's file list as QFileSystemModel gives it, but for the sizes, kinds and dates of
// its entries, which it writes in its own locale and language: the model takes the desktop's
// locale, and the kinds of files from the MIME database in the desktop's language. The dialog
// owns it.
class LocalisedFileList : public QIdentityProxyModel {
public:
    LocalisedFileList(const QLocale& locale, QObject* parent) : QIdentityProxyModel(parent), m_locale(locale) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        constexpr int kSizeColumn = 1;
        constexpr int kKindColumn = 2;
        constexpr int kDateColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < kSizeColumn || index.column() > kDateColumn)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
        case kSizeColumn:
            // A folder has no size shown.
            return info.isFile() ? m_locale.formattedDataSize(files->size(source)) : QIdentityProxyModel::data(index, role);
        case kKindColumn:
            if (info.isRoot())
                return QtFileText("Drive");
            if (info.isDir())
                return QtFileText("Folder", "All other platforms");
            if (!info.isFile())
                return QIdentityProxyModel::data(index, role);
            if (info.suffix().isEmpty())
                return QtFileText("File");
            return QtFileText("%1 File", "%1 is a file name suffix, for example txt").arg(info.suffix());
        default:
            return m_locale.toString(files->lastModified(source), QLocale::ShortFormat);
        }
    }

private:
    QLocale m_locale;
};

// Widens the places list to its longest name ("Компьютер" among them; Qt keeps a width the
// user or an earlier run left) and the dialog so that the file list shows every column
// without a scroll, within the screen.
class ChooserFit : public QObject {
public:
    explicit ChooserFit(QFileDialog* dialog) : QObject(dialog), m_dialog(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Show)
            Fit();
        return false;
    }

private:
    void Fit()
    {
        auto* places = m_dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = m_dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
        auto* view = m_dialog->findChild<QTreeView*>();
        if (!places || !splitter || !view || splitter->count() != 2)
            return;
        const int placesNeeded = places->sizeHintForColumn(0) + 2 * places->frameWidth() + places->verticalScrollBar()->sizeHint().width();
        const int listNeeded = view->header()->length() + 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
        const QList<int> sizes = splitter->sizes();
        const int placesWidth = std::max(sizes.value(0), placesNeeded);
        const int listWidth = std::max(sizes.value(1), listNeeded);
        int grow = placesWidth + listWidth - sizes.value(0) - sizes.value(1);
        if (grow > 0) {
            if (const QScreen* screen = m_dialog->screen())
                grow = std::min(grow, std::max(0, screen->availableGeometry().width() - m_dialog->frameGeometry().width()));
            m_dialog->resize(m_dialog->width() + grow, m_dialog->height());
        }
        if (sizes.value(0) < placesNeeded || grow > 0) {
            const int total = splitter->width() - splitter->handleWidth();
            splitter->setSizes({placesWidth, std::max(0, total - placesWidth)});
        }
    }

    QFileDialog* m_dialog;
};

}  // namespace

void SetFileDialogLocale(const QLocale& locale)
{
    ChosenLocale() = locale;
}

QLocale FileDialogLocale()
{
    return ChosenLocale().value_or(QLocale::system());
}

void PrepareFileDialog(QFileDialog& dialog)
{
    // A proxy model has effect in Qt's own dialog only.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QLocale locale = FileDialogLocale();
    dialog.setProxyModel(new LocalisedFileList(locale, &dialog));
    // Qt makes the size column as wide as "1,000 KB" and the date column as wide as
    // "10/29/81 02:02PM"; the locale's sizes and dates may be wider.
    constexpr int kCellMargins = 16;
    auto* view = dialog.findChild<QTreeView*>();
    if (view) {
        constexpr int kSizeColumn = 1;
        constexpr int kDateColumn = 3;
        const std::pair<int, QString> widest[] = {
            {kSizeColumn, locale.formattedDataSize(qint64(1023.99 * 1024 * 1024))},
            {kDateColumn, locale.toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat)},
        };
        for (const auto& [column, text] : widest) {
            const int needed = view->fontMetrics().horizontalAdvance(text) + kCellMargins;
            if (view->header()->sectionSize(column) < needed)
                view->header()->resizeSection(column, needed);
        }
    }
    // The places on the left and the file list's columns are fitted once the dialog is laid
    // out, at each show (the kept choosers are shown again and again).
    dialog.installEventFilter(new ChooserFit(&dialog));
}

namespace {

struct KeptChooser {
    QPointer<QFileDialog> dialog;
    QLocale locale;      // of its file list
    bool ready = false;  // made whole: its list, its kind, its completion off, unwatched
};

KeptChooser& Kept(ChooserKind kind)
{
    static KeptChooser kept[2];
    return kept[kind == ChooserKind::Folder ? 0 : 1];
}

// A kept chooser's file list follows its folder while the chooser is open only. Closed, a
// watched folder would cost the interface thread work at every change in it, in proportion to
// the files there: the log download's files are written into the folder chosen for them, a few
// times a second each, and a technician's log folder holds thousands.
void StopWatching(QFileDialog& dialog)
{
    if (auto* files = dialog.findChild<QFileSystemModel*>())
        files->setOption(QFileSystemModel::DontWatchForChanges, true);
}

// The dialog in the folder (empty: where it is), watching it, its list read anew if it was not
// watched: what came and went while the chooser was closed shows.
void OpenInFolder(QFileDialog& dialog, const QString& folder)
{
    auto* files = dialog.findChild<QFileSystemModel*>();
    const bool watched = !files || !files->testOption(QFileSystemModel::DontWatchForChanges);
    if (files)
        files->setOption(QFileSystemModel::DontWatchForChanges, false);
    const QString target = folder.isEmpty() ? dialog.directory().absolutePath() : folder;
    if (!watched && QDir(target) == dialog.directory() && QDir(target) == QDir(files->rootPath())) {
        // The list keeps the folder it has read while the folder stays its root; left and
        // entered again, it is read again. The detour goes through the list alone: the
        // dialog's "Back" and "Forward" know nothing of it.
        QDir above(target);
        if (!above.cdUp())
            above = QDir::home();
        const char* const rootChanged = SIGNAL(rootPathChanged(QString));
        const char* const pathChanged = SLOT(_q_pathChanged(QString));
        const bool quiet = dialog.metaObject()->indexOfSlot("_q_pathChanged(QString)") >= 0 &&
                           QObject::disconnect(files, rootChanged, &dialog, pathChanged);
        files->setRootPath(above.absolutePath());
        files->setRootPath(target);
        if (quiet)
            QObject::connect(files, rootChanged, &dialog, pathChanged);
    }
    dialog.setDirectory(target);
}

// The completion of the dialog's name field, on while the dialog is open. A completer whose
// list found no match yet completes again when the file list has read the folder typed, and
// shows its list then, whether its dialog is still open or not: after a path typed and Enter
// pressed the list would stay on the window behind and take its next click. Off, it leaves
// its field and hides its list, and the folder's late reading shows nothing.
void CompleteNames(QFileDialog& dialog, bool on)
{
    for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
        QCompleter* completer = field->completer();
        if (!completer)
            continue;
        if (on && !completer->widget())
            completer->setWidget(field);
        else if (!on)
            completer->setWidget(nullptr);
    }
}

// The dialog alone, the first half of a chooser's making; FinishChooser makes it one.
QFileDialog* StartChooser(QWidget* parent)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

void FinishChooser(ChooserKind kind, QFileDialog& dialog)
{
    PrepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (kind == ChooserKind::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
}

QFileDialog* MakeChooser(ChooserKind kind, QWidget* parent)
{
    QFileDialog* dialog = StartChooser(parent);
    FinishChooser(kind, *dialog);
    return dialog;
}

QString Choose(ChooserKind kind, QWidget* owner, const QString& title, const QString& folder, const QString& filter)
{
    QWidget* window = owner ? owner->window() : QApplication::activeWindow();
    KeptChooser& kept = Kept(kind);
    if (kept.dialog && !kept.dialog->isVisible() && window && kept.dialog->parentWidget() != window)
        kept.dialog->setParent(window, kept.dialog->windowFlags());
    if (window) {
        while (!PrepareChooser(kind, window)) {
        }
    }
    // The dialog may go with its window while it is open (a reader's removal ends a page):
    // both are watched through guarded pointers.
    QPointer<QFileDialog> passing;
    QPointer<QFileDialog> dialog = kept.dialog;
    if (!dialog || dialog->isVisible()) {
        passing = MakeChooser(kind, window);
        dialog = passing;
    }
    CompleteNames(*dialog, true);
    dialog->setWindowTitle(title);
    OpenInFolder(*dialog, folder);
    if (kind == ChooserKind::OpenFile)
        dialog->setNameFilter(filter);
    dialog->selectFile(QString());
    const bool accepted = dialog->exec() == QDialog::Accepted && dialog;
    const QString chosen = accepted ? dialog->selectedFiles().value(0) : QString();
    delete passing.data();
    if (dialog) {
        CompleteNames(*dialog, false);
        StopWatching(*dialog);
    }
    return chosen;
}

}  // namespace

bool PrepareChooser(ChooserKind kind, QWidget* window)
{
    KeptChooser& kept = Kept(kind);
    const QLocale locale = FileDialogLocale();
    if (kept.dialog && kept.locale != locale && !kept.dialog->isVisible())
        delete kept.dialog.data();
    if (!window)
        return true;
    if (!kept.dialog) {
        // The dialog's own making, its views and its first folder's listing, in one turn; the
        // rest in the next.
        kept.dialog = StartChooser(window->window());
        kept.locale = locale;
        kept.ready = false;
        StopWatching(*kept.dialog);
        return false;
    }
    if (!kept.ready) {
        FinishChooser(kind, *kept.dialog);
        CompleteNames(*kept.dialog, false);
        StopWatching(*kept.dialog);
        kept.ready = true;
    }
    return true;
}

QString ChooseExistingFile(QWidget* owner, const QString& title, const QString& folder, const QString& filter)
{
    return Choose(ChooserKind::OpenFile, owner, title, folder, filter);
}

QString ChooseExistingFolder(QWidget* owner, const QString& title, const QString& folder)
{
    return Choose(ChooserKind::Folder, owner, title, folder, QString());
}
