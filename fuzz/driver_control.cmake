# Caller bytes of the filter's own control requests.
zv_fuzz(control_requests ${CMAKE_CURRENT_SOURCE_DIR}/control_requests.cpp LIBS zv_testing)
