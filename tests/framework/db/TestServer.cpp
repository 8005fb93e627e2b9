/*
 * Gives the test program a database of its own on the private MariaDB server and opens it,
 * emptied, for each case that needs it. The global environment registered at the end of the file
 * runs first: it fixes the time zone, makes the log folder, looks for the server, reads its login
 * and creates the database. What it finds stays in the variables of this file, and
 * ServerTest::SetUp reads them to skip, fail or connect. After the last case the environment drops
 * the database and removes the log folder.
 */
#include "TestServer.h"

#include "framework/core/Profile.h"
#include "framework/db/MySQLRecordset.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdlib>

namespace {

QString g_problem;
// Separates missing server binaries, which skip the cases, from a server that cannot be used,
// which fails them. g_problem is set in both situations.
bool g_skipped = false;
// Set only once CREATE DATABASE has worked, so TearDown does not try to drop a database that was
// never made.
bool g_ready = false;
TestServerLogin g_login;
std::unique_ptr<QTemporaryDir> g_logFolder;

bool serverBinariesPresent()
{
    // Servers are often installed in sbin folders that an ordinary user's PATH leaves out, so
    // these are searched when the PATH gives nothing.
    const QStringList paths = {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")};
    const bool server = !QStandardPaths::findExecutable(QStringLiteral("mariadbd")).isEmpty()
        || !QStandardPaths::findExecutable(QStringLiteral("mariadbd"), paths).isEmpty();
    const bool installer = !QStandardPaths::findExecutable(QStringLiteral("mariadb-install-db")).isEmpty();
    return server && installer;
}

// server.env: KEY=VALUE lines written by mariadb.start.
bool readServerFile(const QString& path, TestServerLogin& login)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Only the first equals sign splits the line, so a value may contain more of them: KEY=a=b
        // gives a=b.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (key == QLatin1String("MIRVANE_DB_HOST"))
            login.host = value;
        else if (key == QLatin1String("MIRVANE_DB_PORT"))
            login.port = value.toUInt();
        else if (key == QLatin1String("MIRVANE_DB_USER"))
            login.user = value;
        else if (key == QLatin1String("MIRVANE_DB_PASSWORD"))
            login.password = value;
    }
    // A port of 0 stands for a missing line as well as for text that toUInt cannot read. The
    // password may be empty.
    return !login.host.isEmpty() && login.port != 0 && !login.user.isEmpty();
}

} // namespace

void TestServerEnvironment::SetUp()
{
    // Tests of local-time conversion pin the zone; the whole program runs in UTC.
    setenv("TZ", "UTC", 1);
    tzset();

    // Made before any of the early returns, because the cases that run without a server read the
    // log too.
    g_logFolder = std::make_unique<QTemporaryDir>();
    SetAppProfilePath(g_logFolder->filePath(QStringLiteral("Mirvane.ini")));

    if (!serverBinariesPresent()) {
        g_skipped = true;
        g_problem = QStringLiteral("MariaDB server binaries are not installed (scripts/setup installs "
                                   "mariadb-server); the database tests are skipped");
        return;
    }
    // The environment variable wins over the folder compiled in.
    QString folder = qEnvironmentVariable("MIRVANE_TEST_MARIADB_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(MIRVANE_TEST_MARIADB_DIR);
    if (folder.isEmpty() || !readServerFile(folder + QStringLiteral("/server.env"), g_login)) {
        // The single arg call fills both places marked %1.
        g_problem = QStringLiteral("no private MariaDB server in '%1': start it with "
                                   "MIRVANE_MARIADB_DIR='%1' scripts/services/mariadb.start "
                                   "(scripts/test does this itself)")
                        .arg(folder);
        return;
    }
    // The process id separates programs running side by side; the random number also avoids a
    // database left behind by an earlier process with the same id.
    g_login.database = QStringLiteral("mirvane_t%1_%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QRandomGenerator::global()->generate());
    try {
        CMySQLDatabase admin;
        // Connects without a database name, since the database is only created by the next
        // statement.
        admin.Open(g_login.host, g_login.user, g_login.password, QString(), g_login.port);
        admin.ExecuteSQL(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(g_login.database));
    } catch (const CMySQLDatabaseException& error) {
        g_problem = QStringLiteral("cannot make the test database on %1:%2: %3")
                        .arg(g_login.host)
                        .arg(g_login.port)
                        .arg(error.ErrorText());
        return;
    }
    g_ready = true;
}

void TestServerEnvironment::TearDown()
{
    // Closes the shared connection first; the drop below uses a connection of its own.
    g_mainDatabase.Close();
    if (g_ready) {
        try {
            CMySQLDatabase admin;
            admin.Open(g_login.host, g_login.user, g_login.password, QString(), g_login.port);
            admin.ExecuteSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(g_login.database));
        } catch (const CMySQLDatabaseException& error) {
            ADD_FAILURE() << "cannot drop the test database: " << error.what();
        }
    }
    g_ready = false;
    // Deletes the folder with its log, after the last statement that could write there.
    g_logFolder.reset();
}

const QString& TestServerEnvironment::problem()
{
    return g_problem;
}

bool TestServerEnvironment::skipped()
{
    return g_skipped;
}

const TestServerLogin& TestServerEnvironment::login()
{
    return g_login;
}

QString TestServerEnvironment::logFolder()
{
    // Empty before SetUp and after TearDown, when there is no folder.
    return g_logFolder ? g_logFolder->path() : QString();
}

void ServerTest::SetUp()
{
    // Has to come before the check of the problem text, which is also set when skipping and would
    // turn the skip into a failure. Both ways out keep the body of the case from running.
    if (TestServerEnvironment::skipped())
        GTEST_SKIP() << qPrintable(TestServerEnvironment::problem());
    ASSERT_TRUE(TestServerEnvironment::problem().isEmpty()) << qPrintable(TestServerEnvironment::problem());
    const TestServerLogin& login = TestServerEnvironment::login();
    ASSERT_TRUE(g_mainDatabase.Open(login.host, login.user, login.password, login.database, login.port));
    // Every case starts from an empty database.
    g_mainDatabase.ExecuteSQL(QStringLiteral("DROP DATABASE `%1`").arg(login.database));
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(login.database));
    // Dropping the current database leaves the connection with none selected, so the new one must
    // be chosen again.
    g_mainDatabase.ExecuteSQL(QStringLiteral("USE `%1`").arg(login.database));
}

void ServerTest::TearDown()
{
    // Runs after skipped cases too, and after cases that closed the database themselves. The
    // DbClosed cases rely on finding it closed.
    g_mainDatabase.Close();
}

std::unique_ptr<CMySQLDatabase> ServerTest::openSecond() const
{
    const TestServerLogin& login = TestServerEnvironment::login();
    auto second = std::make_unique<CMySQLDatabase>();
    second->Open(login.host, login.user, login.password, login.database, login.port);
    return second;
}

QString ServerTest::scalar(const QString& query, CMySQLDatabase* database) const
{
    CMySQLRecordset rows(database);
    // The marker for no row differs from the empty text that GetFieldText gives for a NULL.
    if (!rows.Open(query, true) || rows.IsEOF())
        return QStringLiteral("<no row>");
    return rows.GetFieldText(0);
}

QString ReadMysqlLog()
{
    QFile file(TestServerEnvironment::logFolder() + QStringLiteral("/mysql.log"));
    // Without a log file the text is empty, so a count taken before the first entry is 0.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

namespace {

// The variable exists so that the registration runs during static initialization, before the tests
// start. GoogleTest owns the object and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TestServerEnvironment);

} // namespace
