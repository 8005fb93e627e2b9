#pragma once
// APP_SETTINGS, the framework application's block of general settings (database choice and
// server, measuring-instrument set-up, unit texts, print layout, system switches), with its
// defaults, its load from the INI profile and its write-back.
//
// Fields are named after their profile keys. Integer, "number" and flag keys are ints (flags
// hold 0 or 1), true-text keys bools, real keys doubles, texts QStrings. The application
// supplies the block through CMainAppTemplate::GetSettings; the base class fills it at start-up
// (defaults, then the profile) and writes it back only from CMainAppTemplate::SaveSettings.
// Nothing in the program reads it besides "Paths" (which goes into the application globals).
//
// Threads: user-interface thread only (start-up and exit).

#include "platform/WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

struct APP_SETTINGS {
    // Unit texts keep at most this many characters (their slots held 29 and a terminator);
    // longer profile texts are cut on a character boundary.
    static constexpr int kUnitTextLength = 29;
    static constexpr int kFilterSize = 24;      // the stored Filter record
    static constexpr int kFilterLoaded = 20;    // the part of it that loading restores
    // Upper bound of "nPositions" when loading the position names and frequencies; a larger
    // value in a hand-edited profile would otherwise allocate without bound.
    static constexpr int kMaxPositions = 1024;

    // "SQL"
    int DoNotUseSQL = 1;
    int SaveOnlyShared = 1;
    QString DataBase;
    QString IP;
    // The one step of the "IP" rule that asks the name service (the default server's name on
    // a second site's network) waits as long as that service takes to answer, which on a plant
    // network or a dead VPN is never. The load leaves it to the first use of the server
    // (AppDatabaseServer): until then IP holds the rule's result without it, and the text
    // read is kept here.
    bool IPResolvePending = false;
    QString IPRead;

    // "Measure"
    int OldVer = 1;
    double GateTime = 1.0;
    int Interface = 6;
    int InterfaceAddress = 7;
    int Counter = 0;
    int CounterAddress = 3;
    int nFreqFilter = 0;
    QString CounterAddressString;
    int Devider = 1;
    int nPositions = 8;
    int Switcher = 6;
    int SwitcherMod = 0;
    int SwitcherAddress = 888;
    int TermoCamera = 4;
    int TermoCameraAddress = 0;
    int Multimeter = 0;
    int MultimeterAddress = 1;
    QString TermoCameraIP;
    int Termo = 2;
    int TermoAddress = 4;
    int TermoChannel1 = 101;
    int TermoChannel2 = -1;
    int TermoChannel3 = -1;
    int Volt = 4;
    int VoltAddress = 4;
    QString VoltAddressString;
    int VoltCOM = 1;
    int ImpA = 50;
    int ImpB = 50;
    int LineColor = 0;
    int ShowPTPeak = 1;
    int DualChannel = 0;
    int DoNotChangeTemp = 0;
    int TermoCOMPort = 1;
    int VoltageMultiChannel = 0;
    bool UseRemoteControl = false;
    QString RemoteIP;
    int AdditionalUSB = 0;
    int USBIndex = -1;
    int GPIBIndex = -1;
    int LPTtoUSB = 0;
    double VoltageMultiplier = 1.0;
    double dVoltageCorrection = 0.0;
    QString TimeDim;
    QString TempDim;
    QString FreqDim;
    QString CurrentDim;
    QString VoltDim;             // default only, never loaded
    QString Executor;
    QString NameFormat;
    QString GenDBPath;
    bool bAddToBaseEnabled = false;
    QStringList Names;           // "Name%d", one per position
    QList<double> Freqs;         // "Freq%d", one per position
    std::array<BYTE, kFilterSize> Filter {};
    int DAC = 0;
    int DACChannel = 305;
    int nParallelSwitcher = 4;
    int nParallelSwitcherAddress = 0;
    int nParallelSwitcher2 = 4;
    int nParallelSwitcherAddress2 = 0;
    int GetTypesFromDB = 1;
    int nPTP = 0;
    int nVoltageChannel = 0;
    int nDACAddress = 0;
    int nUSupplySwitcher = 0;
    int nUSupplySwitcherAddress = 0;
    int nUSupplySwitcherIndex = -1;
    int nUSupplyMultiChannel = 1;
    int nPowerSwitcher = -1;
    int nPowerSwitcherAddress = 0;
    int nCurrentChannel = 1;
    int nPTPChannel = 1;
    int nDeviceId = 0;
    double UOutMul = 1.0;
    int nColumns = 5;
    int nRows = 3;
    double MaxUSupply = -1.0;
    int TestVoltageMeter = 4;
    QString TestVoltageAddress;

    // "Printing", "Main", "Print"
    int Orientation = 1;
    int LeftMargin = 10;
    int RightMargin = 10;
    int TopMargin = 10;
    int BottomMargin = 10;
    int nPrintRows = 4;
    int nPrintColumns = 3;
    int nPrintAlignment = 0;
    int nRowNamingType = 2;
    int nPerPage = 6;

    // "Update" of the second settings file
    int AutoUpdate = 1;
    int CheckForUpdate = 1;

    // "System"
    int UseScanner = 0;
    int UseDatamatrixScanner = 1;
    int AllowMultipleInstances = 1;

    // Set by the defaults only: four font descriptions (Arial, weight 400, character set 204),
    // colour words (white) and flag words.
    std::array<LOGFONTA, 4> Fonts {};
    std::array<COLORREF, 4> Colors {};
    std::array<DWORD, 4> FlagWords {};
};

// The four server names or addresses of the "IP" rule: configuration values of the site. The
// application may replace them at start-up, before the settings load.
struct APP_SQL_SERVERS {
    QString defaultServer = QStringLiteral("gendb-server");          // also the default of "IP"
    QString secondSiteServer = QStringLiteral("gendb-server-2");     // for the default name on 172.x / 192.x
    QString oldServerAddress = QStringLiteral("10.0.0.10");          // replaced by ...
    QString newServerAddress = QStringLiteral("10.0.0.11");          // ... this one
};
APP_SQL_SERVERS& AppSqlServers();

// Resolves a host name to a dotted IPv4 address; empty when it does not resolve.
using HostResolver = std::function<QString(const QString& hostName)>;
// The system resolver (getaddrinfo, IPv4). It blocks while the name service answers.
QString ResolveHostIPv4(const QString& hostName);
// The resolver the program's settings use: ResolveHostIPv4 unless replaced (tests give one that
// never answers). Set it before the start-up.
HostResolver& AppHostResolver();

// Every field to its default.
void SetDefaultAppSettings(APP_SETTINGS& settings);
// Reads the keys from the application's profile (and "Update" from GetGlobalSettingsPath),
// in the order of their sections; the "Paths" keys go into the application globals. Nothing
// here waits for the name service: the "IP" rule's name step is left to AppDatabaseServer.
// Keys that are missing keep the value the block holds for number, flag and real keys, and
// take their default otherwise.
void LoadAppSettings(APP_SETTINGS& settings);
// The database server of the block by the whole "IP" rule: the first call after a load asks
// the name service where the rule needs it (through resolver, else AppHostResolver()) and
// stores the result in IP; later calls return IP. Call it where a connection to the server is
// opened, never on the way to the first window: it blocks while the name service answers.
QString AppDatabaseServer(APP_SETTINGS& settings, const HostResolver& resolver = HostResolver());
// Writes the keys back (reals as "%.5f" with a decimal point, true-texts as "TRUE"/"FALSE",
// the Filter record as 24 binary bytes); nine keys are never written ("GPIBIndex",
// "GetTypesFromDB", "UseDatamatrixScanner", "VoltAddressString", "nDeviceId",
// "nPrintAlignment", "nPrintColumns", "nPrintRows", "nUSupplySwitcherIndex").
void SaveAppSettings(const APP_SETTINGS& settings);
