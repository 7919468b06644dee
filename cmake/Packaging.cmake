# Installation as a Linux desktop program and the Debian package built from it (`make package`).
#
# `cmake --install` lays out: bin/tonkarel, bin/tonkarel-cli (and libexec/tonkarel/tonkarel-cli, the
# program of its commands), the desktop entry, the icon in the hicolor theme (SVG and PNG sizes), the
# AppStream metainfo and the manual pages of both programs. Nothing else of the build (tests,
# benchmarks, libraries) is installed. The package's documentation folder holds the
# machine-readable copyright, the changelog, and the README with the pictures it shows in docs/ beside
# it, where its links point.

set(TONKAREL_APPSTREAM_ID "org.example.tonkarel")
set(TONKAREL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TONKAREL_HOMEPAGE "https://tonkarel.example.org/" CACHE STRING "The project's home page, named by the package and the metainfo")
set(TONKAREL_BUGTRACKER "https://tonkarel.example.org/issues" CACHE STRING "Where users report faults, named by the metainfo")
# The screenshot as published beside the home page: AppStream takes screenshots by address only.
set(TONKAREL_SCREENSHOT_URL "${TONKAREL_HOMEPAGE}screenshot.png")
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/tonkarel)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)

# app/ installs the window program itself; the command-line tool is installed here: the quick program
# on the path, the whole program where the quick one looks for it (cli/CMakeLists.txt).
if(TARGET tonkarel-cli)
    install(TARGETS tonkarel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(TARGETS tonkarel-cli-whole RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tonkarel)
endif()

install(FILES ${_pkg}/tonkarel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The station's systemd units, for the system and for the user's session; installed, never enabled.
install(FILES ${_pkg}/systemd/tonkarel-serve.service DESTINATION lib/systemd/system)
install(FILES ${_pkg}/systemd/user/tonkarel-serve.service DESTINATION lib/systemd/user)

install(FILES ${_pkg}/icons/tonkarel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${TONKAREL_ICON_SIZES})
    install(FILES ${_pkg}/icons/hicolor/${size}x${size}/apps/tonkarel.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The metainfo carries the project's version, release date and contact.
set(TONKAREL_METAINFO ${_pkg_out}/${TONKAREL_APPSTREAM_ID}.metainfo.xml)
configure_file(${_pkg}/${TONKAREL_APPSTREAM_ID}.metainfo.xml.in ${TONKAREL_METAINFO} @ONLY)
install(FILES ${TONKAREL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages go out compressed, as Debian expects; -n keeps the archive free of time stamps.
set(TONKAREL_MANPAGES tonkarel.1 tonkarel-cli.1)
set(_manpages_gz)
foreach(page ${TONKAREL_MANPAGES})
    add_custom_command(OUTPUT ${_pkg_out}/${page}.gz
                       COMMAND gzip -9 -n -c ${_pkg}/${page} > ${_pkg_out}/${page}.gz
                       DEPENDS ${_pkg}/${page}
                       COMMENT "Compressing the manual page ${page}")
    list(APPEND _manpages_gz ${_pkg_out}/${page}.gz)
endforeach()
add_custom_target(tonkarel_manpages ALL DEPENDS ${_manpages_gz})
install(FILES ${_manpages_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian policy: the copyright file as it is, the changelog (of a native package) compressed.
configure_file(${_pkg}/copyright.in ${_pkg_out}/copyright @ONLY)
configure_file(${_pkg}/changelog.in ${_pkg_out}/changelog @ONLY)
add_custom_command(OUTPUT ${_pkg_out}/changelog.gz
                   COMMAND gzip -9 -n -c ${_pkg_out}/changelog > ${_pkg_out}/changelog.gz
                   DEPENDS ${_pkg_out}/changelog
                   COMMENT "Compressing the changelog")
add_custom_target(tonkarel_changelog ALL DEPENDS ${_pkg_out}/changelog.gz)
install(FILES ${_pkg_out}/copyright ${_pkg_out}/changelog.gz DESTINATION ${_docdir})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${_docdir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${_docdir}/docs
        FILES_MATCHING PATTERN "*.png" PATTERN "*.svg")

# The Debian package. Its dependencies are worked out by dpkg-shlibdeps from the libraries the
# programs actually link (Qt 6 Widgets, ALSA, libsndfile and what they pull in), so they name the
# runtime packages, never the -dev packages the build needs.
set(CPACK_PACKAGE_NAME tonkarel)
set(CPACK_PACKAGE_VENDOR "Tonkarel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TONKAREL_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Eurosignal paging tone transmitter for the sound card")
# Debian wants the long description in lines of fewer than 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Tonkarel produces the audio tone signalling of the Eurosignal radio-paging
service and plays it through the sound card: six-digit calls typed into a send
queue, or invented by a random generator, each sent as six 100 ms tones, with
the idle pattern in between. The package holds the operator window (tonkarel)
and a command-line tool (tonkarel-cli) for the same signal without a window:
render writes it to WAV, FLAC or raw files or to a pipe, play sends it live and
devices lists the sound devices; decode hears the calls in recordings, pipes
and live inputs; scan sends every call number of a range to find a pager's
address; tone sends a steady tone to set a transmitter's level; and serve runs
a paging station that takes calls over HTTP, from its web page and over MQTT,
with its queue and history in SQLite.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tonkarel <${TONKAREL_CONTACT}>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TONKAREL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts of the window (message box buttons, the entry's context menu) in German; xdg-mime and
# xdg-open, through which the window's contact label finds and opens the mail program.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
