# Parsers of outside bytes in the platform layer and the control-request records.
zv_fuzz(arp_table ${CMAKE_CURRENT_SOURCE_DIR}/arp_table.cpp LIBS zv_platform)
zv_fuzz(control_frame ${CMAKE_CURRENT_SOURCE_DIR}/control_frame.cpp LIBS zv_platform)
