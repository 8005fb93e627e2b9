// Connection behaviour against the private server: lost connections and the reconnect rule,
// second connections beside a streamed result, transactions, Cancel.

#include "TestServer.h"

#include "framework/db/MySQLDatabase.h"
#include "framework/db/MySQLRecordset.h"

#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class ConnectionTest : public ServerTest
{
protected:
    QString connectionId() { return scalar(QStringLiteral("SELECT CONNECTION_ID()")); }

    // True once the server no longer lists the connection (it lets killed and closed ones go
    // in the background), asked over observer.
    bool gone(const QString& id, CMySQLDatabase* observer)
    {
        for (int i = 0; i < 250; ++i) {
            if (scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=%1").arg(id), observer)
                == QStringLiteral("0"))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Kills g_mainDatabase's connection from a second one.
    void killMain()
    {
        const QString id = connectionId();
        auto killer = openSecond();
        killer->ExecuteSQL(QStringLiteral("KILL %1").arg(id));
        ASSERT_TRUE(gone(id, killer.get())) << qPrintable(id);
    }
};

int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

TEST_F(ConnectionTest, KilledConnectionIsMadeAgainByTheNextOpen)
{
    const QString before = connectionId();
    killMain();
    g_lastReconnectTime = nowMs() - 60000;

    CMySQLRecordset rows;
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT CONNECTION_ID()")));
    EXPECT_NE(rows.GetFieldText(0), before);
    EXPECT_GE(g_lastReconnectTime.load(), nowMs() - 10000);
    rows.Close();
    // The new connection keeps the database and the character set.
    EXPECT_EQ(scalar(QStringLiteral("SELECT DATABASE()")), TestServerEnvironment::login().database);
    EXPECT_EQ(scalar(QStringLiteral("SELECT @@character_set_connection")), QStringLiteral("utf8mb4"));
}

TEST_F(ConnectionTest, LostWithinFiveSecondsIsRetriedWithoutReconnect)
{
    killMain();
    g_lastReconnectTime = nowMs() - 2000;
    const int64_t kept = g_lastReconnectTime.load();
    CMySQLRecordset rows;
    EXPECT_THROW(rows.Open(QStringLiteral("SELECT 1")), CMySQLDatabaseException);
    EXPECT_EQ(g_lastReconnectTime.load(), kept);
    // ExecuteSQL never reconnects; it fails as well.
    EXPECT_THROW(g_mainDatabase.ExecuteSQL(QStringLiteral("DO 1")), CMySQLDatabaseException);
    // Once the interval has passed, a recordset repairs the connection.
    g_lastReconnectTime = nowMs() - 6000;
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT 1")));
    EXPECT_EQ(rows.GetFieldText(0), QStringLiteral("1"));
}

TEST_F(ConnectionTest, InsertBesideStreamedResultGetsItsOwnId)
{
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE items (Id INT AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(20))"));
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE other (Id INT AUTO_INCREMENT PRIMARY KEY) AUTO_INCREMENT=500"));
    for (int i = 0; i < 3; ++i)
        g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO items (Name) VALUES ('row%1')").arg(i));
    // The main connection's LAST_INSERT_ID now belongs to another table.
    EXPECT_EQ(g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO other VALUES ()")), 500u);

    CMySQLRecordset stream;
    ASSERT_TRUE(stream.Open(QStringLiteral("SELECT Name FROM items ORDER BY Id"), false));
    EXPECT_EQ(stream.GetFieldText(0), QStringLiteral("row0"));

    const uint64_t id = g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO items (Name) VALUES ('beside')"));
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(g_mainDatabase.LastInsertId(), 4u);
    uint32_t fetched = 0;
    EXPECT_TRUE(CMySQLRecordset::GetLastInsertId(&g_mainDatabase, QStringLiteral("items"), fetched));
    EXPECT_EQ(fetched, 4u);
    // A stored query beside the stream goes over a second connection as well.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name FROM items WHERE Id=4")), QStringLiteral("beside"));

    // The stream goes on undisturbed (it was opened before the insert; InnoDB's consistent
    // read may or may not show the new row).
    QStringList rest;
    for (stream.MoveNext(); !stream.IsEOF(); stream.MoveNext())
        rest << stream.GetFieldText(0);
    ASSERT_GE(rest.size(), 2);
    EXPECT_EQ(rest[0], QStringLiteral("row1"));
    EXPECT_EQ(rest[1], QStringLiteral("row2"));
    stream.Close();

    // After the stream the main connection serves statements again.
    EXPECT_EQ(g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO items (Name) VALUES ('after')")), 5u);
    EXPECT_EQ(g_mainDatabase.ExecuteSQL(QStringLiteral("UPDATE items SET Name='x' WHERE Id=1")), 0u);
    EXPECT_FALSE(CMySQLRecordset::GetLastInsertId(&g_mainDatabase, QStringLiteral("items"), fetched));
}

TEST_F(ConnectionTest, TransactionsCommitAndRollBack)
{
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE ledger (N INT) ENGINE=InnoDB"));
    auto observer = openSecond();
    const QString count = QStringLiteral("SELECT COUNT(*) FROM ledger");

    g_mainDatabase.BeginTrans();
    g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO ledger VALUES (1)"));
    EXPECT_EQ(scalar(count), QStringLiteral("1"));
    EXPECT_EQ(scalar(count, observer.get()), QStringLiteral("0"));
    EXPECT_TRUE(g_mainDatabase.Rollback());
    EXPECT_EQ(scalar(count), QStringLiteral("0"));

    g_mainDatabase.BeginTrans();
    g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO ledger VALUES (2)"));
    EXPECT_TRUE(g_mainDatabase.CommitTrans());
    EXPECT_EQ(scalar(count, observer.get()), QStringLiteral("1"));
}

TEST_F(ConnectionTest, CancelEndsARunningQuery)
{
    bool threw = false;
    std::thread query([&threw] {
        try {
            CMySQLRecordset rows;
            rows.Open(QStringLiteral("SELECT SLEEP(20)"));
        } catch (const CMySQLDatabaseException&) {
            threw = true;
        }
    });
    // Wait until the query runs on the server, then cancel it from this thread.
    auto observer = openSecond();
    for (int i = 0; i < 250; ++i) {
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'"),
                   observer.get())
            != QStringLiteral("0"))
            break;
        QThread::msleep(20);
    }
    g_lastReconnectTime = QDateTime::currentMSecsSinceEpoch();   // no reconnect inside Open
    EXPECT_TRUE(g_mainDatabase.Cancel());
    query.join();
    EXPECT_TRUE(threw);
    // The next recordset after the interval works on a new connection.
    g_lastReconnectTime = QDateTime::currentMSecsSinceEpoch() - 60000;
    EXPECT_EQ(scalar(QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

TEST_F(ConnectionTest, FailedLoginThrowsAndStaysClosed)
{
    const TestServerLogin& login = TestServerEnvironment::login();
    CMySQLDatabase database;
    try {
        database.Open(login.host, login.user, login.password + QStringLiteral("wrong"), login.database, login.port);
        FAIL() << "no exception";
    } catch (const CMySQLDatabaseException& error) {
        EXPECT_EQ(error.ErrorNumber(), 1045u) << error.what();
    }
    EXPECT_FALSE(database.IsOpen());
    // Reopening an open connection closes the old one first.
    auto second = openSecond();
    const QString first = scalar(QStringLiteral("SELECT CONNECTION_ID()"), second.get());
    ASSERT_TRUE(second->Open(login.host, login.user, login.password, login.database, login.port));
    EXPECT_NE(scalar(QStringLiteral("SELECT CONNECTION_ID()"), second.get()), first);
    EXPECT_TRUE(gone(first, second.get()));
}

TEST_F(ConnectionTest, ThreadsShareTheConnectionAndEachGetsItsOwnIds)
{
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE shared (Id INT AUTO_INCREMENT PRIMARY KEY, Writer INT, Seq INT)"));
    constexpr int kThreads = 4;
    constexpr int kRows = 40;
    std::vector<std::vector<uint64_t>> ids(kThreads);
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kThreads; ++writer) {
        writers.emplace_back([writer, &ids] {
            for (int seq = 0; seq < kRows; ++seq)
                ids[writer].push_back(g_mainDatabase.ExecuteSQL(
                    QStringLiteral("INSERT INTO shared (Writer, Seq) VALUES (%1, %2)").arg(writer).arg(seq)));
        });
    }
    for (std::thread& thread : writers)
        thread.join();

    CMySQLRecordset rows;
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT Id, Writer, Seq FROM shared")));
    EXPECT_EQ(rows.GetRecordCount(), uint64_t(kThreads * kRows));
    for (; !rows.IsEOF(); rows.MoveNext()) {
        const int writer = rows.GetFieldLong(1);
        const int seq = rows.GetFieldLong(2);
        ASSERT_TRUE(writer >= 0 && writer < kThreads && seq >= 0 && seq < kRows);
        EXPECT_EQ(ids[writer][seq], uint64_t(rows.GetFieldLong(0))) << writer << "/" << seq;
    }
}
