#pragma once
// A disk image on a loop device for the tool's tests, with its partition
// nodes made by partx (the kernel here makes none for loop devices). The
// destructor unmounts whatever is still mounted from it, stops swapping to
// it, drops the
// partition nodes and detaches the loop device, also after a failed test.
#include <cstdint>
#include <filesystem>
#include <string>

class LoopDisk {
public:
    // sfdiskScript empty: no partition table. readOnly attaches the loop read-only.
    LoopDisk(const std::filesystem::path& directory, std::uint64_t sizeBytes, const std::string& sfdiskScript,
             bool readOnly = false);
    // Attaches an existing image and adds the nodes of the table it holds.
    LoopDisk(const std::filesystem::path& existingImage, bool readOnly);
    ~LoopDisk();
    // What the destructor does, now; the object then stands for nothing.
    void detach();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool attached() const { return !m_name.empty(); }
    const std::string& name() const { return m_name; }           // loop3
    std::string partition(unsigned number) const;                 // loop3p1
    std::string path() const { return "/dev/" + m_name; }
    std::string path(unsigned number) const { return "/dev/" + partition(number); }
    const std::filesystem::path& image() const { return m_image; }
    // The kernel's sequence number of this attachment; numbers are reused, it is not.
    const std::string& diskseq() const { return m_diskseq; }
    std::uint64_t sizeBytes() const { return m_sizeBytes; }

    // Runs command with {} replaced by the device; false when it failed.
    bool format(const std::string& device, const std::string& command) const;
    std::string imageDigest() const;
    // The digest of the image without the bytes from offset on, for a part
    // that the kernel writes to by itself (an active swap area).
    std::string imageDigestWithout(std::uint64_t offset, std::uint64_t bytes) const;
    // Everything mounted from the disk or its partitions, lazily unmounted.
    void unmountAll() const;

private:
    void attach(bool readOnly, bool addPartitions);

    std::filesystem::path m_image;
    std::uint64_t m_sizeBytes = 0;
    std::string m_name;
    std::string m_diskseq;
};

// Whether the tests that need root and loop devices can run here.
bool canUseLoopDevices();
