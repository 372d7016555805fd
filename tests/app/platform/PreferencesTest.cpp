/*
 * Writes preferences to a settings file in a temporary folder and reads them back through
 * SettingsPreferences. Missing keys and values of the wrong type have to read as false or empty,
 * and proper values have to survive the way through the file unchanged.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "app/platform/SettingsPreferences.h"

using namespace brelvaro::platform;

namespace {

// GoogleTest builds a new fixture for each test, so each starts in an empty folder without a
// settings file.
class SettingsFile : public ::testing::Test {
protected:
    QString path() const { return m_folder.filePath(QStringLiteral("Brelvaro.conf")); }

private:
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(SettingsFile, absentKeysReadAsEmpty)
{
    SettingsPreferences preferences(path());
    EXPECT_FALSE(preferences.showImages());
    EXPECT_EQ(preferences.backend(), QString());
    EXPECT_TRUE(preferences.lockedDisks().isEmpty());
    EXPECT_TRUE(preferences.ownMounts().isEmpty());
}

TEST_F(SettingsFile, theFourKeysRoundTripThroughTheFile)
{
    // The texts hold commas, quotes and '|', which must not split a list entry or end a value
    // early; an empty mount path has to survive as well.
    struct Case {
        bool showImages;
        QString backend;
        QStringList lockedDisks;
        QMap<QString, QString> ownMounts;
    } cases[] = {
        {true, QStringLiteral("system"),
         {QStringLiteral("Kingston DataTraveler|31004295168|a1b2"), QStringLiteral("SanDisk, Inc.|15664676864|")},
         {{QStringLiteral("sdb1"), QStringLiteral("/media/anna/Daten")},
          {QStringLiteral("sdc2"), QStringLiteral("/media/anna/Alt, \"Platte\" @1")}}},
        // One element, and texts that look like QSettings' own markers.
        {false, QStringLiteral("own"), {QStringLiteral("@Invalid()")}, {{QStringLiteral("sdb"), QString()}}},
        {true, QStringLiteral("System"), {}, {}},
    };
    for (const Case& c : cases) {
        {
            // This object is destroyed at the end of the block, so the second one below cannot
            // take its answers from it.
            SettingsPreferences preferences(path());
            preferences.setShowImages(c.showImages);
            preferences.setBackend(c.backend);
            // All cases share one file, so the empty list and map of the last case also have to
            // replace the entries written before.
            preferences.setLockedDisks(c.lockedDisks);
            preferences.setOwnMounts(c.ownMounts);
        }
        SettingsPreferences reread(path());
        EXPECT_EQ(reread.showImages(), c.showImages);
        EXPECT_EQ(reread.backend(), c.backend);
        EXPECT_EQ(reread.lockedDisks(), c.lockedDisks);
        EXPECT_EQ(reread.ownMounts(), c.ownMounts);
    }
}

TEST_F(SettingsFile, valuesOfAnotherTypeReadAsEmpty)
{
    {
        // Writes past SettingsPreferences, which would only accept the right types. The block ends
        // before the file is read, since QSettings saves its changes on destruction at the latest.
        QSettings settings(path(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("showImages"), QStringLiteral("ja"));
        settings.setValue(QStringLiteral("backend"), QVariantMap{{QStringLiteral("a"), 1}});
        settings.setValue(QStringLiteral("lockedDisks"), QVariantMap{{QStringLiteral("a"), QStringLiteral("b")}});
        // One entry of the wrong type spoils the whole map: sdb1 has a proper path, yet
        // ownMounts() is expected to be empty because sdc1 holds a number.
        settings.setValue(QStringLiteral("ownMounts"),
                          QVariantMap{{QStringLiteral("sdb1"), QStringLiteral("/media/a")},
                                      {QStringLiteral("sdc1"), 42}});
    }
    SettingsPreferences preferences(path());
    EXPECT_FALSE(preferences.showImages());
    EXPECT_EQ(preferences.backend(), QString());
    EXPECT_TRUE(preferences.lockedDisks().isEmpty());
    EXPECT_TRUE(preferences.ownMounts().isEmpty());
}
