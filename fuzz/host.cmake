# The volume host's lower device.
zv_fuzz(host_dsm_record ${CMAKE_CURRENT_SOURCE_DIR}/host_dsm_record.cpp LIBS zv_volume_host)
# The journal of a commit of the rest of a whole disk.
zv_fuzz(rest_journal ${CMAKE_CURRENT_SOURCE_DIR}/rest_journal.cpp LIBS zv_volume_host)
