# Parsers of the NTFS structures and of the settings sector read from a volume.
zv_fuzz(ntfs_boot_sector ${CMAKE_CURRENT_SOURCE_DIR}/ntfs_boot_sector.cpp LIBS zv_testing)
zv_fuzz(ntfs_mft_record ${CMAKE_CURRENT_SOURCE_DIR}/ntfs_mft_record.cpp LIBS zv_testing)
zv_fuzz(protection_header ${CMAKE_CURRENT_SOURCE_DIR}/protection_header.cpp LIBS zv_testing)
# The partition table of a whole disk.
zv_fuzz(partition_table ${CMAKE_CURRENT_SOURCE_DIR}/partition_table.cpp LIBS zv_driver)
