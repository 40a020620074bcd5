#pragma once
// Last-error codes of the volume loader and the header write: each names one place of
// failure, so a support call can tell from the three numbers where a start went wrong.
#include <cstdint>

namespace zv::drv::loader_code {

inline constexpr std::uint32_t kNone = 0;

// Boot sector and geometry.
inline constexpr std::uint32_t kBootSectorUnusable = 1;  // details: 1 = signature, 2 = OEM id
inline constexpr std::uint32_t kGeometryOutOfRange = 2;
inline constexpr std::uint32_t kBootDetailSignature = 1;
inline constexpr std::uint32_t kBootDetailOemId = 2;

// New header stream and its run list.
inline constexpr std::uint32_t kNoFreeCluster = 0x000C;
inline constexpr std::uint32_t kHeaderRunListBad = 0x0383;

// No memory in a loader step.
inline constexpr std::uint32_t kNoMemBootSector = 0x9710;
inline constexpr std::uint32_t kNoMemMftRecords = 0x9711;
inline constexpr std::uint32_t kNoMemHeader = 0x97B1;
inline constexpr std::uint32_t kNoMemMftReread = 0x9810;
inline constexpr std::uint32_t kNoMemNewStreamBitmap = 0x1222;
inline constexpr std::uint32_t kNoMemFreeMap = 0x9900;
inline constexpr std::uint32_t kNoMemTargetMap = 0x9909;

// A loader transfer could not be started.
inline constexpr std::uint32_t kStartBootSector = 0xA0F1;
inline constexpr std::uint32_t kStartMftRecords = 0x9799;
inline constexpr std::uint32_t kStartHeaderSector = 0x97B2;
inline constexpr std::uint32_t kStartMftReread = 0x9821;
inline constexpr std::uint32_t kStartNewStreamBitmap = 0x1223;
inline constexpr std::uint32_t kStartProtectedBitmapNext = 0x1224;
inline constexpr std::uint32_t kStartProtectedBitmapFirst = 0x9901;
inline constexpr std::uint32_t kStartBitmapSectorWrite = 0x97A1;
inline constexpr std::uint32_t kStartMftRecordWrite = 0x9784;
inline constexpr std::uint32_t kStartMirrorRecordWrite = 0x9754;
inline constexpr std::uint32_t kStartNewHeaderWrite = 0x9755;
inline constexpr std::uint32_t kStartRemovalRecordWrite = 0xA0FD;

// A loader transfer returned fewer bytes than asked.
inline constexpr std::uint32_t kShortMftRecords = 0x9712;
inline constexpr std::uint32_t kShortHeaderSector = 0x9713;
inline constexpr std::uint32_t kShortProtectedBitmap = 0x9700;
inline constexpr std::uint32_t kShortNewStreamBitmap = 0x9701;
inline constexpr std::uint32_t kShortBitmapSectorWrite = 0x9702;
inline constexpr std::uint32_t kShortMftRecordWrite = 0x9703;
inline constexpr std::uint32_t kShortMirrorRecordWrite = 0x9704;
inline constexpr std::uint32_t kShortNewHeaderWrite = 0x9705;
inline constexpr std::uint32_t kShortMftReread = 0x9706;

// Failures below the filter (detail 1 = status; detail 2 = loader step).
inline constexpr std::uint32_t kLowerTransferFailed = 0x97B0;
inline constexpr std::uint32_t kOnlineFailedBelow = 0xA0F0;

// MFT records.
inline constexpr std::uint32_t kRecord3MultiSectorLoad = 0xA0F2;
inline constexpr std::uint32_t kRecord6Unusable = 0xA0F3;
inline constexpr std::uint32_t kRecord3ListCorruptLoad = 0xA0F4;
inline constexpr std::uint32_t kRecord3MultiSectorRemove = 0xA0F8;
inline constexpr std::uint32_t kRecord3ListCorruptRemove = 0xA0F9;
inline constexpr std::uint32_t kHeaderStreamAbsent = 0xA0FA;
inline constexpr std::uint32_t kHeaderStreamNotRemoved = 0xA0FB;
inline constexpr std::uint32_t kRecord3NoRoom = 0xA0F6;
inline constexpr std::uint32_t kRecord3PrepareCreate = 0xA0F7;
inline constexpr std::uint32_t kRecord3PrepareRemove = 0xA0FC;
inline constexpr std::uint32_t kBitmapSectorOutsideRuns = 0x97A0;

// Header sector.
inline constexpr std::uint32_t kHeaderMagicWrong = 0xBAD0;
inline constexpr std::uint32_t kHeaderVersionWrong = 0xBAD1;
inline constexpr std::uint32_t kHeaderStreamRemoved = 0xEEE0;
inline constexpr std::uint32_t kUnknownLoaderStep = 0xDEAD;

// Header write (settings changes and the loader).
inline constexpr std::uint32_t kHeaderWriteNoRequest = 0xDF01;
inline constexpr std::uint32_t kHeaderWriteNoBuffer = 0xDF02;
inline constexpr std::uint32_t kHeaderWriteNoSubRequest = 0xDF03;
inline constexpr std::uint32_t kHeaderWriteShort = 0xDF10;

}  // namespace zv::drv::loader_code
