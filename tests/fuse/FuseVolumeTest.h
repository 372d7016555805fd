#pragma once
// A fresh mkntfs image mounted by mount.brelvaro for each test, with the
// helpers the kernel-level tests share.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/BrelvaroMount.h"

class FuseVolumeTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::filesystem::path image() const { return m_temp / "volume.img"; }
    BrelvaroMount& mounted() { return *m_mount; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return *m_mount / name; }
    // Unmounts; the host must exit cleanly and the peers find the image clean.
    void unmountAndCheck();
    void remount(const std::string& options = "");

private:
    ScopedTempDir m_temp{ "brelvaro-fuse" };
    std::unique_ptr<BrelvaroMount> m_mount;
};

std::vector<std::uint8_t> patternBytes(std::size_t count, unsigned seed);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
// errno of a call that returned -1, 0 when it succeeded.
inline int errnoOf(long result) { return result < 0 ? errno : 0; }
