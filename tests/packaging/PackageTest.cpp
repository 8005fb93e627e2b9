// The Debian package that scripts/package made (the packaging_build_package test, which these
// cases need): its control fields, its files (those of the installation under /usr, owned by
// root), its maintainer scripts, and lintian's verdict where lintian is at hand.

#include "tests/packaging/InstallSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace installtest;

namespace {

// The one .deb in the build's package folder, or an empty string when there is none or more than
// one. With two, say a leftover of another version, there is no telling which one to test, so
// callers assert that the result isn't empty before they use it.
QString Package()
{
    const QDir folder(qEnvironmentVariable("MIRVANE_PACKAGE_BUILD") + QStringLiteral("/package"));
    const QStringList debs = folder.entryList({QStringLiteral("*.deb")}, QDir::Files);
    return debs.size() == 1 ? folder.filePath(debs[0]) : QString();
}

// Asked for a single field, dpkg-deb prints the bare value without its name, and trimming takes
// off the line end. The exit status isn't looked at here: a failed call shows as a value that
// doesn't match.
QString Field(const QString& deb, const char* name)
{
    return QString::fromUtf8(installtest::Run("dpkg-deb", {"-f", deb, QString::fromLatin1(name)}).out).trimmed();
}

TEST(PackageTest, ItsControlFieldsNameTheProgramItsVersionAndWhatItNeeds)
{
    const QString deb = Package();
    ASSERT_FALSE(deb.isEmpty()) << "no single .deb below " << qPrintable(qEnvironmentVariable("MIRVANE_PACKAGE_BUILD"));
    // Run needs its namespace in the test bodies: the fixture class inherits a Run of its own from
    // testing::Test, which would hide the helper in spite of the using directive.
    const QString architecture = QString::fromUtf8(installtest::Run("dpkg", {"--print-architecture"}).out).trimmed();
    const QString version = qEnvironmentVariable("MIRVANE_VERSION");
    EXPECT_EQ(QFileInfo(deb).fileName(), QStringLiteral("mirvane_%1_%2.deb").arg(version, architecture));

    const RunResult info = installtest::Run("dpkg-deb", {"-I", deb});
    ASSERT_TRUE(info.Ok()) << info.Describe().toStdString();
    EXPECT_EQ(Field(deb, "Package"), "mirvane");
    EXPECT_EQ(Field(deb, "Version"), version);
    EXPECT_EQ(Field(deb, "Architecture"), architecture);
    EXPECT_EQ(Field(deb, "Section"), "science");
    // A name, then exactly one address in angle brackets with a single @ and no spaces.
    EXPECT_TRUE(Field(deb, "Maintainer").contains(QRegularExpression("^[^<>]+ <[^@<>\\s]+@[^@<>\\s]+>$")))
        << Field(deb, "Maintainer").toStdString();
    EXPECT_TRUE(Field(deb, "Description").startsWith("workbench for gas detectors"));

    // The libraries it links, as dpkg-shlibdeps found them, and what it loads by name; no
    // library of a sanitized build.
    const QString depends = Field(deb, "Depends");
    // Each name must be a whole entry of the list: "libc6 (>= 2.34)" counts for libc6, "libc6-dev"
    // doesn't, nor does a name with a suffix such as t64. The escaping matters for libstdc++6,
    // whose plus signs would otherwise be quantifiers.
    for (const char* package : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6",
                                "libudev1", "libhidapi-hidraw0", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral("(^|, )%1( \\(>= [^)]+\\))?(,|$)")
                                                            .arg(QRegularExpression::escape(package)))))
            << package << " in " << depends.toStdString();
    EXPECT_FALSE(depends.contains("libasan") || depends.contains("libubsan")) << depends.toStdString();
    EXPECT_TRUE(Field(deb, "Recommends").contains("libfftw3-double3"));

    // The maintainer scripts are there, executable.
    for (const char* script : {"postinst", "postrm"})
        EXPECT_TRUE(QString::fromUtf8(info.out).contains(QRegularExpression(QStringLiteral("\\s\\*\\s+%1\\s").arg(script))))
            << script << "\n" << info.Describe().toStdString();
}

// Checks the package from its listing first, line by line and then as a whole against the list
// that the staged installation is held to as well; only the look into the program itself needs the
// package unpacked.
TEST(PackageTest, ItHoldsTheInstallationUnderUsrOwnedByRoot)
{
    const QString deb = Package();
    ASSERT_FALSE(deb.isEmpty());
    const RunResult contents = installtest::Run("dpkg-deb", {"-c", deb});
    ASSERT_TRUE(contents.Ok()) << contents.Describe().toStdString();
    QStringList files;
    // The output ends in a line break; without SkipEmptyParts the empty piece after it would fail
    // the column count.
    for (const QString& line : QString::fromUtf8(contents.out).split('\n', Qt::SkipEmptyParts)) {
        // "-rwxr-xr-x root/root  3094024 2026-12-24 20:03 ./usr/bin/mirvane"
        const QStringList parts = line.split(QRegularExpression("\\s+"));
        // Mode, owner, size, date, time and path: the indexing below relies on these six.
        ASSERT_GE(parts.size(), 6) << line.toStdString();
        EXPECT_EQ(parts[1], "root/root") << line.toStdString();
        const QString path = parts.last();
        ASSERT_TRUE(path.startsWith("./usr/")) << line.toStdString();
        // Folders are checked for owner and place only, as the expected list names files alone.
        if (parts[0].startsWith('d'))
            continue;
        // Drops the "./", so that "./usr/bin/mirvane" becomes "usr/bin/mirvane", the form the
        // expected list uses.
        files.append(path.mid(2));
        const QString expectedMode = path == "./usr/bin/mirvane" ? "-rwxr-xr-x" : "-rw-r--r--";
        EXPECT_EQ(parts[0], expectedMode) << line.toStdString();
    }
    // The listing comes in archive order, while the expected list is sorted.
    std::sort(files.begin(), files.end());
    // No library, header, test or benchmark: the files are the installation's, one by one.
    EXPECT_EQ(files.join('\n').toStdString(), ExpectedInstalledFiles().join('\n').toStdString());

    // The program is the stripped one of a normal build.
    QTemporaryDir unpacked;
    ASSERT_TRUE(installtest::Run("dpkg-deb", {"-x", deb, unpacked.path()}).Ok());
    // -W keeps readelf from shortening long names to fit the line, which could hide the text
    // searched for.
    const RunResult sections = installtest::Run("readelf", {"-S", "-W", unpacked.filePath("usr/bin/mirvane")});
    ASSERT_TRUE(sections.Ok()) << sections.Describe().toStdString();
    EXPECT_FALSE(sections.out.contains(".debug_info")) << "not stripped";
    // Stripping leaves the dynamic symbol table in place, so an imported sanitizer symbol would
    // still be listed.
    const RunResult symbols = installtest::Run("readelf", {"-s", "-W", unpacked.filePath("usr/bin/mirvane")});
    EXPECT_FALSE(symbols.out.contains("__asan_init")) << "a sanitized program";
}

// The scripts reload udev's rules and apply them to the hidraw nodes when udev answers, and
// end well without a word when it does not (a container, a chroot) or when a reload fails.
TEST(PackageTest, ItsMaintainerScriptsReloadUdevWhereItRunsAndEndWellWhereItDoesNot)
{
    const QString deb = Package();
    ASSERT_FALSE(deb.isEmpty());
    QTemporaryDir work;
    const QString control = work.filePath("control");
    ASSERT_TRUE(installtest::Run("dpkg-deb", {"-e", deb, control}).Ok());
    // A udevadm of this test, first in the path: it notes its arguments and fails what the
    // case makes fail.
    const QString bin = work.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        QFile fake(bin + "/udevadm");
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        // "$*" puts each call on one line of the record. The script's exit status is that of the
        // chosen case branch, so UDEV_RUNS=no makes the ping fail and UDEV_RELOADS=no the reload.
        fake.write("#!/bin/sh\n"
                   "echo \"$*\" >> \"$UDEVADM_CALLS\"\n"
                   "case \"$*\" in\n"
                   "  *--ping*) [ \"$UDEV_RUNS\" = yes ] ;;\n"
                   "  *--reload-rules*) [ \"$UDEV_RELOADS\" = yes ] ;;\n"
                   "  *) true ;;\n"
                   "esac\n");
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        fake.close();
        // QFile creates files without the execute bit.
        fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    // The full sequence in order: the ping decides whether the other two follow.
    const QStringList reload = {"control --ping", "control --reload-rules", "trigger --subsystem-match=hidraw --action=change"};
    struct Case {
        const char* script;
        const char* action;
        const char* runs;
        const char* reloads;
        QStringList calls;
    };
    // In the second row the reload fails and the trigger is still expected; where the ping fails,
    // nothing may follow it. The actions with an empty list must not call udevadm at all, even
    // though udev runs.
    const Case cases[] = {
        {"postinst", "configure", "yes", "yes", reload},
        {"postinst", "configure", "yes", "no", reload},
        {"postinst", "configure", "no", "no", {"control --ping"}},
        {"postinst", "abort-upgrade", "yes", "yes", {}},
        {"postrm", "remove", "yes", "yes", reload},
        {"postrm", "remove", "no", "no", {"control --ping"}},
        {"postrm", "purge", "yes", "yes", {}},
        {"postrm", "upgrade", "yes", "yes", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2, udev runs: %3, reloads: %4").arg(c.script, c.action, c.runs, c.reloads).toStdString());
        const QString calls = work.filePath("calls");
        // The fake appends, so the calls of the case before would be counted again.
        QFile::remove(calls);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Put in front, the fake hides a real udevadm, while the scripts still find their other
        // tools.
        environment.insert("PATH", bin + ":" + environment.value("PATH"));
        environment.insert("UDEVADM_CALLS", calls);
        environment.insert("UDEV_RUNS", c.runs);
        environment.insert("UDEV_RELOADS", c.reloads);
        const RunResult run = installtest::Run(control + "/" + c.script, {c.action}, environment);
        EXPECT_TRUE(run.Ok()) << run.Describe().toStdString();
        EXPECT_TRUE(run.out.isEmpty() && run.err.isEmpty()) << run.Describe().toStdString();
        QFile file(calls);
        // A case without calls leaves no file, which reads as the empty list it expects.
        const QStringList made =
            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
        // Joined, the calls are compared in number and order at once, and a mismatch prints both
        // sequences.
        EXPECT_EQ(made.join('|').toStdString(), c.calls.join('|').toStdString());
    }
}

TEST(PackageTest, LintianFindsNoError)
{
    const QString lintian = QStandardPaths::findExecutable("lintian");
    if (lintian.isEmpty())
        GTEST_SKIP() << "lintian is not installed";
    const QString deb = Package();
    ASSERT_FALSE(deb.isEmpty());
    // Warnings leave the exit status at zero; errors don't.
    const RunResult run = installtest::Run(lintian, {"--fail-on", "error", deb});
    EXPECT_TRUE(run.Ok()) << run.Describe().toStdString();
    // Lintian starts each finding with its severity letter; picking out the "E: " lines makes a
    // failure name the errors themselves.
    const QStringList errors = QString::fromUtf8(run.out).split('\n').filter(QRegularExpression("^E: "));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // What it still says, for the record of the run.
    std::printf("%s", run.out.constData());
}

}  // namespace
