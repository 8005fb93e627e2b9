/*
 * Puts rows that an earlier write refused in front of the new ones and passes the joined text to
 * the caller's write function. On failure the new rows are split into lines and kept, and dropped
 * rows are counted until Discard collects the count.
 */
#include "workbench/pages/CsvRowKeeper.h"

#include "framework/core/LanguageTable.h"

#include <algorithm>

namespace {

constexpr unsigned kLostRowsString = 13600;

}  // namespace

CsvRowKeeper::CsvRowKeeper(int maxRows) : m_maxRows(std::max(1, maxRows)) {}

bool CsvRowKeeper::Write(const QString& path, const QString& rows,
                         const std::function<bool(const QString& text)>& write)
{
    if (!m_rows.isEmpty() && path != m_path) {
        m_lost += int(m_rows.size());
        m_rows.clear();
    }
    const QString text = m_rows.join(QString()) + rows;
    if (write(text)) {
        m_rows.clear();
        return true;
    }
    m_path = path;
    // Only the new rows are added, since the older ones are still in m_rows.
    Keep(rows);
    return false;
}

void CsvRowKeeper::Keep(const QString& rows)
{
    qsizetype start = 0;
    while (start < rows.size()) {
        const qsizetype end = rows.indexOf(QLatin1Char('\n'), start);
        const qsizetype next = end < 0 ? rows.size() : end + 1;
        m_rows.append(rows.mid(start, next - start));
        start = next;
    }
    // With a bound of 1000, 998 kept rows and 5 new ones make 1003, so the oldest 3 go.
    if (m_rows.size() > m_maxRows) {
        const qsizetype excess = m_rows.size() - m_maxRows;
        m_lost += int(excess);
        m_rows.erase(m_rows.begin(), m_rows.begin() + excess);
    }
}

int CsvRowKeeper::Discard()
{
    const int lost = m_lost + int(m_rows.size());
    m_rows.clear();
    m_path.clear();
    m_lost = 0;
    return lost;
}

QString CsvRowKeeper::LostRowsText(int count)
{
    return LoadStr(kLostRowsString).replace(QStringLiteral("%d"), QString::number(count));
}
