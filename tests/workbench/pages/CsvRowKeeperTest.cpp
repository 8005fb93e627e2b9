// The kept rows of a CSV file: they go only into their own file, a write into another file or
// a discard drops them and counts them lost, and the bound drops the oldest.

#include "workbench/pages/CsvRowKeeper.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// A file that takes writes only while `open` is set; `content` is what reached it.
struct FakeFile {
    bool open = true;
    QString content;
    std::function<bool(const QString&)> writer()
    {
        return [this](const QString& text) {
            if (!open)
                return false;
            content += text;
            return true;
        };
    }
};

TEST(CsvRowKeeper, KeptRowsGoOnlyIntoTheirOwnFile)
{
    CsvRowKeeper keeper;
    FakeFile a, b;
    a.open = false;
    EXPECT_FALSE(keeper.Write(QStringLiteral("a.csv"), QStringLiteral("1\r\n"), a.writer()));
    EXPECT_FALSE(keeper.Write(QStringLiteral("a.csv"), QStringLiteral("2\r\n"), a.writer()));
    EXPECT_EQ(keeper.KeptRows(), 2);
    EXPECT_EQ(keeper.KeptPath(), QStringLiteral("a.csv"));

    // Another file gets only its own row; a's rows are lost.
    EXPECT_TRUE(keeper.Write(QStringLiteral("b.csv"), QStringLiteral("x\r\n"), b.writer()));
    EXPECT_EQ(b.content, QStringLiteral("x\r\n"));
    EXPECT_EQ(keeper.KeptRows(), 0);
    EXPECT_EQ(keeper.LostRows(), 2);
    EXPECT_EQ(keeper.Discard(), 2);
    EXPECT_EQ(keeper.Discard(), 0);   // reported once
}

TEST(CsvRowKeeper, AFileBackAgainGetsItsKeptRowsFirst)
{
    CsvRowKeeper keeper;
    FakeFile a;
    a.open = false;
    keeper.Write(QStringLiteral("a.csv"), QStringLiteral("1\r\n"), a.writer());
    keeper.Write(QStringLiteral("a.csv"), QStringLiteral("2\r\n3\r\n"), a.writer());
    a.open = true;
    EXPECT_TRUE(keeper.Write(QStringLiteral("a.csv"), QStringLiteral("4\r\n"), a.writer()));
    EXPECT_EQ(a.content, QStringLiteral("1\r\n2\r\n3\r\n4\r\n"));
    EXPECT_EQ(keeper.KeptRows(), 0);
    EXPECT_EQ(keeper.Discard(), 0);
}

TEST(CsvRowKeeper, DiscardDropsTheKeptRows)
{
    CsvRowKeeper keeper;
    FakeFile a;
    a.open = false;
    keeper.Write(QStringLiteral("a.csv"), QStringLiteral("1\r\n2\r\n"), a.writer());
    EXPECT_EQ(keeper.Discard(), 2);
    a.open = true;
    keeper.Write(QStringLiteral("a.csv"), QStringLiteral("3\r\n"), a.writer());
    EXPECT_EQ(a.content, QStringLiteral("3\r\n"));
}

TEST(CsvRowKeeper, TheBoundDropsTheOldestRows)
{
    CsvRowKeeper keeper(3);
    FakeFile a;
    a.open = false;
    for (int i = 1; i <= 5; ++i)
        keeper.Write(QStringLiteral("a.csv"), QString::number(i) + QStringLiteral("\r\n"), a.writer());
    EXPECT_EQ(keeper.KeptRows(), 3);
    EXPECT_EQ(keeper.LostRows(), 2);
    a.open = true;
    keeper.Write(QStringLiteral("a.csv"), QStringLiteral("6\r\n"), a.writer());
    EXPECT_EQ(a.content, QStringLiteral("3\r\n4\r\n5\r\n6\r\n"));
    EXPECT_EQ(keeper.Discard(), 2);
}

TEST(CsvRowKeeper, TheLostRowsTextCarriesTheCount)
{
    EXPECT_TRUE(CsvRowKeeper::LostRowsText(17).contains(QStringLiteral("17")));
    EXPECT_FALSE(CsvRowKeeper::LostRowsText(17).contains(QStringLiteral("%d")));
}

}  // namespace
