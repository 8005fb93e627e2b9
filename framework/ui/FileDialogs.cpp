#include "framework/ui/FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

#include <optional>

namespace {

std::optional<QLocale>& ChosenLocale()
{
    static std::optional<QLocale> locale;
    return locale;
}

// The dialog's file list as QFileSystemModel gives it, but for the dates and the sizes of
// files, which it writes in its own locale. The dialog owns it.
class LocalisedFileList : public QIdentityProxyModel {
public:
    LocalisedFileList(const QLocale& locale, QObject* parent) : QIdentityProxyModel(parent), m_locale(locale) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        constexpr int kSizeColumn = 1;
        constexpr int kDateColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != kSizeColumn && index.column() != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kDateColumn)
            return m_locale.toString(files->lastModified(source), QLocale::ShortFormat);
        // A folder has no size shown.
        if (files->isDir(source))
            return QIdentityProxyModel::data(index, role);
        return m_locale.formattedDataSize(files->size(source));
    }

private:
    QLocale m_locale;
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
    dialog.setProxyModel(new LocalisedFileList(FileDialogLocale(), &dialog));
}

QString ChooseExistingFile(QWidget* owner, const QString& title, const QString& folder, const QString& filter)
{
    QFileDialog dialog(owner, title, folder, filter);
    PrepareFileDialog(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QString ChooseExistingFolder(QWidget* owner, const QString& title, const QString& folder)
{
    QFileDialog dialog(owner, title, folder);
    PrepareFileDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}
