# Parsers of secure mode's records: sealed records, console grants, the stored replay window.
zv_fuzz(secure_record ${CMAKE_CURRENT_SOURCE_DIR}/secure_record.cpp LIBS zv_secure)
# Enrolment requests and accepts, trust updates, the stored trust, the site key's text form.
zv_fuzz(secure_enrolment ${CMAKE_CURRENT_SOURCE_DIR}/secure_enrolment.cpp LIBS zv_secure)
# The sealed file channel: handshake messages, stream messages, requests and replies, seals.
zv_fuzz(secure_file_channel ${CMAKE_CURRENT_SOURCE_DIR}/secure_file_channel.cpp LIBS zv_secure)
