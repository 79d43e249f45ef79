// MprisTrack: the one track's metadata as it goes on the bus (keys, D-Bus
// types, the icon's file URL), and the icon found only where the program is
// installed beside it.
#include "desktop/mpris/MprisTrack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks the two halves of MprisTrack separately: the metadata map, from a table of lengths and
// icon paths, and the icon lookup, against a folder tree made for the test. Neither test leaves
// anything for the other.
class MprisTrackTest : public QObject
{
    Q_OBJECT

private slots:
    void metadataOfTheTrack_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<QString>("artFile");
        QTest::addColumn<qlonglong>("microseconds");
        QTest::addColumn<QString>("artUrl");
        // Lengths go in as seconds and are expected as microseconds: 122.0 gives 122000000. In the
        // expected columns, -1 and an empty URL mean that the key must be absent.
        QTest::newRow("length and icon") << 122.0 << "/usr/share/icons/hicolor/256x256/apps/kalmorix.png"
                                         << qlonglong(122000000)
                                         << "file:///usr/share/icons/hicolor/256x256/apps/kalmorix.png";
        // A double cannot hold 4.321 exactly, yet the result must be exactly 4321000.
        QTest::newRow("milliseconds") << 4.321 << QString() << qlonglong(4321000) << QString();
        QTest::newRow("length unknown") << 0.0 << QString() << qlonglong(-1) << QString();
        QTest::newRow("a prefix with a space")
            << 1.0 << "/opt/my shows/share/icons/kalmorix.png" << qlonglong(1000000)
            << "file:///opt/my%20shows/share/icons/kalmorix.png";
    }

    void metadataOfTheTrack()
    {
        QFETCH(double, length);
        QFETCH(QString, artFile);
        QFETCH(qlonglong, microseconds);
        QFETCH(QString, artUrl);
        const QVariantMap metadata = MprisTrack::metadata(length, artFile);

        QStringList keys{QStringLiteral("mpris:trackid"), QStringLiteral("xesam:artist"),
                         QStringLiteral("xesam:title")};
        if (microseconds >= 0)
            keys << QStringLiteral("mpris:length");
        if (!artUrl.isEmpty())
            keys << QStringLiteral("mpris:artUrl");
        // QVariantMap returns its keys in sorted order, so the expected list is sorted to match.
        // Comparing whole lists also rejects a key that is present with an empty value.
        keys.sort();
        QCOMPARE(metadata.keys(), keys);

        // The types the bus needs: o, x, s, as, s.
        const QVariant id = metadata.value(QStringLiteral("mpris:trackid"));
        // The type is checked apart from the value because QVariant converts on reading:
        // toLongLong would accept a double or an int just as well.
        QCOMPARE(id.metaType(), QMetaType::fromType<QDBusObjectPath>());
        QCOMPARE(id.value<QDBusObjectPath>().path(), QStringLiteral("/org/kalmorix/track/1"));
        QCOMPARE(id.value<QDBusObjectPath>(), MprisTrack::id());
        if (microseconds >= 0) {
            const QVariant value = metadata.value(QStringLiteral("mpris:length"));
            QCOMPARE(value.metaType(), QMetaType::fromType<qlonglong>());
            QCOMPARE(value.toLongLong(), microseconds);
        }
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")), QVariant(QStringLiteral("KALMORIX")));
        QCOMPARE(metadata.value(QStringLiteral("xesam:artist")), QVariant(QStringList{QStringLiteral("KALMORIX")}));
        if (!artUrl.isEmpty())
            QCOMPARE(metadata.value(QStringLiteral("mpris:artUrl")), QVariant(artUrl));
    }

    // The icon where the install puts it, as seen from the program's folder:
    // found once it is there as a file, not before, not as a folder.
    void artFileIsTheInstalledIcon()
    {
        QVERIFY(QStringLiteral(KALMORIX_ICON_FROM_BIN)
                    .endsWith(QLatin1String("/icons/hicolor/256x256/apps/kalmorix.png")));
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const QString programDir = prefix.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(programDir));
        // cleanPath works on the text alone, folding any ".." steps, so the path can be formed
        // before anything exists there. The next check makes sure that what the test creates stays
        // inside the temporary folder.
        const QString icon = QDir::cleanPath(programDir + QStringLiteral("/" KALMORIX_ICON_FROM_BIN));
        QVERIFY(icon.startsWith(prefix.path()));
        QCOMPARE(MprisTrack::artFile(programDir), QString());

        // mkpath also creates the parent folders. rmdir then removes only the last one, which
        // leaves the place free for a file of the same name.
        QVERIFY(QDir().mkpath(icon));
        QCOMPARE(MprisTrack::artFile(programDir), QString());
        QVERIFY(QDir().rmdir(icon));

        QFile file(icon);
        // An empty file is enough: the lookup is tested for the file's presence, not its content.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(MprisTrack::artFile(programDir), icon);
    }
};

QTEST_GUILESS_MAIN(MprisTrackTest)
#include "MprisTrackTest.moc"
