/*
 * Checks how the application's settings get their defaults, are read from two INI files, and are
 * saved again. A fixture points the global profile and data folder at a temporary directory, and
 * each load goes through a helper that reports any host lookup as a failure. The tests then cover
 * the defaults, the conversion of odd or broken text, the later choice of the database server, a
 * save and reload, and an extreme count. Paths such as the last save folder live in globals and
 * not in the settings struct, so the fixture clears them after each test.
 */
#include "framework/core/AppServices.h"
#include "framework/core/AppSettings.h"
#include "framework/core/Profile.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mirvane_test::writeFile;

// Gives the text form in which the profile stores raw memory, so a number can be written the way a
// binary entry holds it.
QString binaryOf(const void* data, int size)
{
    return IniProfile::EncodeBinary(QByteArray(static_cast<const char*>(data), size));
}

// The application's profile and second settings file in a temporary data folder.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Has to be set before a test asks for the path of the second settings file, which lies in
        // this folder.
        g_strDataFolder = m_dir.path();
        m_path = m_dir.filePath(QStringLiteral("Mirvane.ini"));
        SetAppProfilePath(m_path);
    }
    // The globals outlive the fixture object. Left as they are, they would carry paths from a
    // deleted temporary folder into the next test.
    void TearDown() override
    {
        SetAppProfilePath(QString());
        g_strDataFolder.clear();
        g_strLastSavePath.clear();
        g_strLastOpenPath.clear();
        g_strSaveMeasPath.clear();
    }

    // Defaults, then the profile; a load never asks the name service.
    APP_SETTINGS load()
    {
        APP_SETTINGS settings;
        SetDefaultAppSettings(settings);
        // Installed only for the time of the load and then replaced by an empty resolver. A load
        // that needs the name service is thus caught here, and the failure names the host.
        AppHostResolver() = [](const QString& host) {
            ADD_FAILURE() << "the load waited for the name service for " << qPrintable(host);
            return QString();
        };
        LoadAppSettings(settings);
        AppHostResolver() = HostResolver();
        return settings;
    }

    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST_F(SettingsFile, EmptyProfileGivesTheDefaults)
{
    const APP_SETTINGS s = load();
    EXPECT_EQ(s.DoNotUseSQL, 1);
    EXPECT_EQ(s.DataBase, QStringLiteral("gendbnew"));
    EXPECT_EQ(s.IP, AppSqlServers().defaultServer);
    EXPECT_EQ(s.Interface, 6);
    EXPECT_EQ(s.SwitcherAddress, 888);
    EXPECT_EQ(s.TermoChannel2, -1);
    EXPECT_DOUBLE_EQ(s.GateTime, 1.0);
    EXPECT_DOUBLE_EQ(s.MaxUSupply, -1.0);
    EXPECT_EQ(s.USBIndex, -1);
    EXPECT_EQ(s.GPIBIndex, -1);
    // The power switcher has no fixed default: it follows another setting when its own key is
    // missing. ConversionRules shows the other outcome, with "Switcher" at 5.
    EXPECT_EQ(s.nPowerSwitcher, 1);   // missing, and "Switcher" is 6
    EXPECT_EQ(s.TimeDim, QStringLiteral("t,c"));
    EXPECT_EQ(s.TempDim, QStringLiteral("T,C"));
    EXPECT_EQ(s.FreqDim, QStringLiteral("dF/F,ppb"));
    EXPECT_EQ(s.CurrentDim, QStringLiteral("I,mA"));
    EXPECT_EQ(s.VoltDim, QStringLiteral("U,B"));
    EXPECT_EQ(s.NameFormat, QStringLiteral("%genname"));
    EXPECT_EQ(s.TestVoltageAddress, QStringLiteral("1"));
    // This default depends on the computer, so it is compared with the system's answer and not
    // with a fixed text.
    EXPECT_EQ(s.TermoCameraIP, QSysInfo::machineHostName());
    EXPECT_EQ(s.Names.size(), 8);
    EXPECT_EQ(s.Freqs.size(), 8);
    EXPECT_EQ(s.nPerPage, 6);
    EXPECT_EQ(s.AutoUpdate, 1);
    EXPECT_EQ(s.AllowMultipleInstances, 1);
    EXPECT_FALSE(s.UseRemoteControl);
    EXPECT_EQ(s.Fonts[0].lfWeight, 400);
    EXPECT_EQ(s.Fonts[3].lfCharSet, 204);
    EXPECT_STREQ(s.Fonts[2].lfFaceName, "Arial");
    EXPECT_EQ(s.Colors[1], RGB(255, 255, 255));
    for (const BYTE b : s.Filter)
        EXPECT_EQ(b, 0);
}

TEST_F(SettingsFile, ConversionRules)
{
    // Stored in binary form under "Interface", while "Switcher" below is plain digits. Both forms
    // must give a number.
    const int32_t nine = 9;
    const QString profile = QStringLiteral("[Paths]\r\n"
                                           "LastSavePath=/save/\r\n"
                                           "SaveMeasPath=/meas\r\n"
                                           "[Measure]\r\n"
                                           "Interface=%1\r\n"
                                           "Counter=AB\r\n"                 // one byte: too short for a number
                                           "Switcher=5\r\n"
                                           "OldVer=0\r\n"
                                           "ShowPTPeak=7\r\n"
                                           "DualChannel=TRUE\r\n"           // letters: a binary flag byte
                                           "GateTime=2,5\r\n"
                                           "VoltageMultiplier=1.5\r\n"
                                           "MaxUSupply=\r\n"
                                           "VoltageMultiChannel=3\r\n"
                                           "UseRemoteControl=true\r\n"
                                           "bAddToBaseEnabled=yes\r\n"
                                           "USBIndex=3\r\n"
                                           "nPositions=2\r\n"
                                           "Name0=Первый\r\n"
                                           "Freq0=10.5\r\n"
                                           "Name2=beyond nPositions\r\n"
                                           "TimeDim=%2\r\n"
                                           "CurrentDim=\"I, мкА\"\r\n"
                                           "Filter=CB\r\n"
                                           "[Print]\r\n"
                                           "nPerPage=0\r\n"
                                           "[System]\r\n"
                                           "UseScanner=5\r\n")
                                .arg(binaryOf(&nine, 4), QString(40, QChar(u'ё')));
    writeFile(m_path, profile.toUtf8());
    // The update settings are in the second file, which also has plain line feeds where the
    // profile above has CR LF.
    writeFile(GetGlobalSettingsPath(), "[Update]\nAutoUpdate=0\nCheckForUpdate=2\n");
    const APP_SETTINGS s = load();
    EXPECT_EQ(g_strLastSavePath, QStringLiteral("/save/"));
    EXPECT_EQ(g_strSaveMeasPath, QStringLiteral("/meas"));
    EXPECT_EQ(s.Interface, 9);
    // The two letters AB encode a single byte, which cannot fill an integer, so the entry does not
    // count.
    EXPECT_EQ(s.Counter, 0);
    EXPECT_EQ(s.Switcher, 5);
    EXPECT_EQ(s.nPowerSwitcher, 0);   // missing, and "Switcher" is not 6
    EXPECT_EQ(s.OldVer, 0);
    // Flags are reduced to 0 or 1, so the stored 7 becomes 1. VoltageMultiChannel, UseScanner and
    // CheckForUpdate below follow the same rule.
    EXPECT_EQ(s.ShowPTPeak, 1);
    EXPECT_EQ(s.DualChannel, 1);
    // A decimal comma is read like a decimal point, so "2,5" gives 2.5.
    EXPECT_DOUBLE_EQ(s.GateTime, 2.5);
    EXPECT_DOUBLE_EQ(s.VoltageMultiplier, 1.5);
    // The key is there but has no value. The setting keeps its default of -1 and does not become
    // 0.
    EXPECT_DOUBLE_EQ(s.MaxUSupply, -1.0);
    EXPECT_EQ(s.VoltageMultiChannel, 1);
    // The word is accepted in small letters, though saving writes it in capitals. The "yes" of the
    // next setting does not count as true.
    EXPECT_TRUE(s.UseRemoteControl);
    EXPECT_FALSE(s.bAddToBaseEnabled);
    // Neither this key nor the next one is in the profile. Both take over the 3 given for
    // "USBIndex".
    EXPECT_EQ(s.GPIBIndex, 3);
    EXPECT_EQ(s.nUSupplySwitcherIndex, 3);
    // The count of 2 decides the size of the list. Name1 is missing and leaves an empty entry,
    // while Name2 lies outside the count and is ignored.
    EXPECT_EQ(s.Names, QStringList({QStringLiteral("Первый"), QString()}));
    ASSERT_EQ(s.Freqs.size(), 2);
    EXPECT_DOUBLE_EQ(s.Freqs[0], 10.5);
    // Of the 40 letters 29 are kept. The limit counts characters here, although each of them takes
    // two bytes in the UTF-8 file.
    EXPECT_EQ(s.TimeDim, QString(29, QChar(u'ё')));
    // The quotes are removed, while the comma and the space inside them stay.
    EXPECT_EQ(s.CurrentDim, QStringLiteral("I, мкА"));
    // Each byte is two letters counted from A, the low half first: C is 2 and B is 1, which gives
    // 0x12. The bytes after a short entry are zero.
    EXPECT_EQ(s.Filter[0], 0x12);
    for (int i = 1; i < APP_SETTINGS::kFilterSize; ++i)
        EXPECT_EQ(s.Filter[size_t(i)], 0) << i;
    // Zero entries per page is not accepted, so the default of 6 comes back.
    EXPECT_EQ(s.nPerPage, 6);
    EXPECT_EQ(s.UseScanner, 1);
    EXPECT_EQ(s.AutoUpdate, 0);
    EXPECT_EQ(s.CheckForUpdate, 1);
}

TEST_F(SettingsFile, ServerRuleWithAnInjectedResolver)
{
    const APP_SQL_SERVERS& servers = AppSqlServers();
    struct Case {
        QString stored;      // null: "IP" missing
        QString resolvesTo;  // the default server's address
        QString expected;
    };
    const Case cases[] = {
        {servers.defaultServer, QStringLiteral("172.16.0.5"), servers.secondSiteServer},
        {servers.defaultServer.toUpper(), QStringLiteral("192.168.1.1"), servers.secondSiteServer},
        {servers.defaultServer, QStringLiteral("10.1.1.1"), servers.defaultServer},
        {servers.defaultServer, QString(), servers.defaultServer},
        {QString(), QStringLiteral("172.16.0.5"), servers.secondSiteServer},
        {servers.oldServerAddress, QStringLiteral("172.16.0.5"), servers.newServerAddress},
        {QStringLiteral("my db  server"), QStringLiteral("172.16.0.5"), QStringLiteral("mydbserver")},
        {QStringLiteral(""), QStringLiteral("172.16.0.5"), servers.defaultServer},
    };
    for (const Case& c : cases) {
        IniProfile& profile = AppProfile();
        // Removed first, so a case with a missing key does not see the value stored by the case
        // before it.
        ASSERT_TRUE(profile.removeKey(QStringLiteral("SQL"), QStringLiteral("IP")));
        if (!c.stored.isNull()) {
            ASSERT_TRUE(profile.writeString(QStringLiteral("SQL"), QStringLiteral("IP"), c.stored));
        }
        QStringList asked;
        // The load leaves the server undecided, since its resolver may not be called. The decision
        // comes with the first AppDatabaseServer call.
        APP_SETTINGS s = load();
        const HostResolver resolver = [&](const QString& host) {
            asked.append(host);
            return c.resolvesTo;
        };
        EXPECT_EQ(AppDatabaseServer(s, resolver), c.expected) << qPrintable(c.stored);
        // The call also writes its result back into the settings, and that is how the second call
        // can do without a lookup.
        EXPECT_EQ(s.IP, c.expected) << qPrintable(c.stored);
        // Settled once: the name service is not asked again.
        EXPECT_EQ(AppDatabaseServer(s, resolver), c.expected) << qPrintable(c.stored);
        // The list collects the questions of both calls. It may also stay empty, as a server other
        // than the default needs no lookup.
        EXPECT_LE(asked.size(), 1);
        for (const QString& host : asked)
            EXPECT_EQ(host, servers.defaultServer);
    }
}

TEST_F(SettingsFile, SaveWritesWhatLoadReadsBack)
{
    APP_SETTINGS s;
    SetDefaultAppSettings(s);
    s.GateTime = 2.25;
    s.UseRemoteControl = true;
    s.IP = QStringLiteral("server-a");
    s.TimeDim = QStringLiteral("t,мин");
    s.Names = {QStringLiteral("a"), QStringLiteral("b")};
    s.Freqs = {1.5, 2.5};
    s.nPositions = 2;
    s.GPIBIndex = 42;          // never written back
    s.nPrintRows = 9;          // never written back
    // The values run from 1 to 24. None of them is zero, so a restored byte can be told from one
    // that was left cleared.
    for (int i = 0; i < APP_SETTINGS::kFilterSize; ++i)
        s.Filter[size_t(i)] = BYTE(i + 1);
    s.AutoUpdate = 0;
    g_strLastOpenPath = QStringLiteral("/open");
    SaveAppSettings(s);

    // A separate profile object on the same path reads what is on the disk and not what the
    // application's own object may still hold in memory.
    IniProfile file(m_path);
    // Floating-point settings are written with five decimals and a point.
    EXPECT_EQ(file.getString(QStringLiteral("Measure"), QStringLiteral("GateTime")), QStringLiteral("2.25000"));
    EXPECT_EQ(file.getString(QStringLiteral("Measure"), QStringLiteral("UseRemoteControl")), QStringLiteral("TRUE"));
    EXPECT_EQ(file.getString(QStringLiteral("Measure"), QStringLiteral("bAddToBaseEnabled")), QStringLiteral("FALSE"));
    // Two letters for each of the 24 bytes.
    EXPECT_EQ(file.getString(QStringLiteral("Measure"), QStringLiteral("Filter")).size(), 48);
    // These settings are read but not saved, so the file must not contain their keys at all. A
    // default value under such a key would be a failure too.
    for (const char* key : {"GPIBIndex", "GetTypesFromDB", "VoltAddressString", "nDeviceId", "nUSupplySwitcherIndex"})
        EXPECT_FALSE(file.contains(QStringLiteral("Measure"), QString::fromLatin1(key))) << key;
    for (const char* key : {"nPrintAlignment", "nPrintColumns", "nPrintRows"})
        EXPECT_FALSE(file.contains(QStringLiteral("Printing"), QString::fromLatin1(key))) << key;
    EXPECT_FALSE(file.contains(QStringLiteral("System"), QStringLiteral("UseDatamatrixScanner")));
    // The fallback of -1 separates a stored 0 from a key that was not written.
    EXPECT_EQ(GetPrivateProfileInt(QStringLiteral("Update"), QStringLiteral("AutoUpdate"), -1, GetGlobalSettingsPath()), 0);

    // Cleared so that the value checked below can only come from the file.
    g_strLastOpenPath.clear();
    const APP_SETTINGS r = load();
    EXPECT_DOUBLE_EQ(r.GateTime, 2.25);
    EXPECT_TRUE(r.UseRemoteControl);
    EXPECT_EQ(r.IP, QStringLiteral("server-a"));
    EXPECT_EQ(r.TimeDim, QStringLiteral("t,мин"));
    EXPECT_EQ(r.Names, s.Names);
    EXPECT_EQ(r.Freqs, s.Freqs);
    // The 42 set before saving is gone, since it was not written, and the default is back. The
    // same goes for the 9 print rows, which return as 4.
    EXPECT_EQ(r.GPIBIndex, -1);
    EXPECT_EQ(r.nPrintRows, 4);
    EXPECT_EQ(r.AutoUpdate, 0);
    EXPECT_EQ(g_strLastOpenPath, QStringLiteral("/open"));
    // 24 bytes written, 20 restored.
    for (int i = 0; i < APP_SETTINGS::kFilterSize; ++i)
        EXPECT_EQ(r.Filter[size_t(i)], i < APP_SETTINGS::kFilterLoaded ? BYTE(i + 1) : 0) << i;
}

TEST_F(SettingsFile, HugePositionCountIsBounded)
{
    writeFile(m_path, "[Measure]\nnPositions=2000000000\n");
    const APP_SETTINGS s = load();
    // The count keeps the number from the file, and only the list is cut to the maximum. Code that
    // walks the positions must therefore go by the size of the list and not by nPositions.
    EXPECT_EQ(s.nPositions, 2000000000);
    EXPECT_EQ(s.Names.size(), APP_SETTINGS::kMaxPositions);
}
