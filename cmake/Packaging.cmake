# SPDX-License-Identifier: GPL-3.0-or-later
# Installation where the freedesktop specifications look (under CMAKE_INSTALL_PREFIX, /usr in the
# package) and the Debian package. The program itself is installed by Lentara/CMakeLists.txt.
#   cmake --install <build> --prefix <dir>     the files alone
#   cpack -G DEB  (in a release build folder)  lentara_<version>_<arch>.deb

include(GNUInstallDirs)

# The desktop entry, the icon, the metadata and the MIME definitions are named after this id; the
# program sets the same id as its desktop file name.
set(LENTARA_APP_ID org.lentara.Lentara)
# The project has no web page yet: the package names one only when it is given.
set(LENTARA_HOMEPAGE "" CACHE STRING "Project web page named in the package (none when empty)")
# The package's maintainer: by default whoever made the commit being built, as the repository
# records them, rather than an address nobody reads.
set(_maintainer "Lentara developers")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%an\ <%ae>
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE _committer
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _git_result)
  if(_git_result EQUAL 0 AND _committer MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
    set(_maintainer ${_committer})
  endif()
endif()
set(LENTARA_MAINTAINER ${_maintainer} CACHE STRING "Maintainer named in the package")

set(_packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
install(FILES ${_packaging}/${LENTARA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/${LENTARA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_packaging}/${LENTARA_APP_ID}.mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${LENTARA_APP_ID}.xml)
install(DIRECTORY ${_packaging}/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The licence in Debian's machine-readable form, naming the linked libraries' licences.
install(FILES ${_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lentara)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lentara)
set(CPACK_PACKAGE_VENDOR Lentara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${LENTARA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio player for practising with recordings")
# The long description in lines short enough for package tools; CPack indents each line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Lentara plays one audio file at a time at 0.5× to 2.0× of its speed with the"
  "pitch kept, skips back and forward, jumps to typed timestamps, remembers where"
  "each of the last 25 files was left, and plays a metronome of clicks or drum"
  "grooves beside the track. It is made for musicians slowing down a solo,"
  "language learners replaying a sentence and students going back to a place in"
  "a lecture.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LENTARA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(LENTARA_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LENTARA_HOMEPAGE})
endif()
# Depends comes from dpkg-shlibdeps over the linked libraries (needs dpkg-dev and file).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins that Qt loads at run time, which no linked library names: the native Wayland platform
# (without it Qt runs through XWayland) and the SVG image format for the larger icon sizes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libqt6svg6")
include(CPack)
