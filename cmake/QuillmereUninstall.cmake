# Removes a prefix install: every file that install_manifest.txt lists, under $DESTDIR when it is
# set, as for the install. Quillmere's own documentation folder goes too once it is empty; the
# shared folders of the prefix (bin/, share/applications/, ...) stay.
#
#   cmake -DQUILLMERE_MANIFEST=BUILD/install_manifest.txt -P QuillmereUninstall.cmake
if(NOT QUILLMERE_MANIFEST OR NOT EXISTS "${QUILLMERE_MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${QUILLMERE_MANIFEST} is missing. It is written by "
    "cmake --install; run the uninstall from the build folder that installed Quillmere.")
endif()

file(STRINGS "${QUILLMERE_MANIFEST}" installed)
set(left)
set(folders)
foreach(file IN LISTS installed)
  set(path "$ENV{DESTDIR}${file}")
  if(NOT IS_SYMLINK "${path}" AND NOT EXISTS "${path}")
    message(STATUS "Already gone: ${path}")
    continue()
  endif()
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    message(STATUS "Left in place, a folder: ${path}")
    continue()
  endif()
  message(STATUS "Removing: ${path}")
  file(REMOVE "${path}")
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    list(APPEND left "${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  if(folder MATCHES "/doc/quillmere$")
    list(APPEND folders "${folder}")
  endif()
endforeach()

list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  file(GLOB rest "${folder}/*" "${folder}/.*")
  if(NOT rest)
    message(STATUS "Removing: ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()

if(left)
  string(REPLACE ";" "\n  " left "${left}")
  message(FATAL_ERROR "Could not remove (do you need sudo?):\n  ${left}")
endif()
