/*
 * Builds, purely in memory, the first sixteen MFT records of a fresh volume and the $FILE_NAME
 * values of the first twelve. Each call of record() starts from a new record buffer and adds the
 * attributes common to the records, then those its switch picks by number. Cluster positions and
 * sizes come from the stored layout. nameOf() repeats the sizes for fileName(), so it has to
 * change together with the switch in record(). The records say where file contents lie; the
 * contents themselves are not part of them.
 */
#include "extension/format/NTFSSystemFiles.h"

#include <cassert>
#include <utility>

#include "extension/device/ByteWriter.h"
#include "extension/format/NTFSSystemValues.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/StandardInformation.h"
#include "extension/ntfs/VolumeInformation.h"

namespace brelvaro::format {

namespace {
constexpr std::uint16_t inUse = 0x0001;
constexpr std::uint16_t directory = 0x0003;        // in use, directory
constexpr std::uint16_t viewIndex = 0x0009;        // in use, view index
constexpr std::uint64_t secureRecord = 9;

// $Secure's view indexes by security hash and by security id.
constexpr std::uint32_t securityHashCollation = 0x12;
constexpr std::uint32_t unsignedLongCollation = 0x10;

// The text points to a string literal, so a copy stays valid for the whole run of the program.
struct Name {
    const char16_t* text;
    std::uint64_t allocatedSize;
    std::uint64_t dataSize;
    std::uint32_t attributes;
};

// The name of a system file as the root directory lists it, with the sizes
// its $FILE_NAME repeats.
Name nameOf(const NTFSLayout& l, std::uint64_t number)
{
    const std::uint64_t c = l.clusterBytes;
    // Allocated sizes are whole clusters, while data may end inside the last one: with 4 KiB
    // clusters $AttrDef occupies 4096 bytes for 2560 bytes of data. Zero sizes go to the records
    // that get no unnamed data or an empty one in record().
    switch (number) {
    case 0: return {u"$MFT", l.mftBytes(), l.mftBytes(), systemFileAttributes};
    case 1: return {u"$MFTMirr", l.mirrorClusters() * c, l.mirrorClusters() * c, systemFileAttributes};
    case 2: return {u"$LogFile", l.logClusters * c, l.logClusters * c, systemFileAttributes};
    case 3: return {u"$Volume", 0, 0, systemFileAttributes};
    case 4: return {u"$AttrDef", l.attrDefClusters() * c, NTFSLayout::attrDefBytes, systemFileAttributes};
    case 5: return {u".", 0, 0, systemDirectoryAttributes};
    case 6: return {u"$Bitmap", l.bitmapClusters * c, l.bitmapBytes, systemFileAttributes};
    case 7: return {u"$Boot", l.bootClusters * c, l.bootClusters * c, systemFileAttributes};
    case 8: return {u"$BadClus", 0, 0, systemFileAttributes};
    case 9: return {u"$Secure", 0, 0, systemViewIndexAttributes};
    case 10: return {u"$UpCase", l.upcaseClusters * c, NTFSLayout::upcaseBytes, systemFileAttributes};
    // Stands for number 11: fileName(), the caller, asserts that the number is below 12.
    default: return {u"$Extend", 0, 0, systemDirectoryAttributes};
    }
}

std::uint16_t headerFlags(std::uint64_t number)
{
    if (number == ntfs::SystemRecord::root || number == 11)
        return directory;
    return number == secureRecord ? viewIndex : inUse;
}

// A contiguous file: a single run that starts at the file's first cluster.
ntfs::RunList extent(std::uint64_t lcn, std::uint64_t clusters) { return {ntfs::Run {0, lcn, clusters}}; }
} // namespace

NTFSSystemFiles::NTFSSystemFiles(const NTFSLayout& layout, std::uint64_t time, std::string label)
    : m_layout(layout), m_time(time), m_label(std::move(label))
{
}

std::uint16_t NTFSSystemFiles::sequence(std::uint64_t number)
{
    // The record number doubles as the sequence number, so the root gets 5. Record 0 would get 0,
    // which NTFS does not use as a valid sequence number, so it takes 1, the same as record 1.
    return number == ntfs::SystemRecord::mft ? 1 : std::uint16_t(number);
}

std::uint64_t NTFSSystemFiles::reference(std::uint64_t number)
{
    // Uses the same sequence() that record() puts into the header; if the two differed, directory
    // entries would point to stale records. In the NTFS layout the root packs to
    // 0x0005000000000005.
    return ntfs::FileReference(number, sequence(number)).pack();
}

device::Bytes NTFSSystemFiles::fileName(std::uint64_t number) const
{
    // Checked in debug builds only. Without the check, numbers from 12 up would get the name
    // $Extend.
    assert(number < namedRecordCount);
    const Name name = nameOf(m_layout, number);
    // In the root directory, in the Win32-and-DOS namespace.
    ntfs::FileNameValue value;
    // The root directory is the parent of every named record, its own included.
    value.parent = ntfs::FileReference(ntfs::SystemRecord::root, sequence(ntfs::SystemRecord::root));
    value.times = ntfs::FileTimes::allAt(m_time);
    value.allocatedSize = name.allocatedSize;
    value.dataSize = name.dataSize;
    value.attributes = name.attributes;
    value.nameSpace = ntfs::FileNameValue::win32AndDOS;
    value.name = name.text;
    return value.encode();
}

device::Bytes NTFSSystemFiles::record(std::uint64_t number) const
{
    assert(number < recordCount);
    const NTFSLayout& l = m_layout;
    const std::uint64_t c = l.clusterBytes;
    device::Bytes record = ntfs::newRecordBuffer(NTFSLayout::mftRecordBytes, number, sequence(number), headerFlags(number));
    // These helpers add to the record above by reference, so the order of their calls is the order
    // in which attributes are inserted.
    auto resident = [&](std::uint32_t type, std::string_view name, const device::Bytes& value) {
        ntfs::insertAttribute(ntfs::encodeResidentAttribute(type, name, value, 0, false), record);
    };
    auto emptyIndex = [&](std::uint32_t indexedType, std::uint32_t collationRule) {
        return ntfs::IndexRoot::empty(indexedType, collationRule, NTFSLayout::indexBlockBytes, c);
    };
    // Runs count clusters but the three sizes are bytes, so allocated has to equal the run length
    // times c.
    auto nonResident = [&](std::uint32_t type, std::string_view name, const ntfs::RunList& runs, std::uint64_t allocated,
                           std::uint64_t dataSize, std::uint64_t initialized) {
        ntfs::insertAttribute(ntfs::encodeNonResidentAttribute(c, type, name, runs, allocated, dataSize, initialized, 0), record);
    };

    // Only $Secure carries its index flag here as well; the directory flag of the root and $Extend
    // appears in their $FILE_NAME alone.
    const ntfs::StandardInformation standard{ntfs::FileTimes::allAt(m_time),
                                       number == secureRecord ? systemViewIndexAttributes : systemFileAttributes};
    // Attributes are added in ascending type code from here through the switch, the order NTFS
    // keeps inside a record.
    resident(ntfs::AttrType::standardInformation, "", standard.encode());
    // Encoded directly because this attribute alone passes true as the last argument. Records 12
    // to 15 skip it, as fileName() has no name for them.
    if (number < namedRecordCount)
        ntfs::insertAttribute(ntfs::encodeResidentAttribute(ntfs::AttrType::fileName, "", fileName(number), 0, true), record);
    resident(ntfs::AttrType::securityDescriptor, "",
             number == ntfs::SystemRecord::root ? rootSecurityDescriptor() : systemSecurityDescriptor());

    switch (number) {
    case 0:
        nonResident(ntfs::AttrType::data, "", extent(l.mftLCN(), l.mftClusters), l.mftBytes(), l.mftBytes(), l.mftBytes());
        // Records 0-63 fit the first 8 bytes; the cluster holds room to grow.
        nonResident(ntfs::AttrType::bitmap, "", extent(l.mftBitmapLCN(), 1), c, 8, 8);
        break;
    case 1:
        // The whole cluster mirrors: as many records as it holds, at least four.
        nonResident(ntfs::AttrType::data, "", extent(l.mirrorLCN, l.mirrorClusters()), l.mirrorClusters() * c, l.mirrorClusters() * c,
                    l.mirrorClusters() * c);
        break;
    case 2:
        nonResident(ntfs::AttrType::data, "", extent(l.logLCN(), l.logClusters), l.logClusters * c, l.logClusters * c,
                    l.logClusters * c);
        break;
    case 3: {
        // An empty label still produces the attribute, with a value of zero length.
        device::Bytes label;
        device::appendUTF16(label, m_label);
        resident(ntfs::AttrType::volumeName, "", label);
        resident(ntfs::AttrType::volumeInformation, "", ntfs::VolumeInformation{3, 1, 0}.encode()); // NTFS 3.1, clean
        resident(ntfs::AttrType::data, "", {});
        break;
    }
    // Data and initialized size stop at 2560 bytes; the rest of the last cluster is slack.
    case 4:
        nonResident(ntfs::AttrType::data, "", extent(l.attrDefLCN(), l.attrDefClusters()), l.attrDefClusters() * c,
                    NTFSLayout::attrDefBytes, NTFSLayout::attrDefBytes);
        break;
    // Both directories start with an empty index root and no index blocks of their own; entries
    // are not added here.
    case 5:
    case 11:
        resident(ntfs::AttrType::indexRoot, ntfs::IndexRoot::directoryIndexName, emptyIndex(ntfs::AttrType::fileName, ntfs::IndexRoot::fileNameCollation));
        break;
    case 6:
        nonResident(ntfs::AttrType::data, "", extent(l.bitmapLCN(), l.bitmapClusters), l.bitmapClusters * c, l.bitmapBytes,
                    l.bitmapBytes);
        break;
    // $Boot starts at cluster 0, because the boot sector has to be the first sector of the volume.
    case 7:
        nonResident(ntfs::AttrType::data, "", extent(0, l.bootClusters), l.bootClusters * c, l.bootClusters * c,
                    l.bootClusters * c);
        break;
    case 8:
        // The unnamed stream is empty and separate from $Bad. $Bad has no cluster behind it, so
        // its initialized size is 0 although its nominal size is that of the volume: 1,000,000
        // clusters of 4 KiB give 4,096,000,000 bytes.
        resident(ntfs::AttrType::data, "", {});
        // One hole over the whole volume: no cluster is known to be bad.
        nonResident(ntfs::AttrType::data, "$Bad", {ntfs::Run {0, std::nullopt, l.clusterCount}}, l.clusterCount * c,
                    l.clusterCount * c, 0);
        break;
    // The descriptor store and both of its indexes start empty, since each record built here
    // carries its own $SECURITY_DESCRIPTOR. The indexed type is 0 because view indexes have keys
    // that are not attributes.
    case secureRecord:
        resident(ntfs::AttrType::data, "$SDS", {});
        resident(ntfs::AttrType::indexRoot, "$SDH", emptyIndex(0, securityHashCollation));
        resident(ntfs::AttrType::indexRoot, "$SII", emptyIndex(0, unsignedLongCollation));
        break;
    case 10:
        nonResident(ntfs::AttrType::data, "", extent(l.upcaseLCN(), l.upcaseClusters), l.upcaseClusters * c,
                    NTFSLayout::upcaseBytes, NTFSLayout::upcaseBytes);
        break;
    default:
        resident(ntfs::AttrType::data, "", {});
        // Links count names: the reserved records have none.
        device::setU16(record, 0, ntfs::RecordField::linkCount);
        break;
    }
    return record;
}

} // namespace brelvaro::format
