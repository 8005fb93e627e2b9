#pragma once
// CsvRowKeeper: the rows of one CSV file that could not be written yet, for a page that appends
// rows to a file while it measures or reads (the live-measurement page, the log page).
//
// A passing failure (a locked file, a share away for a moment) should lose no row, so rows that
// did not reach the file are kept and go first into the next write into that same file. They
// never go into another file: a write into another path, a new polling or read, another folder
// or another detector drops them, and the owner reports the loss once (LostRowsText). At most
// maxRows rows are kept; beyond that the oldest are dropped and counted as lost.
//
// Threads: one thread (the owner's); no locking.

#include <QString>
#include <QStringList>

#include <functional>

class CsvRowKeeper {
public:
    static constexpr int DefaultMaxRows = 1000;

    explicit CsvRowKeeper(int maxRows = DefaultMaxRows);

    // Writes the rows kept for `path`, then `rows` (lines ended by "\n" or "\r\n"), through
    // `write`, which gets the whole text and returns whether it reached the file. Rows kept for
    // another path are dropped first. On failure everything is kept for the next write into
    // `path`. Returns write's result.
    bool Write(const QString& path, const QString& rows, const std::function<bool(const QString& text)>& write);

    // Drops the kept rows: their file will not be written again. Returns the rows lost since the
    // last Discard (these and those dropped by the bound or by a write into another path); 0
    // when none was lost.
    int Discard();

    int KeptRows() const { return int(m_rows.size()); }
    // The path the kept rows belong to; empty when none are kept.
    QString KeptPath() const { return m_rows.isEmpty() ? QString() : m_path; }
    // Rows lost and not yet returned by Discard.
    int LostRows() const { return m_lost; }

    // The log-pane text of `count` rows lost.
    static QString LostRowsText(int count);

private:
    void Keep(const QString& rows);

    int m_maxRows;
    QString m_path;
    QStringList m_rows;
    int m_lost = 0;
};
