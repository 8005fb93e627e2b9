#pragma once
// Settings snapshots: a copy of one detector's settings and coefficients kept under a name in
// the "save" folder of the data folder ("<name>.mvs", with a read-only text report
// "<name>.txt" beside it), the restore parts in which a snapshot is shown, selected and
// restored, the text of each part (for the save page's rich edits and the report), and the
// rows of the restore list.
//
// Both files are replaced whole (ReplaceKeptFile): a save that fails or is killed leaves the
// old file. The report's last line names the snapshot it was made from by its checksum
// ("SnapshotCRC32   1A2B3C4D"), computed from the snapshot's bytes, so that a report left from
// the snapshot's earlier version (a save killed between the two files), one of an earlier
// version of the program (no such line) and one beside a damaged snapshot are known: the page
// writes such a report anew from the snapshot (RepairSnapshotReport). No report is removed.
//
// File format (all numbers little-endian):
//   "#MV1"  4 bytes, then the body, then the raw CRC-32 (CCrc32::CalcRaw) of the body bytes;
//   "#MV0"  4 bytes, then the body, no checksum (older files; still read).
// Body: version tag 'V' + version character (this program writes '1'); the serial and the
// firmware texts with 4-byte lengths (code page 1251); four times an int32 block size (262,
// 344, 1174, 400) followed by that block (base settings, settings, coefficients, radio), byte
// for byte as the session holds it; from body version 1 on, the kind byte (0 all settings and
// coefficients, 1 user settings only).
//
// Loading refuses, with a SnapshotError: a file that cannot be opened, one shorter than 8
// bytes or larger than any snapshot can be, an unknown tag, a checksum that differs, a body
// version above 1, a block size that differs, and a body that ends early. A failed load
// leaves the record's blocks as they were and its loaded mark clear.
//
// Snapshot names come from the user: a name is used only when it is one plain file name
// (no folder separators, not "." or "..", no control characters), so that no name reaches a
// file outside the "save" folder.
//
// Texts: the channel scales and gas names come from the live session (a copy of its state in
// the text context); everything else from the snapshot. The rows of the "PowerSettings" part
// follow the snapshot's own firmware (its layout and features), so that the values of an
// old-layout block are not shown under the current layout's names.
//
// Threads: user-interface thread for the parts that touch widgets (AppendRichTextRuns,
// MakeSnapshotTextContext); the rest are plain functions of their arguments, a text context
// included, so that the folder's reports can be mended on a worker.

#include "framework/core/DateTime.h"
#include "framework/core/TextUtils.h"
#include "link/DetectorState.h"
#include "platform/WinTypes.h"
#include "workbench/base/RestoreTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class ByteStream;
class CPageHost;
class CNFC_Device;
class QTextEdit;

// ---- The record --------------------------------------------------------------------------

struct DEVICE_SNAPSHOT {
    static constexpr int BodyVersion = 1;

    QString serial;     // the detector's serial number as decimal text
    QString firmware;   // the firmware version text, as the session makes it
    DEVICE_BASE_SETTINGS base;
    DEVICE_SETTINGS settings;
    DEVICE_COEFFICIENTS coefficients;
    RADIO_SETTINGS radio;
    CDateTime time;     // the file's last-write time after a load; the save time after FillFrom
    int32_t firmwareNumber = 0;
    uint8_t kind = 0;   // 0 all settings and coefficients, 1 user settings only
    uint8_t loaded = 0; // 1 once a file has been read successfully
    uint32_t checksum = 0; // the body's CRC-32 in the file last loaded (LoadSnapshotFile)

    // A new record: empty texts, base block zero but the vibration intensity 1, settings zero,
    // coefficients as DEVICE_COEFFICIENTS::Init leaves them, radio defaults, null time.
    DEVICE_SNAPSHOT();

    // Takes the session's serial, firmware text and four blocks, the kind and the current time.
    void FillFrom(const DetectorState& state, uint8_t snapshotKind);

    // Writes the body (version 1) to the stream; FileError when a write fails.
    void WriteBody(ByteStream& stream) const;
    // Reads a body from the stream's position. On success the record holds it, loaded is 1 and
    // firmwareNumber is derived from the firmware text; on failure the record keeps its former
    // content with loaded 0.
    bool Read(ByteStream& stream);

    // The firmware version number of a firmware text: the text as a number times 100, minus
    // 100 ("1.80" gives 80, "2.19" gives 119, a letter suffix is ignored). The product is
    // rounded when it lies within a millionth of a whole number, so that texts such as "2.01",
    // whose binary value falls just short, give 101 rather than 100; otherwise truncated
    // toward zero.
    static int32_t FirmwareNumberOf(const QString& firmwareText);
    // True when the firmware text begins with a number ("2.19", "2.19a"); false for an empty
    // or damaged text, whose number above is -100 and names no settings layout.
    static bool IsFirmwareTextReadable(const QString& firmwareText);
};

// ---- Files -------------------------------------------------------------------------------

enum class SnapshotError {
    None = 0,
    BadName,          // the name is not one plain file name
    CannotOpen,       // the file cannot be opened or read
    TooShort,         // shorter than the 8 bytes of tag and checksum
    TooLarge,         // larger than a snapshot can be
    UnknownTag,       // not a snapshot file
    ChecksumMismatch, // the body's checksum differs: the file is damaged
    NewerVersion,     // written by a newer program
    BadLayout,        // a block size differs from this program's blocks
    Truncated,        // the body ends early
    CannotWrite,      // the file could not be written
};

// A text for the error (string table, 13200 on); empty for None.
QString SnapshotErrorText(SnapshotError error);

// The largest snapshot file taken: the blocks, the tag, checksum and sizes, and room for texts.
constexpr qint64 kMaxSnapshotFileSize = 64 * 1024;

bool IsValidSnapshotName(const QString& name);
// Why a name cannot be a snapshot's name, in words for the user ("." or "..", a NUL, a tab,
// another control character, a folder separator); empty when it can. An empty name gets the
// general refusal (string 13201).
QString SnapshotNameRefusal(const QString& name);
// Whether the snapshot file of the name can be written, checked before anything is read from
// the detector: the "save" folder is made when missing (a plain file in its place is named as
// the cause), a new name is created as an empty file and removed again, so that a name the
// file system refuses (too long, say) shows here, and the folder must take the save's
// temporary file. An existing snapshot of that name is not touched. False with the system's
// reason in `error`.
bool ProbeSnapshotTarget(const QString& dataFolder, const QString& name, QString& error);
// "<data folder>/save/<name>.mvs" and ".txt"; empty for a name that is not valid.
QString SnapshotFilePath(const QString& dataFolder, const QString& name);
QString SnapshotReportPath(const QString& dataFolder, const QString& name);
// The names (file titles) of the "*.mvs" files in "<data folder>/save", sorted; names that
// begin with "." included (they are names the user chose). Tidies the folder first: removes
// the temporary files of the program's own names that killed saves left (KeptFile.h); every
// other file stays.
QStringList ListSnapshots(const QString& dataFolder);
// The suffixes of the files of a snapshot, for the clean-up of their temporary files.
extern const QStringList kSnapshotFileSuffixes;

// The bytes of a "#MV1" file of the record: tag, body, checksum.
QByteArray SnapshotFileBytes(const DEVICE_SNAPSHOT& snapshot);
// Writes the "#MV1" file through ReplaceKeptFile (mode 0600, the owner's alone: the radio
// block holds the keys): an old file of that name survives a failed write. CannotWrite with
// the system's reason in *reason (when given).
SnapshotError SaveSnapshotFile(const QString& path, const DEVICE_SNAPSHOT& snapshot, QString* reason = nullptr);
// Loads a snapshot file into the record (its loaded mark is cleared first); on success the
// record's time is the file's last-write time and its checksum the file's. CannotOpen with the
// system's reason (string table) in *reason, when given, where the system refused the open or
// a read (a file gone with its stick); an empty reason where there is none to give.
SnapshotError LoadSnapshotFile(const QString& path, DEVICE_SNAPSHOT& snapshot, QString* reason = nullptr);
// The CRC-32 of a snapshot file's body, computed from its bytes. False for a file that is not
// a snapshot, cannot be read, or is a "#MV1" file whose stored checksum differs (damaged).
bool SnapshotFileChecksum(const QString& path, uint32_t& checksum);

// ---- Restore parts -------------------------------------------------------------------------

enum RestorePart : int {
    RP_ALL_SERVICE = 0, RP_ALL_COEFFICIENTS = 1, RP_BASE = 2, RP_SETTINGS = 3, RP_RADIO = 4,
    RP_SENSOR_STATUS = 5, RP_COEF_O2 = 6, RP_COEF_CO = 7, RP_COEF_H2S = 8, RP_COEF_MIPEX = 9,
    RP_ACCEL = 10, RP_GAS_RANGE = 11, RP_VOLT_RANGE = 12, RP_CONVERSION = 13, RP_THRESHOLDS = 14,
    RP_SERIAL = 15, RP_ALL_USER = 16, RP_LOG_PERIOD = 17, RP_UNITS = 18, RP_VIBRO = 19,
    RP_COUNT
};

// Appends the sub-parts of a part: parts 0, 1 and 16 expand (part 0 leaves the radio part out
// for a snapshot firmware number below 80); every other part is itself. Nothing for an id
// outside 0..19.
void ExpandRestorePart(int part, int32_t firmwareNumber, CUIntArray& out);
// The caption of a part; empty for an id outside 0..19.
QString RestorePartCaption(int part);
// The rows of the restore list of a loaded snapshot (none when nothing is loaded): the user
// heading with part 16 selected and parts 17, 4, 14, 18, 19; for a snapshot of kind 0 the
// service heading and part 0, and in manufacturer mode parts 1 to 15 (without part 4 below
// firmware number 80).
QList<RESTORE_TYPE> RestoreListRows(const DEVICE_SNAPSHOT& snapshot, bool manufacturer);

// ---- Texts ---------------------------------------------------------------------------------

// One run of text of a part's text in its colour and weight.
struct RICH_TEXT_RUN {
    QString text;
    COLORREF colour = 0;
    bool bold = false;

    bool operator==(const RICH_TEXT_RUN&) const = default;
};
using RichText = QList<RICH_TEXT_RUN>;

constexpr COLORREF kHeadingColour = RGB(255, 0, 0);
constexpr COLORREF kLabelColour = RGB(0, 0, 255);
constexpr COLORREF kValueColour = RGB(0, 0, 0);

// What the texts need of the reader besides the snapshot.
struct SNAPSHOT_TEXT_CONTEXT {
    DetectorState session;     // a copy of the live session's state (gas names, scales, units)
    bool manufacturer = false; // the session's manufacturer mode (copied from the window)
    // The text of a label control of the reader's sensors page as it was when the context was
    // made; a null text for a control the page does not have. Unset when the reader has no
    // sensors page: the texts are then empty.
    std::function<QString(int id)> sensorsLabel;
    bool settingsPage = false; // the reader has a settings-block page
};

// The context of a reader's session in the main window (its sensors and settings pages found
// with FindPage).
SNAPSHOT_TEXT_CONTEXT MakeSnapshotTextContext(CPageHost& window, CNFC_Device* session);

// The text of every sub-part of a part, in order.
RichText PartText(int part, const DEVICE_SNAPSHOT& snapshot, const SNAPSHOT_TEXT_CONTEXT& context, bool withHeadings);
// The runs' texts joined.
QString PlainText(const RichText& text);
// Appends the runs to a rich edit (AppendRichText, scrolled to the end).
void AppendRichTextRuns(QTextEdit* edit, const RichText& text);

// The two texts of the report: parts 5, 11 and 3, and parts 1, 13 and 10, headings on.
void ReportTexts(const DEVICE_SNAPSHOT& snapshot, const SNAPSHOT_TEXT_CONTEXT& context, RichText& first,
                 RichText& second);
// The report's bytes (code page 1251): first, "\r\n", "Coefficients\r\n\r\n", second, "\r\n",
// then the line that names the snapshot: "SnapshotCRC32   " and its checksum as eight
// upper-case hex digits, "\r\n".
QByteArray ReportBytes(const QString& first, const QString& second, uint32_t checksum);
// Replaces the report file through ReplaceKeptFile, read-only for its owner alone (0400); the
// checksum is that of the snapshot file the texts were made from. False with the system's
// reason in *reason when it could not be written: the old report is then as it was.
bool WriteSnapshotReport(const QString& path, const QString& first, const QString& second, uint32_t checksum,
                         QString* reason = nullptr);
// Whether a report belongs to the snapshot file: None, no report; Unnamed, it names no
// snapshot (written by an earlier version of the program); Unknown, the snapshot's checksum
// cannot be computed (no snapshot, or a damaged one); Same, or Other, it was made from another
// snapshot. Only Same is the snapshot's report.
enum class ReportMatching { None, Unnamed, Unknown, Same, Other };
ReportMatching ReportMatch(const QString& snapshotPath, const QString& reportPath);
// Makes the report of the named snapshot its own: a report that is missing or not the
// snapshot's (found: what ReportMatch said) is written anew from the snapshot file, read back
// as a save reads it, with the texts of the context. Kept: the report was the snapshot's;
// NoSnapshot: the snapshot cannot be loaded, the report is left as it is; NotWritten: the
// old report (or none) stays, with the reason in *reason. Any thread; calls are serialised,
// so that a report mended by two threads at once is written once.
enum class ReportRepair { Kept, Written, NotWritten, NoSnapshot };
ReportRepair RepairSnapshotReport(const QString& dataFolder, const QString& name, const SNAPSHOT_TEXT_CONTEXT& context,
                                  ReportMatching* found = nullptr, QString* reason = nullptr);
