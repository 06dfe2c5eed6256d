# Installation layout and the Debian package.
#
#   cmake --install BUILD --prefix PREFIX   lays out the files below
#   cpack -G DEB (in BUILD)                 builds reelbeam_VERSION-1_ARCH.deb
#
# PREFIX/bin/reelbeam
# PREFIX/share/applications/reelbeam.desktop
# PREFIX/share/icons/hicolor/{SIZE}x{SIZE}/apps/reelbeam.png, scalable/apps/reelbeam.svg
# PREFIX/share/metainfo/example.brindlewick.reelbeam.metainfo.xml
# PREFIX/share/man/man1/reelbeam.1.gz
# PREFIX/share/doc/reelbeam/copyright
# PREFIX/lib/systemd/user/reelbeam.service
# and in the package only:
# /usr/share/doc/reelbeam/changelog.Debian.gz
# /usr/share/lintian/overrides/reelbeam
#
# The generated files (icon sizes, compressed manual and changelog) belong to
# the default build, not to the reelbeam target, so that scripts/run.sh can
# build the program alone.

include(GNUInstallDirs)

set(REELBEAM_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(REELBEAM_APPSTREAM_ID example.brindlewick.reelbeam)
set(REELBEAM_ICON_SIZES 16 24 32 48 64 128 256)
set(REELBEAM_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/reelbeam)
set(generated_dir ${CMAKE_BINARY_DIR}/packaging)

# Directories that install creates (also inside the package) are 0755
# whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS reelbeam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${REELBEAM_PACKAGING_DIR}/reelbeam.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${REELBEAM_PACKAGING_DIR}/${REELBEAM_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${REELBEAM_PACKAGING_DIR}/debian/copyright DESTINATION ${REELBEAM_DOC_DIR})

# The user unit names the program by its installed path, so it is written
# at install time, when the prefix is known (cmake --install --prefix, or
# /usr for the package). systemd looks for user units below lib/ of the
# prefix, not in the multiarch library folder.
install(CODE "
    set(REELBEAM_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    string(RANDOM LENGTH 12 staging)
    set(staging \"${generated_dir}/unit-\${staging}\")
    configure_file(\"${REELBEAM_PACKAGING_DIR}/reelbeam.service.in\" \"\${staging}/reelbeam.service\" @ONLY)
    file(INSTALL \"\${staging}/reelbeam.service\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
    file(REMOVE_RECURSE \"\${staging}\")
")

# Icons: the SVG is the source; each theme size is rendered from it.
find_program(RSVG_CONVERT rsvg-convert)
set(icon_theme_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${REELBEAM_PACKAGING_DIR}/icons/reelbeam.svg DESTINATION ${icon_theme_dir}/scalable/apps)
set(generated_files "")
if(RSVG_CONVERT)
    foreach(size IN LISTS REELBEAM_ICON_SIZES)
        set(png ${generated_dir}/icons/${size}x${size}/reelbeam.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_dir}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
                    --output ${png} ${REELBEAM_PACKAGING_DIR}/icons/reelbeam.svg
            DEPENDS ${REELBEAM_PACKAGING_DIR}/icons/reelbeam.svg
            COMMENT "Rendering the ${size}x${size} icon"
            VERBATIM)
        list(APPEND generated_files ${png})
        install(FILES ${png} DESTINATION ${icon_theme_dir}/${size}x${size}/apps)
    endforeach()
else()
    message(STATUS "rsvg-convert (package librsvg2-bin) not found: only the scalable icon is installed")
endif()

# Debian wants manuals and changelogs compressed with gzip -9n (no name or
# time stamp, so that builds are reproducible).
function(reelbeam_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
        COMMAND gzip -9nf ${output}.tmp
        COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp.gz ${output}
        DEPENDS ${source}
        VERBATIM)
endfunction()
reelbeam_gzip(${REELBEAM_PACKAGING_DIR}/reelbeam.1 ${generated_dir}/reelbeam.1.gz)
reelbeam_gzip(${REELBEAM_PACKAGING_DIR}/debian/changelog ${generated_dir}/changelog.Debian.gz)
list(APPEND generated_files ${generated_dir}/reelbeam.1.gz ${generated_dir}/changelog.Debian.gz)
install(FILES ${generated_dir}/reelbeam.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The Debian changelog and lintian's overrides go into the package only.
install(FILES ${generated_dir}/changelog.Debian.gz DESTINATION ${REELBEAM_DOC_DIR}
    COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${REELBEAM_PACKAGING_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME reelbeam COMPONENT deb EXCLUDE_FROM_ALL)

add_custom_target(reelbeam_packaging_files ALL DEPENDS ${generated_files})

# The Debian package. Run-time libraries come from dpkg-shlibdeps; VLC and
# Avahi's tools are run as programs, so they are named here.
set(CPACK_PACKAGE_NAME reelbeam)
set(CPACK_PACKAGE_VENDOR Brindlewick)
set(CPACK_PACKAGE_CONTACT "Brindlewick <reelbeam@brindlewick.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "transcode videos and stream them to phones on the local network")
set(CPACK_PACKAGE_DESCRIPTION
"Reelbeam is the computer-side server of a mobile video player. Phones on the
same network find it through Zeroconf (Avahi), browse the computer's folders
over HTTP and ask it to transcode a video with VLC. A phone plays the movie as
HTTP Live Streaming while it is being transcoded, and deletes it again.

A small dialog with a tray icon shows the service and the movies. The server
can also run without the dialog as a per-user systemd service.")
# cpack packages the build as it is, without building it first, so that
# the package holds the program that was built and tested.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brindlewick.example/reelbeam)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "vlc-bin, vlc-plugin-base, ffmpeg, avahi-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
