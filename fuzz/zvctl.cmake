# zvctl's command line.
zv_fuzz(zvctl_args ${CMAKE_CURRENT_SOURCE_DIR}/zvctl_args.cpp LIBS zv_zvctl)
