// The main window's reader list in a language whose state texts are longer than the Russian
// ones (a language file written by the test): every dock's number stays in sight after a
// click on any reader, the list never scrolls sideways, a state text too long for the list
// shows shortened with its whole text as the cell's tool tip, and no scroll bar shows while
// every row fits.

#include "PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "framework/grid/GridColumnFit.h"
#include "workbench/MirvaneApp.h"
#include "workbench/base/LanguageIds.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr LANGID kGerman = 0x0407;   // any language with a file; its texts are the test's own

// A language file (DEU) whose reader-list texts are the Russian ones made longer by factor,
// as a pseudo-translation makes them; written into the folder's "Lang", which the tables then
// read. Every other text stays Russian.
class LongerTexts {
public:
    LongerTexts(const QString& root, double factor) : m_folder(root + QStringLiteral("/Lang"))
    {
        QDir().mkpath(m_folder);
        QByteArray lines;
        for (unsigned id : {163u, 164u, 165u, 175u}) {
            const QString russian = LoadStr(id);
            const int extra = int(std::ceil(russian.size() * (factor - 1.0)));
            const QString longer = QStringLiteral("[") + russian + QString(std::max(0, extra - 2), QChar(u'~')) + QStringLiteral("]");
            texts.insert(id, longer);
            lines += russian.toUtf8() + '\t' + longer.toUtf8() + '\n';
        }
        QFile file(m_folder + QStringLiteral("/DEU.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines);
        file.close();
        CLanguageTable::SetLanguageFolder(m_folder);
        WriteProfileInt(QStringLiteral("System"), QStringLiteral("LanguageId"), kGerman);
        theApp.LoadSettings();
    }
    ~LongerTexts()
    {
        CLanguageTable::SetLanguageFolder(QString());
        LoadLanguageTables(LANG_ID_RUSSIAN);
        SetCurrentLanguageId(LANG_ID_RUSSIAN);
    }
    QHash<unsigned, QString> texts;

private:
    QString m_folder;
};

// The list's column at the reader's row lies whole inside the list's client area (a cell's
// rectangle takes in the grid lines around it, one pixel outside each edge).
bool CellInSight(CGridCtrl& list, int column, int reader)
{
    const RECT cell = list.GetCellClientRect(list.FixedColumns() + column, list.FixedRows() + reader);
    const QSize client = list.viewport()->size();
    return cell.left >= -1 && cell.right <= client.width() + 1 && cell.top >= -1 && cell.bottom <= client.height() + 1;
}

TEST(ReaderListTest, TheDocksNumberStaysInSightAndTheListNeverScrollsSideways)
{
    // How much longer the state texts are than the Russian ones: as long (the list is about
    // as wide as "Док-станция подключена" needs), 40 % longer, three times as long (far too
    // long for the list).
    const double factors[] = {1.0, 1.4, 3.0};
    for (double factor : factors) {
        SCOPED_TRACE(factor);
        TemporaryDataFolder folder;
        LongerTexts language(folder.dir.path(), factor);
        ASSERT_EQ(LoadStr(164), language.texts.value(164));
        // Eight docks; on every second one lies no detector, so that its row keeps the long
        // "Док-станция подключена"; the others show their serial numbers.
        SimulatedReaders readers(8);
        for (int i = 1; i < 8; i += 2)
            readers.docks[size_t(i)]->lift();
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = WindowTestTimings();
        CMirvaneMainDlg window(options);
        window.show();
        CGridCtrl& list = window.ReaderList();
        ASSERT_TRUE(pagestest::WaitUntil([&]() {
            if (!pagestest::Settled(window, 4))
                return false;
            for (int i = 1; i < 8; i += 2) {
                if (list.m_Cells.value(2 * i + 1) != LoadStr(164))
                    return false;
            }
            return true;
        }));
        ASSERT_TRUE(WaitForRest(window));

        const int client = list.GetClientRect().Width();
        const int need = CGridColumnFit::ValueNeed(list, LoadStr(164));
        // The state column takes what its texts need where the list has room for it, and
        // never more than the list has.
        EXPECT_LE(list.GetColumnWidth(0) + list.GetColumnWidth(1), client);
        const bool shortened = need > client - list.GetColumnWidth(0);
        if (factor > 2) {
            ASSERT_TRUE(shortened) << "the list has room for a text three times as long: the case tests nothing";
        }
        // Too long a text takes all the room there is; one that fits, what it needs.
        if (shortened) {
            EXPECT_EQ(list.GetColumnWidth(0) + list.GetColumnWidth(1), client);
        } else {
            EXPECT_GE(list.GetColumnWidth(1), need);
        }
        for (int reader : {0, 1, 2, 3, 4, 5, 6, 7, 3, 0, 7}) {
            SCOPED_TRACE(reader);
            ASSERT_TRUE(ClickReader(window, reader));
            EXPECT_EQ(list.GetScrollOffset().x, 0);
            EXPECT_FALSE(list.IsScrollBarShown(false));
            EXPECT_FALSE(list.IsScrollBarShown(true)) << "every row fits";
            EXPECT_EQ(list.GetScrollOffset().y, 0);
            for (int row = 0; row < 8; ++row) {
                EXPECT_TRUE(CellInSight(list, 0, row)) << row;
                EXPECT_TRUE(CellInSight(list, 1, row)) << row;
            }
        }

        // A text the list is too narrow for has its whole text as the cell's tool tip.
        const RECT cell = list.GetCellClientRect(list.FixedColumns() + 1, list.FixedRows() + 1);
        const QPoint at((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        const auto hover = [&]() {
            QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(list.viewport(), &move);
        };
        hover();
        if (shortened) {
            // A dock without a detector starts a new look for one now and then, and its row reads
            // "Неизвестное устройство" for a moment at each: the tip follows the row's text.
            EXPECT_TRUE(pagestest::WaitUntil([&]() {
                if (QToolTip::isVisible() && QToolTip::text() == LoadStr(164))
                    return true;
                hover();
                return false;
            })) << QToolTip::text().toStdString();
        } else {
            EXPECT_FALSE(QToolTip::isVisible());
        }
        QToolTip::hideText();
    }
}

}  // namespace
