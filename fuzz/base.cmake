# Decoders of outside bytes in the base unit.
zv_fuzz(text_codecs ${CMAKE_CURRENT_SOURCE_DIR}/text_codecs.cpp LIBS zv_base)
