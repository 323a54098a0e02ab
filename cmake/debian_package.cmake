# The Debian package of the Linux build (cpack -G DEB, or the target `package`):
# tarnwick_<version>_<arch>.deb with the executable, the udev rule for the controller's port,
# the manual page made from the program's own usage text, and the documentation.

# The version is the program's own (src/base/version.h), so the two cannot drift apart. Debian
# reads the part after the last hyphen as the package revision.
set(tw_version_header ${CMAKE_SOURCE_DIR}/src/base/version.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tw_version_header})
file(STRINGS ${tw_version_header} tw_version_line REGEX "kVersionText\\[\\] *= *L\"")
if(NOT tw_version_line MATCHES "L\"([^\"]+)\"")
    message(FATAL_ERROR "No kVersionText in ${tw_version_header}")
endif()
set(TW_VERSION_TEXT ${CMAKE_MATCH_1})
if(TW_VERSION_TEXT MATCHES "^(.+)-([^-]+)$")
    set(CPACK_DEBIAN_PACKAGE_VERSION ${CMAKE_MATCH_1})
    set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
else()
    set(CPACK_DEBIAN_PACKAGE_VERSION ${TW_VERSION_TEXT})
endif()

set(TW_DEB_MAINTAINER "Valtorin Service Tools <service-tools@valtorin.example>"
    CACHE STRING "Maintainer field of the Debian package")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(TW_GZIP gzip REQUIRED)
set(tw_deb_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${tw_deb_dir})

# The manual page: what the built program prints for -h, as roff.
set(tw_man_page ${CMAKE_SOURCE_DIR}/tools/gen/man_page.py)
add_custom_command(OUTPUT ${tw_deb_dir}/tarnwick.1
    COMMAND Python3::Interpreter ${tw_man_page} $<TARGET_FILE:tarnwick> ${tw_deb_dir}/tarnwick.1
    DEPENDS tarnwick ${tw_man_page}
    VERBATIM)

# Debian wants a changelog even in a package built outside a Debian source tree.
string(TIMESTAMP tw_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${tw_deb_dir}/changelog.Debian
    CONTENT "tarnwick (${TW_VERSION_TEXT}) unstable; urgency=medium

  * Tarnwick ${TW_VERSION_TEXT}.

 -- ${TW_DEB_MAINTAINER}  ${tw_deb_date}
")

# gzip -9n as Debian wants it: no name and no time stamp in the header, so equal inputs give
# equal packages.
set(tw_deb_gz)
foreach(doc tarnwick.1 changelog.Debian)
    add_custom_command(OUTPUT ${tw_deb_dir}/${doc}.gz
        COMMAND ${TW_GZIP} -9nc ${tw_deb_dir}/${doc} > ${tw_deb_dir}/${doc}.gz
        DEPENDS ${tw_deb_dir}/${doc}
        VERBATIM)
    list(APPEND tw_deb_gz ${tw_deb_dir}/${doc}.gz)
endforeach()
add_custom_target(tw_deb_docs ALL DEPENDS ${tw_deb_gz})

# The postinst and postrm are one script: both reload the udev rules.
foreach(script postinst postrm)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/reload-udev-rules ${tw_deb_dir}/${script}
        COPYONLY)
endforeach()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tarnwick RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/60-tarnwick.rules DESTINATION lib/udev/rules.d)
install(FILES ${tw_deb_dir}/tarnwick.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
    ${tw_deb_dir}/changelog.Debian.gz DESTINATION share/doc/tarnwick)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR Valtorin)
set(CPACK_PACKAGE_VERSION ${TW_VERSION_TEXT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for the Nimra wall-mounted room controllers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Identifies a controller plugged in by USB (a serial port), updates its
software from an encrypted firmware package, backs up and restores its
configuration, and sets its operational mode, from the command line.
Includes the udev rule that opens the controller's port to local users and
keeps ModemManager away from it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TW_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tw_deb_dir}/postinst ${tw_deb_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
