# Debian's build flags, taken as Debian's own tooling takes them: from
# dpkg-buildflags with all hardening on, for the architecture the compiler
# builds for (a cross compiler names it), so that they follow the
# distribution. That architecture also labels the package. CPack's DEB
# generator picks the programs to give dpkg-shlibdeps with `file`, which a
# minimal system lacks: without it the package would fail at its last step.
find_program(DPKG_ARCHITECTURE dpkg-architecture)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
find_program(BINSEARCH_FILE file)
if(NOT DPKG_ARCHITECTURE OR NOT DPKG_BUILDFLAGS OR NOT BINSEARCH_FILE)
  message(FATAL_ERROR "BINSEARCH_DEBIAN needs dpkg-architecture, dpkg-buildflags and file: "
      "apt-get install -y dpkg-dev file")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_CXX_COMPILER}
    ${DPKG_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE BINSEARCH_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      DEB_HOST_ARCH=${BINSEARCH_DEB_ARCH} ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  if(kind STREQUAL "LDFLAGS")
    add_link_options(${flags})
  else()
    add_compile_options(${flags})
  endif()
endforeach()
message(STATUS "Debian ${BINSEARCH_DEB_ARCH} build flags from dpkg-buildflags")

# A cross-compiled .deb's Depends are those of the target's own libraries,
# as dpkg-shlibdeps reads them from their symbols files. Those libraries are
# not installed here (each would have to carry the very version of the
# host's C library); their packages are downloaded from the target
# architecture's index and unpacked in the build, where dpkg-shlibdeps
# finds them beside their symbols files, as packages being built.
if(CMAKE_CROSSCOMPILING)
  set(target_packages ${PROJECT_BINARY_DIR}/debian-${BINSEARCH_DEB_ARCH})
  set(runtimes libc6 libstdc++6 libgcc-s1)
  if(NOT EXISTS ${target_packages}/unpacked)
    file(REMOVE_RECURSE ${target_packages})
    file(MAKE_DIRECTORY ${target_packages}/unpacking)
    list(TRANSFORM runtimes APPEND :${BINSEARCH_DEB_ARCH} OUTPUT_VARIABLE wanted)
    execute_process(COMMAND apt-get download ${wanted} WORKING_DIRECTORY ${target_packages}
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Cannot download ${wanted}, whose symbols give the package's Depends: "
          "${error}apt needs the ${BINSEARCH_DEB_ARCH} package index: as root, "
          "dpkg --add-architecture ${BINSEARCH_DEB_ARCH} && apt-get update "
          "(packaging/packages.sh install release does both)")
    endif()
    file(GLOB debs ${target_packages}/*.deb)
    foreach(deb IN LISTS debs)
      get_filename_component(name ${deb} NAME)
      string(REGEX REPLACE "_.*" "" name ${name})
      execute_process(COMMAND dpkg-deb -R ${deb} ${target_packages}/unpacking/${name}
          COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    file(RENAME ${target_packages}/unpacking ${target_packages}/unpacked) # all, or none
  endif()
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -a${BINSEARCH_DEB_ARCH} -qDEB_HOST_MULTIARCH
      OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB libraries LIST_DIRECTORIES true ${target_packages}/unpacked/*/lib/${multiarch}
      ${target_packages}/unpacked/*/usr/lib/${multiarch})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${libraries})
endif()
