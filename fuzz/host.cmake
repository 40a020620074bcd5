# The volume host's lower device.
zv_fuzz(host_dsm_record ${CMAKE_CURRENT_SOURCE_DIR}/host_dsm_record.cpp LIBS zv_volume_host)
