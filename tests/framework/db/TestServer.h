#pragma once
// The private MariaDB server of the test run (scripts/services/mariadb.start) as the database
// tests see it. Each test program makes a database of its own on that server, so that test
// processes that run side by side never meet, and drops it when it ends.
//
// The server folder is <build>/mariadb, or MIRVANE_TEST_MARIADB_DIR from the environment.
// Without the server binaries the tests skip; with them but without a running server they
// fail with a message naming the start script.

#include "framework/db/MySQLDatabase.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

struct TestServerLogin
{
    QString host;
    uint32_t port = 0;
    QString user;
    QString password;
    QString database;    // this program's own database
};

class TestServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    // Why the tests cannot run (empty when they can) and whether that means skip.
    static const QString& problem();
    static bool skipped();
    static const TestServerLogin& login();
    // The folder of this program's "mysql.log" (the application profile points into it).
    static QString logFolder();
};

// Cases that need the server: g_mainDatabase is open on the program's database for the case
// and closed afterwards; tables a case makes are dropped by the case's own names.
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A second connection with the same login.
    std::unique_ptr<CMySQLDatabase> openSecond() const;
    // The first column of the first row of a query on database (g_mainDatabase for null).
    QString scalar(const QString& query, CMySQLDatabase* database = nullptr) const;
};

// The text of "mysql.log" of this program; empty when there is none.
QString ReadMysqlLog();
