# The console's status listener: a transfer from a PC.
if(TARGET zv_console)
  zv_fuzz(console_status ${CMAKE_CURRENT_SOURCE_DIR}/console_status.cpp LIBS zv_console zv_testing)
endif()
# The console's secure-mode inputs: pasted public keys, the site's register, sealed answers.
if(TARGET zv_console)
  zv_fuzz(console_keys ${CMAKE_CURRENT_SOURCE_DIR}/console_keys.cpp LIBS zv_console zv_testing)
endif()
