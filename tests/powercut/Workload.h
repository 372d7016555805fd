#pragma once
// A workload drives the engine through a Session, which keeps the model of
// the tree after every step together with the span of device writes the
// step made, and what a power cut inside the step may leave.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extension/fskit/BrelvaroVolume.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/powercut/BaseImage.h"
#include "tests/powercut/RecordingDevice.h"
#include "tests/powercut/TreeModel.h"

// What a cut inside a step may leave besides the tree before or after it.
enum class Promise {
    oldOrNew,  // the tree before or after the step, nothing in between
    bytewise,  // as oldOrNew, or the written file at its old size with each byte old or new
    bothNames, // as oldOrNew, or the renamed item under both names (the new one's content under the new)
};

struct Step {
    std::string title;
    Promise promise = Promise::oldOrNew;
    std::string path;        // the file a bytewise step writes
    std::size_t firstWrite = 0;
    std::size_t endWrite = 0; // one past the step's last write
    TreeModel after;
};

class Session {
public:
    explicit Session(const brelvaro::device::Bytes& base);

    std::uint64_t makeDirectory(const std::string& path);
    std::uint64_t createFile(const std::string& path);
    void write(const std::string& path, std::uint64_t offset, const brelvaro::device::Bytes& data);
    void setSize(const std::string& path, std::uint64_t size);
    void trim(const std::string& path);
    void setStream(const std::string& path, const std::string& name, std::optional<brelvaro::device::Bytes> data);
    // A symbolic link to a file or to nothing, and one more name of a file.
    void makeLink(const std::string& path, const std::string& target);
    void link(const std::string& existing, const std::string& path);
    void rename(const std::string& from, const std::string& to);
    // The rename a host asks the driver for when `to` names another file:
    // through BrelvaroVolume::renameItem, which replaces it.
    void renameOver(const std::string& from, const std::string& to);
    void setTimes(const std::string& path);
    void remove(const std::string& path);

    brelvaro::ntfs::NTFSVolume& volume() { return *m_volume; }
    const std::vector<LoggedWrite>& log() const { return m_device->log(); }
    const std::vector<Step>& steps() const { return m_steps; }
    const TreeModel& model() const { return m_model; }

private:
    std::uint64_t recordOf(const std::string& path);
    brelvaro::framework::FSItemRef driverItem(const std::string& path);
    std::uint64_t parentOf(const std::string& path);
    void record(std::string title, Promise promise, const std::string& path, std::size_t firstWrite);

    std::shared_ptr<RecordingDevice> m_device;
    // The driver owns the engine; steps other than renameOver call the
    // engine directly, as the tools do.
    std::shared_ptr<brelvaro::fskit::BrelvaroVolume> m_driver;
    brelvaro::ntfs::NTFSVolume* m_volume = nullptr;
    brelvaro::framework::FSItemRef m_root;
    TreeModel m_model;
    // Records by path, kept beside the model so that no step looks names up.
    std::map<std::string, std::uint64_t> m_records;
    std::vector<Step> m_steps;
};

struct Workload {
    std::string name;
    std::function<void(Session&)> run;
};

// The workloads: many files in one directory; renames, removes and
// recreation across directories; nested directories, named streams and
// shrinking; saves that rename a new file over the old one.
std::vector<Workload> workloads();
