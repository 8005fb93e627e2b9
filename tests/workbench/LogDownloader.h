#pragma once
// What the log-downloader helper writes, shared with the test that kills it: one download's
// file written as the log page writes it while a read runs (the first page starts the
// partial file, every later page appends its rows), then the read's end, which puts the
// whole sorted log in the file's place under its name.

#include "workbench/pages/LogPage.h"

#include <QString>

namespace log_downloader {

constexpr int kRecords = 290;
constexpr int kPerPage = 10;

// The log as a session holds it once the read has ended; the records come in pages of
// kPerPage, newest first, and the read's end sorts them oldest first.
inline CMVLogDlg::CsvSource Source(int records, bool sorted)
{
    CMVLogDlg::CsvSource source;
    source.header = {{QStringLiteral("N"), QStringLiteral("Время"), QStringLiteral("O2"), QStringLiteral("CO")}};
    source.columnIds = {50, 51, 54, 55};
    for (int i = 0; i < records; ++i) {
        DEVICE_LOG_RECORD record;
        const int age = sorted ? i : kRecords - 1 - i;
        record.deviceTime = 1700000000u + uint32_t(age) * 60u;
        record.o2 = 20.9 - age * 0.01;
        record.co = age % 17;
        source.records.append(record);
    }
    return source;
}

// The bytes of the whole file of a download that ended.
inline QByteArray WholeFile()
{
    return CMVLogDlg::CsvBytes(Source(kRecords, true), 0, true);
}

// One download to the planned name's free path (CMVLogDlg::FreeCsvPath); calls page(n) after
// each page's write. The path written, or empty when a write failed.
template <typename Page>
QString Download(const QString& planned, Page page)
{
    const QString path = CMVLogDlg::FreeCsvPath(planned);
    const QString partial = CMVLogDlg::PartialCsvPath(path);
    for (int rows = kPerPage; rows <= kRecords; rows += kPerPage) {
        const CMVLogDlg::CsvWrite how = rows == kPerPage ? CMVLogDlg::CsvWrite::Start : CMVLogDlg::CsvWrite::Append;
        if (!CMVLogDlg::WriteCsvFile(partial, Source(rows, false), rows - kPerPage, how))
            return QString();
        page(rows);
    }
    return CMVLogDlg::WriteCsvFile(path, Source(kRecords, true), 0, CMVLogDlg::CsvWrite::Finish) ? path : QString();
}

} // namespace log_downloader
