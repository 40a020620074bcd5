// The sentence the log gets for a volume that started Failed.
#include "host/start_advice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "base/bytes.h"
#include "driver/loader_codes.h"
#include "driver/volume_filter.h"

namespace zv::host {
namespace {

namespace code = drv::loader_code;

struct AdviceCase {
    const char* name;
    StartFacts facts;
    const char* says;  // a part of the sentence that tells the administrator what to do
};

TEST(StartAdvice, SaysWhatTheCodeMeansAndWhatToDo) {
    const AdviceCase cases[] = {
        {"sector_size_mismatch",
         {{code::kBootSectorUnusable, 0, 0}, 512, 4096},
         "start it with sector-size=4096"},
        {"sector_size_mismatch_other_way",
         {{code::kBootSectorUnusable, 0, 0}, 4096, 512},
         "start it with sector-size=512"},
        {"short_boot_sector",
         {{code::kBootSectorUnusable, 0, 0}, 512, 512},
         "smaller than one sector"},
        {"not_ntfs_at_all", {{code::kBootSectorUnusable, 0, 0}, 512, 0}, "smaller than one sector"},
        {"no_signature",
         {{code::kBootSectorUnusable, code::kBootDetailSignature, 0x1234}, 512, 0},
         "no boot signature (0x1234 found)"},
        {"fat",
         {{code::kBootSectorUnusable, code::kBootDetailOemId, 0x4F44534D}, 512, 0},
         "not NTFS (FAT or another file system)"},
        {"geometry", {{code::kGeometryOutOfRange, 0, 0}, 512, 512}, "repair the file system"},
        {"version", {{code::kHeaderVersionWrong, 0, 0}, 512, 512}, "another version of the driver"},
        {"header_removed",
         {{code::kHeaderStreamRemoved, 0, 0}, 512, 512},
         "switch protection on again"},
        {"record6", {{code::kRecord6Unusable, 0, 0}, 512, 512}, "($Volume or $Bitmap) is damaged"},
        {"no_free_cluster", {{code::kNoFreeCluster, 0, 0}, 512, 512}, "free some space"},
        {"lower_failed",
         {{code::kLowerTransferFailed, 0xC0000185, 2}, 512, 512},
         "failed a transfer (status 0xC0000185)"},
        {"online_failed",
         {{drv::kErrOnlineFailed, 0xC0000010, 0}, 512, 512},
         "failed a transfer (status 0xC0000010)"},
        {"cut_image", {{code::kShortMftRecords, 0, 0}, 512, 512}, "a cut image?"},
        {"memory", {{code::kNoMemFreeMap, 0, 0}, 512, 512}, "more memory is free"},
        {"foreign_boot_sector",
         {{drv::kErrForeignBootSector, 0, 0}, 512, 512},
         "rewritten with another file system"},
        {"unknown", {{drv::LastErrorCode{0x4242}, 7, 8}, 512, 512}, "report the three numbers"},
    };
    for (const auto& c : cases) {
        const std::string text = explain_start_failure(c.facts);
        EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
        // The numbers stay in the sentence: they are what a support call asks for.
        char numbers[64];
        std::snprintf(numbers, sizeof numbers,
                      "last error 0x%X (%u, %u): ", raw(c.facts.error.code), c.facts.error.detail1,
                      c.facts.error.detail2);
        EXPECT_EQ(text.rfind("started unprotected, ", 0), 0u) << c.name << ": " << text;
        EXPECT_NE(text.find(numbers), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(text.back(), '.') << c.name;
    }
}

TEST(StartAdvice, EveryLoaderCodeHasItsOwnAdvice) {
    // Each code a start can end with is explained, none falls to the catch-all.
    const drv::LastErrorCode codes[] = {
        code::kGeometryOutOfRange,
        code::kNoFreeCluster,
        code::kHeaderRunListBad,
        code::kNoMemBootSector,
        code::kNoMemMftRecords,
        code::kNoMemHeader,
        code::kNoMemMftReread,
        code::kNoMemNewStreamBitmap,
        code::kNoMemFreeMap,
        code::kNoMemTargetMap,
        code::kShortMftRecords,
        code::kShortHeaderSector,
        code::kShortProtectedBitmap,
        code::kShortNewStreamBitmap,
        code::kShortBitmapSectorWrite,
        code::kShortMftRecordWrite,
        code::kShortMirrorRecordWrite,
        code::kShortNewHeaderWrite,
        code::kShortMftReread,
        code::kLowerTransferFailed,
        code::kRecord3MultiSectorLoad,
        code::kRecord6Unusable,
        code::kRecord3ListCorruptLoad,
        code::kRecord3MultiSectorRemove,
        code::kRecord3ListCorruptRemove,
        code::kHeaderStreamAbsent,
        code::kHeaderStreamNotRemoved,
        code::kRecord3NoRoom,
        code::kRecord3PrepareCreate,
        code::kRecord3PrepareRemove,
        code::kBitmapSectorOutsideRuns,
        code::kHeaderMagicWrong,
        code::kHeaderVersionWrong,
        code::kHeaderStreamRemoved,
        drv::kErrOnlineFailed,
        drv::kErrForeignBootSector,
    };
    for (const auto c : codes) {
        const std::string text = explain_start_failure({{c, 0, 0}, 512, 512});
        EXPECT_EQ(text.find("no advice"), std::string::npos) << c << ": " << text;
    }
}

TEST(StartAdvice, BytesPerSectorOnlyFromAnNtfsBootSector) {
    std::array<std::uint8_t, 512> ntfs{};
    std::memcpy(ntfs.data() + 3, "NTFS    ", 8);
    store_le16(ntfs.data() + 11, 4096);
    store_le16(ntfs.data() + 510, 0xAA55);
    EXPECT_EQ(ntfs_bytes_per_sector(ntfs.data()), 4096u);

    auto fat = ntfs;
    std::memcpy(fat.data() + 3, "MSDOS5.0", 8);
    EXPECT_EQ(ntfs_bytes_per_sector(fat.data()), 0u);
    auto unsigned_sector = ntfs;
    store_le16(unsigned_sector.data() + 510, 0);
    EXPECT_EQ(ntfs_bytes_per_sector(unsigned_sector.data()), 0u);
}

}  // namespace
}  // namespace zv::host
