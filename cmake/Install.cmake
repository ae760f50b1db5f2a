# Install rules. Each part is a component that cmake/Packaging.cmake turns into a package of its
# own: "plugin" (the module and its notes), "dev" (the host interface header, the CMake package
# and pkg-config file that find it, the kit's example host) and "tools" (aclhost and aclpeer with
# their manual pages and sample files). Every component has its own documentation folder, named
# as its package, holding the copyright note and the change log.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ACL_INSTALL_PLUGINDIR "${CMAKE_INSTALL_LIBDIR}/metadata-plugins" CACHE STRING
    "Folder of the plug-in module, relative to the installation prefix")
# The Debian architecture this build is for: it names the packages and this build's part of the
# CMake package.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ACL_DEB_ARCHITECTURE amd64)
else()
  set(ACL_DEB_ARCHITECTURE i386)
endif()
# In the architecture-independent folder, which CMake searches for every configuration: a host of
# an architecture whose plug-in is not installed then finds the package and is told so, where under
# lib/<triplet> it would find nothing and hear only that the package is not installed. The files
# there are the same for every architecture, but for one part per architecture that names its
# plug-in, so the kits of both may be installed side by side.
set(ACL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_DATADIR}/cmake/MetadataModelACLenel")
set(ACL_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(ACL_PACKAGE_BASENAME metadatamodelaclenel)
set(ACL_PACKAGE_CONTACT "The MetadataModelACLenel developers <developers@metadatamodelaclenel.invalid>")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ACL_INSTALL_STAGE "${PROJECT_BINARY_DIR}/install-stage")
# SOURCE_DATE_EPOCH, when set, dates the change log, so a package build can be repeated exactly.
string(TIMESTAMP ACL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Writes <source>.gz compressed the way Debian's tools compress documentation: best ratio, no
# name or time stamp.
function(acl_gzip source)
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${source}.gz" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${source}")
  endif()
endfunction()

configure_file(packaging/changelog.in "${ACL_INSTALL_STAGE}/changelog" @ONLY)
acl_gzip("${ACL_INSTALL_STAGE}/changelog")
foreach(component plugin dev tools)
  set(docdir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${ACL_PACKAGE_BASENAME}-${component}")
  install(FILES packaging/copyright "${ACL_INSTALL_STAGE}/changelog.gz" DESTINATION "${docdir}" COMPONENT ${component})
  set(ACL_INSTALL_DOCDIR_${component} "${docdir}")
endforeach()
set(ACL_INSTALLED_PLUGIN "${CMAKE_INSTALL_PREFIX}/${ACL_INSTALL_PLUGINDIR}/libMetadataModelACLenel.so")
# aclhost falls back on the installed plug-in when no LIB is given.
target_compile_definitions(aclhost PRIVATE ACLHOST_INSTALLED_PLUGIN="${ACL_INSTALLED_PLUGIN}")
set(ACL_INSTALLED_EXAMPLES "${CMAKE_INSTALL_PREFIX}/${ACL_INSTALL_DOCDIR_tools}/examples")

# plugin: a module that hosts load by path, so it goes to a plug-in folder of its own.
install(TARGETS MetadataModelACLenel LIBRARY DESTINATION "${ACL_INSTALL_PLUGINDIR}" COMPONENT plugin)
install(FILES README.md DESTINATION "${ACL_INSTALL_DOCDIR_plugin}" COMPONENT plugin)

# dev: the headers of include/ are the contract; the interface target carries their include path.
install(TARGETS acl_plugin_interface EXPORT MetadataModelACLenelTargets COMPONENT dev)
install(EXPORT MetadataModelACLenelTargets NAMESPACE MetadataModelACLenel::
        DESTINATION "${ACL_INSTALL_CMAKEDIR}" COMPONENT dev)
install(DIRECTORY include/ DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT dev)
configure_package_config_file(cmake/MetadataModelACLenelConfig.cmake.in
  "${ACL_INSTALL_STAGE}/MetadataModelACLenelConfig.cmake"
  INSTALL_DESTINATION "${ACL_INSTALL_CMAKEDIR}"
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
configure_file(cmake/MetadataModelACLenelPlugin.cmake.in
  "${ACL_INSTALL_STAGE}/MetadataModelACLenelPlugin-${ACL_DEB_ARCHITECTURE}.cmake" @ONLY)
# The architecture is the main file's to judge, which can name both the host's and the installed
# ones. The version file then checks the version alone and is the same for every architecture:
# made without this build's pointer size, which it would name even where it ignores it.
function(acl_write_version_file file)
  set(CMAKE_SIZEOF_VOID_P "")
  write_basic_package_version_file("${file}" COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
endfunction()
acl_write_version_file("${ACL_INSTALL_STAGE}/MetadataModelACLenelConfigVersion.cmake")
install(FILES "${ACL_INSTALL_STAGE}/MetadataModelACLenelConfig.cmake"
              "${ACL_INSTALL_STAGE}/MetadataModelACLenelConfigVersion.cmake"
              "${ACL_INSTALL_STAGE}/MetadataModelACLenelPlugin-${ACL_DEB_ARCHITECTURE}.cmake"
        DESTINATION "${ACL_INSTALL_CMAKEDIR}" COMPONENT dev)
configure_file(packaging/metadatamodelaclenel.pc.in "${ACL_INSTALL_STAGE}/${ACL_PACKAGE_BASENAME}.pc" @ONLY)
install(FILES "${ACL_INSTALL_STAGE}/${ACL_PACKAGE_BASENAME}.pc"
        DESTINATION "${ACL_INSTALL_PKGCONFIGDIR}" COMPONENT dev)
# The example host, with the toolchain file this project builds i386 with, for a 32-bit host built
# on x86-64.
install(DIRECTORY examples/host-kit DESTINATION "${ACL_INSTALL_DOCDIR_dev}/examples" COMPONENT dev)
install(FILES cmake/i386-linux-gnu.cmake DESTINATION "${ACL_INSTALL_DOCDIR_dev}/examples/host-kit" COMPONENT dev)

# tools; the manual pages name the installed plug-in and sample files.
install(TARGETS aclhost aclpeer RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT tools)
foreach(page aclhost/aclhost.1 aclpeer/aclpeer.1 aclhost/aclhost-config.5)
  get_filename_component(name "${page}" NAME)
  string(REGEX REPLACE ".*\\." "" section "${name}")
  configure_file(tools/${page}.in "${ACL_INSTALL_STAGE}/${name}" @ONLY)
  acl_gzip("${ACL_INSTALL_STAGE}/${name}")
  install(FILES "${ACL_INSTALL_STAGE}/${name}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}" COMPONENT tools)
endforeach()
install(FILES examples/host-config.json examples/events.jsonl
        DESTINATION "${ACL_INSTALL_DOCDIR_tools}/examples" COMPONENT tools)

# systemd units of the tools: aclpeer as a forwarder (its options in /etc/default/aclpeer) and
# aclhost serve (its settings in /etc/aclhost/config.json).
set(ACL_UNIT_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}")
set(ACL_UNIT_SYSCONFDIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}")
foreach(unit aclpeer aclhost)
  configure_file(packaging/systemd/${unit}.service.in "${ACL_INSTALL_STAGE}/${unit}.service" @ONLY)
  install(FILES "${ACL_INSTALL_STAGE}/${unit}.service" DESTINATION "lib/systemd/system" COMPONENT tools)
endforeach()
install(FILES packaging/systemd/aclpeer.default DESTINATION "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default"
        RENAME aclpeer COMPONENT tools)
install(FILES examples/host-config.json DESTINATION "${CMAKE_INSTALL_FULL_SYSCONFDIR}/aclhost" RENAME config.json
        COMPONENT tools)
# Each service runs as its own system user; the spool and the settings folder are theirs.
install(FILES packaging/systemd/sysusers.conf DESTINATION "lib/sysusers.d"
        RENAME ${ACL_PACKAGE_BASENAME}-tools.conf COMPONENT tools)
configure_file(packaging/systemd/tmpfiles.conf.in "${ACL_INSTALL_STAGE}/${ACL_PACKAGE_BASENAME}-tools.conf" @ONLY)
install(FILES "${ACL_INSTALL_STAGE}/${ACL_PACKAGE_BASENAME}-tools.conf" DESTINATION "lib/tmpfiles.d" COMPONENT tools)
# dpkg keeps an administrator's edits of these two across upgrades.
file(WRITE "${ACL_INSTALL_STAGE}/tools-control/conffiles"
     "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/aclpeer\n${CMAKE_INSTALL_FULL_SYSCONFDIR}/aclhost/config.json\n")
# The postinst makes the users and the folders at once (systemd would only at the next boot).
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA "${ACL_INSTALL_STAGE}/tools-control/conffiles"
                                             "${PROJECT_SOURCE_DIR}/packaging/systemd/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
