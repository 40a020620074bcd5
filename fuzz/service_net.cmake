# The service's network entry points: the console and command-line datagrams, and the
# console's TCP stream.
if(TARGET zv_service)
  zv_fuzz(service_udp_dispatch ${CMAKE_CURRENT_SOURCE_DIR}/service_udp_dispatch.cpp
          LIBS zv_service zv_testing)
  zv_fuzz(service_tcp_framing ${CMAKE_CURRENT_SOURCE_DIR}/service_tcp_framing.cpp
          LIBS zv_service zv_testing)
endif()
