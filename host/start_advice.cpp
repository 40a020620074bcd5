#include "host/start_advice.h"

#include <initializer_list>

#include "base/bytes.h"
#include "base/hex.h"
#include "driver/loader_codes.h"
#include "driver/ntfs.h"
#include "driver/volume_filter.h"

namespace zv::host {
namespace {

namespace code = drv::loader_code;
using drv::LastErrorCode;

struct Advice {
    std::initializer_list<LastErrorCode> codes;
    const char* text;
};

// The advice names the plugin's own parameters and the tools of ntfs-3g, which is what the
// administrator has at hand on this system.
const Advice kAdvice[] = {
    {{code::kGeometryOutOfRange},
     "the NTFS boot sector describes a layout no volume can have (sector, cluster or file "
     "record size, or the MFT, out of range); repair the file system (ntfsfix) and restart"},
    {{code::kNoFreeCluster},
     "the volume has no free cluster left for the protection header; free some space and "
     "restart"},
    {{code::kHeaderRunListBad, code::kRecord3MultiSectorLoad, code::kRecord3ListCorruptLoad,
      code::kRecord3MultiSectorRemove, code::kRecord3ListCorruptRemove, code::kRecord6Unusable,
      code::kHeaderStreamAbsent, code::kHeaderStreamNotRemoved, code::kRecord3NoRoom,
      code::kRecord3PrepareCreate, code::kRecord3PrepareRemove, code::kBitmapSectorOutsideRuns},
     "the NTFS metadata the filter needs ($Volume or $Bitmap) is damaged or full; repair the "
     "file system (ntfsfix) and restart"},
    {{code::kHeaderVersionWrong},
     "the protection header was written by another version of the driver; serve the volume "
     "with the version that wrote it, or with this one once the header has been removed"},
    {{code::kHeaderMagicWrong, code::kHeaderStreamRemoved},
     "the protection header was damaged and has been removed; restart the volume and a fresh "
     "one (protection off) is created, then switch protection on again"},
    {{code::kLowerTransferFailed, drv::kErrOnlineFailed, drv::kErrTransferFailed},
     "the disk or image below failed a transfer (status {status}); check lower= and the "
     "device, then restart"},
    {{code::kShortMftRecords, code::kShortHeaderSector, code::kShortProtectedBitmap,
      code::kShortNewStreamBitmap, code::kShortBitmapSectorWrite, code::kShortMftRecordWrite,
      code::kShortMirrorRecordWrite, code::kShortNewHeaderWrite, code::kShortMftReread,
      code::kHeaderWriteShort},
     "the disk or image below ended early: it is smaller than its file system says (a cut "
     "image?); give lower= the whole volume and restart"},
    {{code::kNoMemBootSector, code::kNoMemMftRecords, code::kNoMemHeader, code::kNoMemMftReread,
      code::kNoMemNewStreamBitmap, code::kNoMemFreeMap, code::kNoMemTargetMap, drv::kErrNoIoRequest,
      code::kHeaderWriteNoRequest, code::kHeaderWriteNoBuffer},
     "memory ran out; restart the volume when more memory is free"},
    {{drv::kErrForeignBootSector},
     "the boot sector was rewritten with another file system while the volume ran; restart "
     "the volume to load what is on it now"},
};

// The meaning of code 1: which of the boot sector's checks failed.
std::string boot_sector_advice(const StartFacts& f) {
    const drv::LastError& e = f.error;
    if (e.detail1 == code::kBootDetailSignature)
        return "the volume's first sector carries no boot signature (" + hex_text(e.detail2, 4) +
               " found): it holds no file system, so there is nothing to protect; format it "
               "with mkntfs";
    if (e.detail1 == code::kBootDetailOemId)
        return "the volume is not NTFS (FAT or another file system); only NTFS volumes can be "
               "protected, it is served unprotected";
    if (f.boot_sector_size != 0 && f.boot_sector_size != f.served_sector_size)
        return "its NTFS file system has " + std::to_string(f.boot_sector_size) +
               "-byte sectors but the volume is served with " +
               std::to_string(f.served_sector_size) +
               "-byte sectors; start it with sector-size=" + std::to_string(f.boot_sector_size);
    return "the boot sector could not be read whole (the disk or image is smaller than one "
           "sector); check lower=";
}

std::string fill(std::string text, const drv::LastError& e) {
    const std::string key = "{status}";
    if (const auto at = text.find(key); at != std::string::npos)
        text.replace(at, key.size(), hex_text(e.detail1, 8));
    return text;
}

}  // namespace

std::uint32_t ntfs_bytes_per_sector(const std::uint8_t* b) {
    return drv::ntfs::is_ntfs_boot_sector({b, 512}) ? load_le16(b + 11) : 0;
}

std::string explain_start_failure(const StartFacts& f) {
    const drv::LastError& e = f.error;
    std::string what;
    if (e.code == code::kBootSectorUnusable) {
        what = boot_sector_advice(f);
    } else {
        for (const Advice& a : kAdvice)
            for (LastErrorCode c : a.codes)
                if (c == e.code) what = fill(a.text, e);
    }
    if (what.empty())
        what =
            "the start failed at a place this host has no advice for; report the three "
            "numbers";
    return "started unprotected, last error " + hex_text(raw(e.code)) + " (" +
           std::to_string(e.detail1) + ", " + std::to_string(e.detail2) + "): " + what + ".";
}

}  // namespace zv::host
