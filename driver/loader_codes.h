#pragma once
// Last-error codes of the volume loader and the header write: each names one place of
// failure, so a support call can tell from the three numbers where a start went wrong.
#include <cstdint>

#include "driver/last_error.h"

namespace zv::drv::loader_code {

// Boot sector and geometry.
inline constexpr LastErrorCode kBootSectorUnusable{1};  // details: 1 = signature, 2 = OEM id
inline constexpr LastErrorCode kGeometryOutOfRange{2};
// Details of kBootSectorUnusable: plain numbers, like every detail.
inline constexpr std::uint32_t kBootDetailSignature = 1;
inline constexpr std::uint32_t kBootDetailOemId = 2;

// New header stream and its run list.
inline constexpr LastErrorCode kNoFreeCluster{0x000C};
inline constexpr LastErrorCode kHeaderRunListBad{0x0383};

// No memory in a loader step.
inline constexpr LastErrorCode kNoMemBootSector{0x9710};
inline constexpr LastErrorCode kNoMemMftRecords{0x9711};
inline constexpr LastErrorCode kNoMemHeader{0x97B1};
inline constexpr LastErrorCode kNoMemMftReread{0x9810};
inline constexpr LastErrorCode kNoMemNewStreamBitmap{0x1222};
inline constexpr LastErrorCode kNoMemFreeMap{0x9900};
inline constexpr LastErrorCode kNoMemTargetMap{0x9909};

// A loader transfer could not be started.
inline constexpr LastErrorCode kStartBootSector{0xA0F1};
inline constexpr LastErrorCode kStartMftRecords{0x9799};
inline constexpr LastErrorCode kStartHeaderSector{0x97B2};
inline constexpr LastErrorCode kStartMftReread{0x9821};
inline constexpr LastErrorCode kStartNewStreamBitmap{0x1223};
inline constexpr LastErrorCode kStartProtectedBitmapNext{0x1224};
inline constexpr LastErrorCode kStartProtectedBitmapFirst{0x9901};
inline constexpr LastErrorCode kStartBitmapSectorWrite{0x97A1};
inline constexpr LastErrorCode kStartMftRecordWrite{0x9784};
inline constexpr LastErrorCode kStartMirrorRecordWrite{0x9754};
inline constexpr LastErrorCode kStartNewHeaderWrite{0x9755};
inline constexpr LastErrorCode kStartRemovalRecordWrite{0xA0FD};

// A loader transfer returned fewer bytes than asked.
inline constexpr LastErrorCode kShortMftRecords{0x9712};
inline constexpr LastErrorCode kShortHeaderSector{0x9713};
inline constexpr LastErrorCode kShortProtectedBitmap{0x9700};
inline constexpr LastErrorCode kShortNewStreamBitmap{0x9701};
inline constexpr LastErrorCode kShortBitmapSectorWrite{0x9702};
inline constexpr LastErrorCode kShortMftRecordWrite{0x9703};
inline constexpr LastErrorCode kShortMirrorRecordWrite{0x9704};
inline constexpr LastErrorCode kShortNewHeaderWrite{0x9705};
inline constexpr LastErrorCode kShortMftReread{0x9706};

// The commit mark after the header sector.
inline constexpr LastErrorCode kStartCommitMark{0x97B3};
inline constexpr LastErrorCode kShortCommitMark{0x9714};

// Failures below the filter (detail 1 = status; detail 2 = loader step).
inline constexpr LastErrorCode kLowerTransferFailed{0x97B0};

// MFT records.
inline constexpr LastErrorCode kRecord3MultiSectorLoad{0xA0F2};
inline constexpr LastErrorCode kRecord6Unusable{0xA0F3};
inline constexpr LastErrorCode kRecord3ListCorruptLoad{0xA0F4};
inline constexpr LastErrorCode kRecord3MultiSectorRemove{0xA0F8};
inline constexpr LastErrorCode kRecord3ListCorruptRemove{0xA0F9};
inline constexpr LastErrorCode kHeaderStreamAbsent{0xA0FA};
inline constexpr LastErrorCode kHeaderStreamNotRemoved{0xA0FB};
inline constexpr LastErrorCode kRecord3NoRoom{0xA0F6};
inline constexpr LastErrorCode kRecord3PrepareCreate{0xA0F7};
inline constexpr LastErrorCode kRecord3PrepareRemove{0xA0FC};
inline constexpr LastErrorCode kBitmapSectorOutsideRuns{0x97A0};

// Header sector.
inline constexpr LastErrorCode kHeaderMagicWrong{0xBAD0};
inline constexpr LastErrorCode kHeaderVersionWrong{0xBAD1};
inline constexpr LastErrorCode kHeaderStreamRemoved{0xEEE0};
inline constexpr LastErrorCode kUnknownLoaderStep = kErrNoLoader;  // the same place to support

// Header write (settings changes and the loader).
inline constexpr LastErrorCode kHeaderWriteNoRequest{0xDF01};
inline constexpr LastErrorCode kHeaderWriteNoBuffer{0xDF02};
inline constexpr LastErrorCode kHeaderWriteNoSubRequest{0xDF03};
inline constexpr LastErrorCode kHeaderWriteShort{0xDF10};

}  // namespace zv::drv::loader_code
