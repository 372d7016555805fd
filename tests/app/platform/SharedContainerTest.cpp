/*
 * Exercises the file-backed container: first how the environment variable decides its location,
 * then a round of writing, reading and removing in a temporary folder. The environment is
 * process-wide, so the first test puts it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/platform/FileSharedContainer.h"

using namespace brelvaro::platform;

TEST(SharedContainer, theLocationFollowsTheDriversSetting)
{
    QByteArray saved = qgetenv("BRELVARO_CONTAINER");
    // Asked separately, because qgetenv gives an empty array for an unset variable too.
    bool wasSet = qEnvironmentVariableIsSet("BRELVARO_CONTAINER");
    qunsetenv("BRELVARO_CONTAINER");
    EXPECT_EQ(FileSharedContainer().location(), QStringLiteral("/var/lib/brelvaro"));
    qputenv("BRELVARO_CONTAINER", "/srv/brelvaro");
    EXPECT_EQ(FileSharedContainer().location(), QStringLiteral("/srv/brelvaro"));
    qputenv("BRELVARO_CONTAINER", "");
    EXPECT_EQ(FileSharedContainer().location(), std::nullopt);
    if (wasSet)
        qputenv("BRELVARO_CONTAINER", saved);
    else
        qunsetenv("BRELVARO_CONTAINER");
}

TEST(SharedContainer, writesReadsAndRemovesFilesDirectlyInTheFolder)
{
    QTemporaryDir folder;
    // Nothing here creates this subfolder, so the container has to do it before the first write
    // can succeed.
    const QString location = folder.filePath(QStringLiteral("brelvaro"));
    FileSharedContainer container(location);
    const QString marker = QStringLiteral("treiber-aktiv");
    EXPECT_FALSE(container.contains(marker));
    EXPECT_TRUE(container.remove(marker)); // a missing file is no error

    ASSERT_TRUE(container.write(marker, {}));
    EXPECT_TRUE(container.contains(marker));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(location + QStringLiteral("/treiber-aktiv")).constData(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    // The mask drops the file type and keeps the permission and special bits, so the mode must be
    // exactly 0644.
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    ASSERT_TRUE(container.write(QStringLiteral("format-ergebnis.txt"), "ok"));
    EXPECT_EQ(container.read(QStringLiteral("format-ergebnis.txt")), QByteArray("ok"));
    ASSERT_TRUE(container.write(QStringLiteral("format-ergebnis.txt"), "nein"));
    EXPECT_EQ(container.read(QStringLiteral("format-ergebnis.txt")), QByteArray("nein"));

    EXPECT_TRUE(container.remove(marker));
    EXPECT_FALSE(container.contains(marker));
    EXPECT_FALSE(container.read(marker));

    // Only plain file names are taken: "../treiber-aktiv" would land beside the folder, "a/b" in a
    // subfolder.
    for (const char* name : {"../treiber-aktiv", "", "..", "a/b"})
        EXPECT_FALSE(container.write(QString::fromLatin1(name), "x")) << name;
    EXPECT_FALSE(FileSharedContainer(std::nullopt).write(marker, {}));
}
