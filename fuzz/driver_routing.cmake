# Inputs the volume filter's request routing reads itself.
zv_fuzz(driver_routing ${CMAKE_CURRENT_SOURCE_DIR}/driver_routing.cpp LIBS zv_testing)
