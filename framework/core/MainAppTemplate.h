#pragma once
// CMainAppTemplate, the framework's application class. main() owns one object of a class
// derived from it beside the QApplication; InitInstance decides the data folder, points the
// INI profile at it and fills the settings block; ExitInstance writes the block back.
//
// The start-up steps of the original platform that have no meaning under Qt (socket start-up,
// window-class and common-control registration, rich edit and OLE) do nothing here. The
// single-instance marker is the workbench's (a lock file and local socket named after
// g_strInstanceClassName); the clipboard formats are the MIME names of AppServices.h.
//
// Threads: construct, start, restart and destroy on the user-interface thread. The static
// profile readers may be called from any thread (they read the application's profile).

#include "framework/core/AppServices.h"
#include "framework/core/RecordStream.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct APP_SETTINGS;

// The list of changes of the program's versions. Nothing in the program fills it; it streams
// itself in the record stream as tag '#' version 0 (no other version is read), a 4-byte count
// of versions, per version its text (4-byte length), its number (4 bytes), a 4-byte item count
// and per item its kind byte and text (4-byte length).
class CAppChanges : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    struct Item {
        uint8_t kind = 0;
        QString text;
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Version {
        QString text;
        uint32_t number = 0;
        QList<Item> items;
        friend bool operator==(const Version&, const Version&) = default;
    };

    bool Write(ByteStream& file) const override;
    // On false the list is untouched.
    bool Read(ByteStream& file) override;

    QList<Version> m_versions;
};

// The update checker's state. Nothing in the program starts a check, so it never opens its
// database connection or starts its thread; it only keeps its texts and switches.
class CCheckForUpdate {
public:
    QString m_strServer;
    QString m_strDataBase;
    QString m_strCurrentVersion;
    QString m_strNewVersion;
    bool m_bAutoUpdate = false;
    bool m_bCheckRunning = false;
};

class CMainAppTemplate {
public:
    CMainAppTemplate();
    virtual ~CMainAppTemplate();
    CMainAppTemplate(const CMainAppTemplate&) = delete;
    CMainAppTemplate& operator=(const CMainAppTemplate&) = delete;

    // The application object of the process (the one most recently constructed), or null.
    static CMainAppTemplate* Instance();

    // Start-up: refuses a network path (message, false); sets g_strDataFolder (creating the
    // user folder of an installed program; a folder that cannot be created is reported once);
    // points the profile at "<data folder>/Mirvane.ini"; sets g_strInstanceClassName from
    // "System"/"AppWindowName"; then SetDefaultSettings and LoadSettings. True when the
    // program may go on. The profile writes behind from here on (IniProfile::setWriteBehind).
    virtual bool InitInstance();
    // Writes the settings block back (SaveSettings) and waits until the profile is on the
    // disk (its writer ends); returns the exit code 0.
    virtual int ExitInstance();

    // The application's settings block; null in the base (no block).
    virtual APP_SETTINGS* GetSettings();
    // Fills the block from the profile (after the defaults); nothing without a block.
    virtual void LoadSettings();
    // Writes the block to the profile; nothing without a block.
    virtual void SaveSettings();
    // Fills the block with its defaults; 0 without a block, else 1.
    virtual int SetDefaultSettings();

    // Starts "<program folder>/<g_strExeFileName>" as a new process, then ends this one with
    // exit code 0. When the start fails, the failure is reported (ShowAppMessage) and the
    // program keeps running: the call returns false. Callers write what must persist first;
    // the profile is flushed before the start.
    bool RestartApplication();
    // RestartApplication, handing the new start a text (what it should choose again) in its
    // environment, which no file keeps; an empty text hands nothing over, nor does a restart
    // that failed.
    bool RestartHandingOver(const QByteArray& text);
    // The text that the restart which started this program handed over; none when nothing was.
    // Meant for this start only: neither a later restart nor a program started from here
    // finds it.
    static std::optional<QByteArray> TakeHandOver();

    // Sets the questions start-up asks the system (tests give their own); call before
    // InitInstance.
    void SetStartupEnvironment(const StartupEnvironment& environment) { m_environment = environment; }

    // ---- Profile readers on the application's profile ----
    // The text read as a number with either decimal separator; the default when empty or missing.
    static double GetProfileDouble(const QString& section, const QString& key, double defaultValue);
    // A stored text that is not empty and holds no digit is a binary value: its first byte is
    // the result (the default when it decodes to no byte). Otherwise the integer of the text.
    static int ReadProfileFlag(const QString& section, const QString& key, int defaultValue);
    // As ReadProfileFlag with the first 4 bytes (little-endian); the default when the binary
    // value is shorter.
    static int ReadProfileNumber(const QString& section, const QString& key, int defaultValue);
    // As above with the first 8 bytes as a double (the default when shorter); otherwise the
    // text read as a number, the default when it is empty or missing.
    static double ReadProfileReal(const QString& section, const QString& key, double defaultValue);
    // The default when empty or missing; true for "TRUE" in any case and for "1"; else false.
    static bool ReadProfileTrue(const QString& section, const QString& key, bool defaultValue);

    CCheckForUpdate m_checkForUpdate;
    std::unique_ptr<CAppChanges> m_pChanges;

protected:
    // The two halves of a restart, replaceable by a derived class: start the program
    // (QProcess::startDetached, no arguments) and end this process at once.
    virtual bool StartProcess(const QString& program);
    virtual void EndProcess();

private:
    StartupEnvironment m_environment;
};
