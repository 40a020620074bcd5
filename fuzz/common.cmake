# Parsers of outside bytes in the shared units.
zv_fuzz(record_decode ${CMAKE_CURRENT_SOURCE_DIR}/record_decode.cpp LIBS zv_common)
zv_fuzz(text_decipher ${CMAKE_CURRENT_SOURCE_DIR}/text_decipher.cpp LIBS zv_common)
zv_fuzz(base64_decode ${CMAKE_CURRENT_SOURCE_DIR}/base64_decode.cpp LIBS zv_common)
zv_fuzz(stream_framing ${CMAKE_CURRENT_SOURCE_DIR}/stream_framing.cpp LIBS zv_common)
