// Power cuts in the middle of a write: only the first sectors of write k
// reach the device (at the device's sector size, 512 bytes here). Records
// and index blocks carry an update sequence, so a torn one must read as
// corrupt, never as a mix of old and new, and the checker must name it;
// nothing may crash. Without a journal a torn record cannot be repaired:
// what it held is lost, and the checker reports it. Torn data and bitmap
// writes must leave only what the step promises anyway.
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/MFTMirror.h"
#include "tests/powercut/CutVerdict.h"
#include "tests/powercut/PowerCutRun.h"
#include "tests/support/ErrorText.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
const std::string tornText = "Block unvollständig geschrieben";

// The MFT record a write puts down whole, if it is one.
std::optional<std::uint64_t> recordWritten(NTFSVolume& volume, const LoggedWrite& write)
{
    const std::uint64_t cluster = std::uint64_t(volume.clusterSize());
    const std::uint64_t recordSize = std::uint64_t(volume.mftRecordSize());
    if (write.bytes.size() != recordSize)
        return std::nullopt;
    for (const Run& run : volume.mftRuns()) {
        if (!run.lcn || write.position < *run.lcn * cluster || write.position >= (*run.lcn + run.length) * cluster)
            continue;
        std::uint64_t offset = run.vcn * cluster + (write.position - *run.lcn * cluster);
        if (offset % recordSize == 0)
            return offset / recordSize;
    }
    return std::nullopt;
}

bool isIndexBlock(const LoggedWrite& write)
{
    return write.bytes.size() >= 4 && std::equal(write.bytes.begin(), write.bytes.begin() + 4, "INDX");
}

// Faults a detected torn structure may bring along: the tree misses what it
// held, and entries point at a record that cannot be read.
bool followsFromTear(const std::string& fault)
{
    return fault.find(tornText) != std::string::npos || fault.find("tree is neither") != std::string::npos
        || fault.find("zeigt auf freien MFT-Eintrag") != std::string::npos;
}

// Cuts of one write: after the first and before the last sector of records
// and index blocks, after the first sector of anything else. With
// BRELVARO_POWERCUT_TORN=all, after every sector of every write.
std::vector<std::size_t> cutsToTry(const LoggedWrite& write, std::uint64_t sectorSize, bool protectedStructure)
{
    std::vector<std::size_t> cuts = sectorCuts(write, sectorSize);
    const char* every = std::getenv("BRELVARO_POWERCUT_TORN");
    if (cuts.size() <= 1 || (every && std::string(every) == "all"))
        return cuts;
    if (protectedStructure)
        return {cuts.front(), cuts.back()};
    return {cuts.front()};
}

struct TornSummary {
    std::size_t images = 0, records = 0, blocks = 0, detected = 0, unnoticed = 0;
    std::vector<std::string> faults;
};

TornSummary tearEveryWrite(const Bytes& base, Session& session, std::uint64_t sectorSize)
{
    TornSummary summary;
    NTFSVolume& final = session.volume();
    const std::vector<LoggedWrite>& log = session.log();
    Bytes before = base;
    for (std::size_t k = 0; k < log.size(); ++k) {
        std::optional<std::uint64_t> record = recordWritten(final, log[k]);
        bool block = isIndexBlock(log[k]);
        CutPoint cut = cutPoint(session, k);
        for (std::size_t bytes : cutsToTry(log[k], sectorSize, record || block)) {
            Bytes image = before;
            applyPart(image, log[k], bytes);
            ++summary.images;
            summary.records += bool(record);
            summary.blocks += block;
            const std::string where = "write " + std::to_string(k + 1) + " of " + std::to_string(log.size())
                + " torn after " + std::to_string(bytes) + " bytes, in \u201E" + cut.step->title + "\u201C: ";
            try {
                if (record && *record < MFTMirror::minimumRecords) {
                    // One of the first records reads from its copy: whole, as it was before.
                    Bytes read = NTFSVolume(std::make_shared<ImageView>(image)).records().readRecordBytes(*record);
                    if (read != NTFSVolume(std::make_shared<ImageView>(before)).records().readRecordBytes(*record))
                        summary.faults.push_back(where + "record " + std::to_string(*record) +
                                                 " reads other than before");
                } else if (record) {
                    // The torn record must be refused, not read half old, half new.
                    std::string text = errorText(
                        [&] { NTFSVolume(std::make_shared<ImageView>(image)).records().readRecordBytes(*record); });
                    if (text.find(tornText) == std::string::npos)
                        summary.faults.push_back(where + "record " + std::to_string(*record) + " reads: " + text);
                }
                if (block) {
                    Bytes torn(image.begin() + std::ptrdiff_t(log[k].position),
                               image.begin() + std::ptrdiff_t(log[k].position + log[k].bytes.size()));
                    if (errorText([&] { applyFixups(torn, "INDX"); }).find(tornText) == std::string::npos)
                        summary.faults.push_back(where + "the torn index block passes its fixups");
                }
                CutVerdict verdict = judgeCut(image, *cut.before, *cut.step);
                bool detected = std::any_of(verdict.faults.begin(), verdict.faults.end(), [](const std::string& f) {
                    return f.find(tornText) != std::string::npos;
                });
                summary.detected += detected;
                summary.unnoticed += verdict.faults.empty();
                for (const std::string& fault : verdict.faults)
                    if (!(record || block) || !detected || !followsFromTear(fault))
                        summary.faults.push_back(where + fault);
            } catch (const std::exception& error) {
                summary.faults.push_back(where + "threw " + error.what());
            }
        }
        applyPart(before, log[k], log[k].bytes.size());
    }
    return summary;
}

class TornWrite : public ::testing::TestWithParam<std::tuple<std::string, Geometry>> {};

TEST_P(TornWrite, IsRefusedAsCorruptOrLeavesWhatTheStepPromises)
{
    const auto& [name, geometry] = GetParam();
    const Bytes* base = baseImage(geometry);
    if (!base)
        GTEST_SKIP() << "mkntfs fehlt";
    Session session(*base);
    workloadNamed(name).run(session);
    TornSummary summary = tearEveryWrite(*base, session, std::uint64_t(geometry.sectorSize));
    std::cout << name << " on " << geometry.name() << ": " << summary.images << " torn images (" << summary.records
              << " of records, " << summary.blocks << " of index blocks); " << summary.detected
              << " detected as torn, " << summary.unnoticed << " without a trace\n";
    EXPECT_GT(summary.detected, 0u);
    for (const std::string& fault : summary.faults)
        ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Workloads, TornWrite,
                         ::testing::Combine(::testing::Values("manyFiles", "renames", "mixed", "saves"),
                                            ::testing::Values(Geometry{4096, 512}, Geometry{512, 512})),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param).name();
                         });
} // namespace

namespace {
// Record 0 is the one record whose loss would take the whole volume: a torn
// write of it opens from the copy in $MFTMirr, and the next writable open
// puts that copy back, after which only lost space remains.
TEST(TornRecordZero, OpensFromItsCopyAndIsRestoredByTheNextWritableOpen)
{
    const Geometry geometry{4096, 512};
    const Bytes* base = baseImage(geometry);
    if (!base)
        GTEST_SKIP() << "mkntfs fehlt";
    Session session(*base);
    workloadNamed("manyFiles").run(session);
    const std::vector<LoggedWrite>& log = session.log();
    Bytes before = *base;
    int torn = 0;
    for (std::size_t k = 0; k < log.size(); ++k) {
        if (recordWritten(session.volume(), log[k]) == 0u) {
            ++torn;
            SCOPED_TRACE("write " + std::to_string(k + 1) + " torn after its first sector");
            auto device = std::make_shared<MemoryDevice>(before);
            applyPart(device->bytes, log[k], std::size_t(geometry.sectorSize));
            EXPECT_EQ(errorText([&] { NTFSVolume(std::make_shared<ImageView>(device->bytes)).list(5, false); }),
                      "no error");
            NTFSVolume(device).prepareForWriting();
            CutPoint cut = cutPoint(session, k);
            CutVerdict verdict = judgeCut(device->bytes, *cut.before, *cut.step);
            for (const std::string& fault : verdict.faults)
                ADD_FAILURE() << fault;
        }
        applyPart(before, log[k], log[k].bytes.size());
    }
    EXPECT_GT(torn, 2);
}
} // namespace
