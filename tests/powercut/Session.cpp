/*
 * Runs file operations on a recorded volume and keeps beside them a model of the tree they should
 * give. An operation notes the log size, calls the engine or the driver, updates the model and
 * then calls record(), which stores the range of writes, the promise for a cut and a copy of the
 * model. Paths are turned into record numbers through m_records, which must therefore follow every
 * create, rename and remove just as m_model does.
 */
#include <algorithm>
#include <stdexcept>

#include "tests/powercut/Workload.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// A name without a slash gives the empty path, which is the root's key in m_records.
std::string parentPath(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string leafName(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash check keeps "ab" from counting as inside "a", while "a" and "a/b" do.
bool within(const std::string& path, const std::string& directory)
{
    return path == directory || (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0
                                 && path[directory.size()] == '/');
}

// Moves every key at or below `from` to the same place below `to`.
template <typename Map>
void moveSubtree(Map& map, const std::string& from, const std::string& to)
{
    // Moved keys wait in a map of their own, so the loop never meets them again under their new
    // path.
    Map moved;
    for (auto it = map.begin(); it != map.end();) {
        if (within(it->first, from)) {
            // From "a" to "b", the key "a/x" becomes "b" plus "/x", and "a" itself becomes "b".
            moved.emplace(to + it->first.substr(from.size()), std::move(it->second));
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    // merge does not overwrite: a key already present would keep its old value, so a target being
    // replaced has to be erased first.
    map.merge(moved);
}
} // namespace

Session::Session(const Bytes& base) : m_device(std::make_shared<RecordingDevice>(base))
{
    auto core = std::make_unique<NTFSVolume>(m_device);
    core->prepareForWriting();
    // Writes made here would belong to no step, and cutPoint would charge them to the first one.
    if (!m_device->log().empty())
        throw std::logic_error("the base image was not prepared");
    // Taken before the move, as core is null afterwards. The driver owns the volume from then on,
    // so m_volume relies on m_driver.
    m_volume = core.get();
    m_driver = std::make_shared<BrelvaroVolume>(std::move(core), FSVolumeIdentifier{}, "Stromausfall");
    // The driver lets directory entries lag behind data writes; the engine's
    // steps here keep them in step, as the tools do.
    m_volume->letEntriesLag(false);
    // The root item is where driverItem starts each walk.
    m_driver->activate({}, [&](FSItemRef item, std::exception_ptr) { m_root = item; });
    m_records[""] = NTFSVolume::rootRecord;
}

std::uint64_t Session::recordOf(const std::string& path)
{
    return m_records.at(path);
}

FSItemRef Session::driverItem(const std::string& path)
{
    FSItemRef item = m_root;
    std::size_t at = 0;
    // Takes one component per round: "a/b" looks up "a" in the root, then "b" in "a". The empty
    // path gives the root itself, and a failed lookup ends the loop with a null item.
    while (item && at < path.size()) {
        std::size_t slash = path.find('/', at);
        std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? path.size() : slash + 1;
        FSItemRef found;
        m_driver->lookupItem(FSFileName(part), item, [&](FSItemRef i, FSFileName, std::exception_ptr) { found = i; });
        item = found;
    }
    if (!item)
        throw std::logic_error("the driver finds no " + path);
    return item;
}

std::uint64_t Session::parentOf(const std::string& path)
{
    return recordOf(parentPath(path));
}

// Call this last in an operation: the log size now is the step's end, and the model is copied as
// the tree after it. If the log grew from 5 to 8, the step covers writes 5, 6 and 7, and the next
// one starts at 8.
void Session::record(std::string title, Promise promise, const std::string& path, std::size_t firstWrite)
{
    m_steps.push_back({std::move(title), promise, path, firstWrite, m_device->log().size(), m_model});
}

std::uint64_t Session::makeDirectory(const std::string& path)
{
    std::size_t first = log().size();
    std::uint64_t number = m_volume->create(parentOf(path), leafName(path), true).record;
    m_records[path] = number;
    // Directories carry no content pointer. Files get one even when empty, because write() and
    // setSize() dereference it.
    m_model[path] = ItemState{true, nullptr, {}};
    record("mkdir " + path, Promise::oldOrNew, path, first);
    return number;
}

std::uint64_t Session::createFile(const std::string& path)
{
    std::size_t first = log().size();
    std::uint64_t number = m_volume->create(parentOf(path), leafName(path), false).record;
    m_records[path] = number;
    m_model[path] = ItemState{false, contentOf({}), {}};
    record("create " + path, Promise::oldOrNew, path, first);
    return number;
}

void Session::write(const std::string& path, std::uint64_t offset, const Bytes& data)
{
    std::size_t first = log().size();
    ItemState& item = m_model.at(path);
    // Data already in clusters is overwritten in place; resident data is
    // rewritten with its record, in one piece.
    bool inPlace = !m_volume->dataStream(recordOf(path)).residentValue;
    m_volume->write(recordOf(path), offset, data);
    // Works on a copy and gives the item a new pointer, so the trees stored with earlier steps
    // keep the old content.
    Bytes content = *item.data;
    // A write past the end fills the gap with zeros: 5 bytes at 20 into a 10-byte file give 25
    // bytes, with 10 to 19 zero.
    if (content.size() < offset + data.size())
        content.resize(std::size_t(offset + data.size()), 0);
    std::copy(data.begin(), data.end(), content.begin() + std::ptrdiff_t(offset));
    item.data = contentOf(std::move(content));
    record("write " + std::to_string(data.size()) + " at " + std::to_string(offset) + " into " + path,
           inPlace ? Promise::bytewise : Promise::oldOrNew, path, first);
}

void Session::setSize(const std::string& path, std::uint64_t size)
{
    std::size_t first = log().size();
    m_volume->setSize(recordOf(path), size, false);
    ItemState& item = m_model.at(path);
    Bytes content = *item.data;
    // Shrinking drops the tail, growing adds zeros.
    content.resize(std::size_t(size), 0);
    item.data = contentOf(std::move(content));
    record("set size of " + path + " to " + std::to_string(size), Promise::oldOrNew, path, first);
}

void Session::trim(const std::string& path)
{
    std::size_t first = log().size();
    m_volume->trimAllocation(recordOf(path));
    // The model is unchanged, so a cut here is judged against the same tree before and after.
    record("trim " + path, Promise::oldOrNew, path, first);
}

void Session::setStream(const std::string& path, const std::string& name, std::optional<Bytes> data)
{
    std::size_t first = log().size();
    m_volume->setStream(recordOf(path), name, data);
    ItemState& item = m_model.at(path);
    // No value deletes the stream, while an empty value sets a stream of length zero.
    if (data)
        item.streams[name] = contentOf(*data);
    else
        item.streams.erase(name);
    record((data ? "set stream " : "delete stream ") + name + " of " + path, Promise::oldOrNew, path, first);
}

void Session::makeLink(const std::string& path, const std::string& target)
{
    std::size_t first = log().size();
    m_records[path] = m_volume->symlink(parentOf(path), leafName(path), target).record;
    m_model[path] = ItemState{false, contentOf({}), {}, target};
    record("link " + path + " to " + target, Promise::oldOrNew, path, first);
}

void Session::link(const std::string& existing, const std::string& path)
{
    std::size_t first = log().size();
    m_volume->link(recordOf(existing), parentOf(path), leafName(path));
    // Both paths share one record number, so later operations through either reach the same
    // record.
    m_records[path] = recordOf(existing);
    m_model[path] = m_model.at(existing);
    record("link " + existing + " as " + path, Promise::oldOrNew, path, first);
}

void Session::rename(const std::string& from, const std::string& to)
{
    std::size_t first = log().size();
    // If the engine refuses by throwing, neither the maps nor the step list have changed, and the
    // session can go on with the old path.
    m_volume->rename(parentOf(from), leafName(from), parentOf(to), leafName(to));
    // A directory never has two names within one directory: the switch is
    // one commit there. Between two directories the move takes two commits,
    // and a cut between them leaves it in both, with everything below.
    const bool oneName = m_model.at(from).isDirectory && parentPath(from) == parentPath(to);
    moveSubtree(m_model, from, to);
    moveSubtree(m_records, from, to);
    record("rename " + from + " to " + to, oneName ? Promise::oldOrNew : Promise::bothNames, from, first);
}

void Session::renameOver(const std::string& from, const std::string& to)
{
    // Both directories are looked up before the log size is taken, so the step's range begins with
    // the rename itself.
    FSItemRef fromDirectory = driverItem(parentPath(from)), toDirectory = driverItem(parentPath(to));
    std::size_t first = log().size();
    std::exception_ptr error;
    m_driver->renameItem(nullptr, fromDirectory, FSFileName(leafName(from)), FSFileName(leafName(to)), toDirectory,
                         nullptr, [&](FSFileName, std::exception_ptr e) { error = e; });
    // Thrown before the model is touched, so a failed rename records no step.
    if (error)
        std::rethrow_exception(error);
    // The replaced target leaves both maps first; otherwise moveSubtree would keep its old entry
    // and drop the moved one.
    for (auto it = m_model.begin(); it != m_model.end();)
        it = within(it->first, to) ? m_model.erase(it) : std::next(it);
    for (auto it = m_records.begin(); it != m_records.end();)
        it = within(it->first, to) ? m_records.erase(it) : std::next(it);
    moveSubtree(m_model, from, to);
    moveSubtree(m_records, from, to);
    record("rename " + from + " over " + to, Promise::bothNames, from, first);
}

void Session::remove(const std::string& path)
{
    std::size_t first = log().size();
    m_volume->remove(parentOf(path), leafName(path));
    // Only this one key goes, so a directory must be empty by now. Other links to the same record
    // keep their entries.
    m_model.erase(path);
    m_records.erase(path);
    record("remove " + path, Promise::oldOrNew, path, first);
}

void Session::setTimes(const std::string& path)
{
    std::size_t first = log().size();
    // A fixed time instead of the current one, so each run asks for the same values. The model is
    // left as it was.
    const Date time = dateFromUnixSeconds(1700000000);
    m_volume->setTimes(recordOf(path), time, time, time);
    record("set times of " + path, Promise::oldOrNew, path, first);
}
