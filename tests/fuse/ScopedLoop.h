#pragma once
// A loop device over an image, and a mount point for a mount that a test
// expects to be refused: both are taken down again when the object dies,
// also when the test failed.
#include <filesystem>
#include <string>

class ScopedLoop {
public:
    // device() is empty when no loop device could be set up.
    explicit ScopedLoop(const std::filesystem::path& image);
    ~ScopedLoop();
    ScopedLoop(const ScopedLoop&) = delete;
    ScopedLoop& operator=(const ScopedLoop&) = delete;

    const std::string& device() const { return m_device; }

private:
    std::string m_device;
};

class SpareMountPoint {
public:
    SpareMountPoint();
    ~SpareMountPoint();                // unmounts whatever came up on it, then removes it
    SpareMountPoint(const SpareMountPoint&) = delete;
    SpareMountPoint& operator=(const SpareMountPoint&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    bool isMounted() const;

private:
    std::filesystem::path m_directory;
    std::filesystem::path m_path;
};

// The hex SHA-256 of a file's bytes.
std::string sha256Of(const std::filesystem::path& file);
