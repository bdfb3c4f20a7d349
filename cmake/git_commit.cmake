# Writes OUTPUT (a header defining TARNIX_GIT_COMMIT) from the checkout in
# SOURCE_DIR. Run at every build, so that a commit made after configuring is
# still the one a binary names; the header is only rewritten when the commit
# changes, so an unchanged tree recompiles nothing.
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND out)
    set(commit "${out}")
    # A binary built from edited files is not the commit it names.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} diff --quiet HEAD --
                    RESULT_VARIABLE dirty ERROR_QUIET)
    if(NOT dirty EQUAL 0)
      set(commit "${commit}-modified")
    endif()
  endif()
endif()
file(WRITE ${OUTPUT}.tmp "#define TARNIX_GIT_COMMIT \"${commit}\"\n")
configure_file(${OUTPUT}.tmp ${OUTPUT} COPYONLY)
