# The Debian package: `cpack -G DEB` in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr. The package installs exactly what `cmake --install` does, plus what
# Debian's policy asks of a package (see packaging/DebianFiles.cmake).
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QUILLMERE_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${QUILLMERE_COMPANY_NAME} <author@quillmere.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quillmere.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a list of your private folders and hide them")
set(CPACK_PACKAGE_DESCRIPTION [[
Quillmere keeps a list of the folders you want to keep private. It hides a
folder from the rest of the system by giving it a new hidden name and taking
away its permissions, and puts it back exactly as it was. A start-up password
guards the program; an interrupted step is finished or undone at the next
start.

A folder can also be encrypted, with the kernel's own encryption where the
disk has it and gocryptfs elsewhere: hiding then locks it, and it cannot be
read without the passphrase or the recovery key while it is locked.
The command-line tool quillmere-engine works on the same list without a
desktop. Hiding alone is no encryption: the administrator can still read a
folder that is only hidden.]])
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

# The program looks for its help page at the path the configuration chose, so the package must
# hold the files at that same prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own translations give the standard buttons ("Yes", "Cancel") in the user's language;
# gocryptfs and FUSE encrypt folders on disks without the kernel's own encryption.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, gocryptfs, fuse3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by packaging/DebianFiles.cmake, which runs inside cpack.
set(CPACK_QUILLMERE_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(CPACK_QUILLMERE_DEBIAN_CHANGELOG "${PROJECT_BINARY_DIR}/packaging/changelog.Debian")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
  ${CPACK_QUILLMERE_DEBIAN_CHANGELOG} @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/DebianFiles.cmake")

include(CPack)
