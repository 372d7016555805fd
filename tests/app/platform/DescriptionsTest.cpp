/*
 * Parses the property list that brelvaro-diskutil prints, writes one and reads it back, and
 * fetches descriptions through a fake command runner. The runner answers the exact command line in
 * diskutilLine with a prepared result, so no real tool runs. fetch does its work on another thread
 * and delivers through the event loop, so its test has to keep that loop running; fetchHere
 * returns the snapshot directly.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include "app/platform/DiskutilDescriptions.h"
#include "app/platform/PropertyList.h"
#include "tests/app/support/FakeCommandRunner.h"

using namespace brelvaro::platform;

namespace {

// Two devices as brelvaro-diskutil describes them, and one entry of the
// wrong type that is left out.
const QByteArray snapshotText = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>sdb</key>
	<dict>
		<key>DADeviceProtocol</key><string>USB</string>
		<key>DADeviceInternal</key><false/>
		<key>DAMediaRemovable</key><true/>
		<key>DADeviceGUID</key><data>AAEC/w==</data>
		<key>DAMediaSize</key><integer>15664676864</integer>
		<key>DADeviceVendor</key><string>SanDisk</string>
	</dict>
	<key>sdb1</key>
	<dict>
		<key>DAVolumeKind</key><string>ntfs</string>
		<key>DAVolumeName</key><string>Daten „neu“</string>
		<key>DAVolumePath</key><string>/media/anna/Daten</string>
		<key>DAMediaSize</key><integer>15663628288</integer>
	</dict>
	<key>sdc</key><string>kein Wörterbuch</string>
</dict>
</plist>
)";

// The tests give /nonexistent as the folder to search, so this is the command expected when the
// tool is not found there.
const QString diskutilLine = QStringLiteral("/usr/bin/brelvaro-diskutil info -plist -all");

} // namespace

TEST(DescriptionSnapshot, parsesTheToolsPropertyList)
{
    std::optional<DescriptionSnapshot> snapshot = DescriptionSnapshot::parse(snapshotText);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->identifiers(), (QStringList{QStringLiteral("sdb"), QStringLiteral("sdb1")}));
    QVariantMap disk = snapshot->description(QStringLiteral("sdb")).value();
    EXPECT_EQ(disk.value(QStringLiteral("DADeviceProtocol")).toString(), QStringLiteral("USB"));
    // The type is checked as well, since toBool() would also give false for a missing key.
    EXPECT_EQ(disk.value(QStringLiteral("DADeviceInternal")).typeId(), QMetaType::Bool);
    EXPECT_FALSE(disk.value(QStringLiteral("DADeviceInternal")).toBool());
    // The size does not fit into 32 bits, so it has to be kept as a 64-bit number.
    EXPECT_EQ(disk.value(QStringLiteral("DAMediaSize")).toLongLong(), 15664676864);
    // AAEC/w== is base64 for the bytes 00 01 02 ff. The length is given because the first byte is
    // a null, which would otherwise end the text at once.
    EXPECT_EQ(disk.value(QStringLiteral("DADeviceGUID")).toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
    QVariantMap partition = snapshot->description(QStringLiteral("sdb1")).value();
    EXPECT_EQ(partition.value(QStringLiteral("DAVolumeName")).toString(), QString::fromUtf8("Daten „neu“"));
    EXPECT_FALSE(snapshot->description(QStringLiteral("sdc")));
    EXPECT_FALSE(snapshot->description(QStringLiteral("sdd")));
}

TEST(DescriptionSnapshot, refusesWhatIsNoDictionary)
{
    // The last text is a well-formed property list, but its root is an array.
    for (const char* text : {"", "kein plist", "<plist version=\"1.0\"><array/></plist>"})
        EXPECT_FALSE(DescriptionSnapshot::parse(text)) << text;
}

TEST(PropertyList, writesXmlThatReadsBackAsWritten)
{
    // Covers a letter outside ASCII, an integer beyond 32 bits and a fraction; .25 is exact in
    // binary, so comparing for equality is sound.
    QVariantMap request{{QStringLiteral("bsd"), QStringLiteral("sdb1")},
                        {QStringLiteral("name"), QString::fromUtf8("Übung")},
                        {QStringLiteral("bytes"), qint64(15663628288)},
                        {QStringLiteral("format"), QStringLiteral("ntfs")},
                        {QStringLiteral("zeit"), 1777903407.25}};
    QByteArray xml = PropertyList::toXml(request);
    ASSERT_TRUE(xml.startsWith("<?xml")) << xml.constData();
    EXPECT_EQ(PropertyList::parseDictionary(xml), request);
}

TEST(DiskutilDescriptions, fetchesOffTheUiThreadAndAnswersOnIt)
{
    FakeCommandRunner runner;
    runner.reply(diskutilLine, ShellResult{0, snapshotText});
    DiskutilDescriptions descriptions(runner, CommandPaths({QStringLiteral("/nonexistent")}));
    QObject context;
    // The outer optional tells whether the callback has run, the inner one whether it was given a
    // snapshot. An empty delivery can thus be told from none.
    std::optional<std::optional<DescriptionSnapshot>> delivered;
    QThread* deliveredOn = nullptr;
    descriptions.fetch(&context, [&](std::optional<DescriptionSnapshot> snapshot) {
        delivered = std::move(snapshot);
        deliveredOn = QThread::currentThread();
    });
    // qWaitFor processes events while it waits. A plain blocking wait on this thread would keep
    // the callback from being delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, 5000));
    ASSERT_TRUE(*delivered);
    EXPECT_EQ(**delivered, DescriptionSnapshot::parse(snapshotText));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    QList<FakeCommandRunner::Call> calls = runner.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].line(), diskutilLine);
    EXPECT_EQ(calls[0].timeoutSeconds, 12.0);
    // The command has to run on another thread, while the callback above arrived on the
    // application's own.
    EXPECT_NE(calls[0].thread, QCoreApplication::instance()->thread());
}

TEST(DiskutilDescriptions, aFailingToolGivesNoSnapshot)
{
    FakeCommandRunner runner;
    // A status other than 0 gives no snapshot. The second reply has status 0, but its text cannot
    // be parsed, which has to end the same way.
    runner.reply(diskutilLine, ShellResult{77, "Dafür sind Administratorrechte nötig.\n"});
    DiskutilDescriptions descriptions(runner, CommandPaths({QStringLiteral("/nonexistent")}));
    EXPECT_FALSE(descriptions.fetchHere());
    runner.reply(diskutilLine, ShellResult{0, "kaputt"});
    EXPECT_FALSE(descriptions.fetchHere());
}
