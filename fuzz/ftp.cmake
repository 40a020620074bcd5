# The FTP server's parsers of outside bytes: control lines and commands, and client paths.
zv_fuzz(ftp_commands ${CMAKE_CURRENT_SOURCE_DIR}/ftp_commands.cpp LIBS zv_transfer)
zv_fuzz(ftp_path ${CMAKE_CURRENT_SOURCE_DIR}/ftp_path.cpp LIBS zv_transfer)
