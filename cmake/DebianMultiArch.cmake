# Run by cpack after it built the packages (CPACK_POST_BUILD_SCRIPTS): writes the Multi-Arch field,
# which CPack's DEB generator of CMake 3.25 cannot write, into the control file of each package
# that CPACK_ACL_MULTIARCH_SAME names (a CPACK_ name, so that cpack hands it on). The package is
# unpacked and built again with dpkg-deb, owned by root as cpack makes it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  string(REGEX REPLACE "_.*" "" name "${name}")
  if(NOT name IN_LIST CPACK_ACL_MULTIARCH_SAME)
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "(Architecture: [^\n]*\n)" "\\1Multi-Arch: same\n" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
