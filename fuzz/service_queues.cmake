# The service's local queue handlers: the first byte of an input picks the queue.
if(TARGET zv_service)
  zv_fuzz(service_queues ${CMAKE_CURRENT_SOURCE_DIR}/service_queues.cpp LIBS zv_service zv_testing)
endif()
