# Whether this host runs the program, and with what: `launcher` (its
# emulator, or nothing) and `cannot_run`, why it cannot, empty if it can.
# Asked at every configure, with or without the tests, and kept in the
# cache, where the release reads it: a program is run there exactly where
# its tests run it.
set(cannot_run "")
if(CMAKE_CROSSCOMPILING)
  set(launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# check_x86_32(WHY): the kernel must run 32-bit x86 programs, which an x86_64
# kernel can be built or booted without; `cannot_run` is WHY if it does not.
function(check_x86_32 why)
  execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/runs-x86-32.sh ${PROJECT_BINARY_DIR}
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  if(status EQUAL 1)
    set(cannot_run "${why}" PARENT_SCOPE)
  elseif(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot tell whether this host runs 32-bit x86 programs: ${error}")
  endif()
endfunction()

# Without an emulator, only a 32-bit x86 Linux program can run, as it is.
if(CMAKE_CROSSCOMPILING AND NOT launcher)
  if(CMAKE_SYSTEM_NAME STREQUAL CMAKE_HOST_SYSTEM_NAME AND CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
    check_x86_32("no emulator found, and this host runs no 32-bit x86 programs")
  else()
    set(cannot_run "no emulator to run the ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} program")
  endif()
endif()

# Wine runs a 32-bit program with its 32-bit loader, itself an i386 program
# (Debian's wine32 puts it in /usr/lib/wine), so only where the kernel runs
# 32-bit x86 code. Where either is missing `wine` may still start (as
# wine64), and then the program writes nothing and ends with status 0. So
# the check runs 32-bit code: the kernel's answer, then the loader's
# --version (is there one, and does it start?). A wine built for the new
# WoW64, with no 32-bit loader, is not recognised: there the 32-bit program
# is not run. The 64-bit program needs wine64 alone.
if(WIN32 AND launcher MATCHES "wine")
  get_filename_component(wine_dir "${launcher}" DIRECTORY)
  set(loader ${launcher})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(loader "")
    foreach(candidate /usr/lib/wine/wine ${wine_dir}/wine32 ${wine_dir}/wine)
      if(NOT loader AND EXISTS ${candidate})
        file(READ ${candidate} header LIMIT 20 HEX)
        if(header MATCHES "^7f454c4601.*0300$") # ELF, 32-bit, machine i386
          set(loader ${candidate})
        endif()
      endif()
    endforeach()
    check_x86_32("this host runs no 32-bit x86 programs")
    if(NOT cannot_run AND NOT loader)
      set(cannot_run "wine's 32-bit loader is not installed (Debian: wine32)")
    endif()
  endif()
  if(NOT cannot_run)
    execute_process(COMMAND ${loader} --version RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(cannot_run "${loader} does not start (${status})")
    endif()
  endif()
endif()
set(BINSEARCH_CANNOT_RUN "${cannot_run}" CACHE INTERNAL "Why the program cannot run here; empty if it can")
