# The volume loader fed damaged boot sectors and MFT records, with faults below it.
zv_fuzz(volume_loader ${CMAKE_CURRENT_SOURCE_DIR}/volume_loader.cpp LIBS zv_testing)
