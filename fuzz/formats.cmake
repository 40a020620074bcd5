# Parsers of stored formats: job lists and initialisation files.
zv_fuzz(job_list_parse ${CMAKE_CURRENT_SOURCE_DIR}/job_list_parse.cpp LIBS zv_common)
zv_fuzz(ini_read ${CMAKE_CURRENT_SOURCE_DIR}/ini_read.cpp LIBS zv_common)
