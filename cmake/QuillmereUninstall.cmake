# Removes a prefix install: every file that install_manifest.txt lists, under $DESTDIR when it is
# set, as for the install; then the folders that only Quillmere uses (a folder named quillmere and
# those below it: share/quillmere/translations, share/quillmere, share/doc/quillmere), each only
# once it is empty. The shared folders of the prefix (bin/, share/applications/, ...) stay, and so
# does a folder that still holds a file the install did not put there.
#
# No symbolic link is followed. A listed path that is a link is removed as a link. A listed path
# with a link among its folders below the prefix is left alone and named: removing it through the
# link would remove a file wherever the link leads, perhaps outside the prefix. The uninstall then
# goes on with the other files and fails at the end. The prefix is the folder that holds every
# listed path.
#
#   cmake -DQUILLMERE_MANIFEST=BUILD/install_manifest.txt -P QuillmereUninstall.cmake
cmake_policy(VERSION 3.25)
if(NOT QUILLMERE_MANIFEST OR NOT EXISTS "${QUILLMERE_MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${QUILLMERE_MANIFEST} is missing. It is written by "
    "cmake --install; run the uninstall from the build folder that installed Quillmere.")
endif()

# Whether `path` is `folder` or lies below it.
function(quillmere_within path folder out)
  string(FIND "${path}/" "${folder}/" at)
  if(folder STREQUAL "/" OR folder STREQUAL "" OR at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

file(STRINGS "${QUILLMERE_MANIFEST}" installed)
list(FILTER installed EXCLUDE REGEX "^$")
set(prefix "")
foreach(file IN LISTS installed)
  get_filename_component(folder "${file}" DIRECTORY)
  if(prefix STREQUAL "")
    set(prefix "${folder}")
  endif()
  quillmere_within("${folder}" "${prefix}" within)
  while(NOT within)
    get_filename_component(prefix "${prefix}" DIRECTORY)
    quillmere_within("${folder}" "${prefix}" within)
  endwhile()
endforeach()
string(REGEX REPLACE "//+" "/" top "$ENV{DESTDIR}${prefix}")
string(REGEX REPLACE "(.)/$" "\\1" top "${top}")

set(left)    # could not be removed
set(behind)  # left alone behind a link, each with the link
set(folders) # Quillmere's own folders of the files removed
foreach(file IN LISTS installed)
  string(REGEX REPLACE "//+" "/" path "$ENV{DESTDIR}${file}")
  # The folders between the prefix and the file: the link nearest the prefix among them, and
  # those that are Quillmere's own.
  set(link "")
  set(own)
  get_filename_component(folder "${path}" DIRECTORY)
  quillmere_within("${folder}" "${top}" within)
  while(within AND NOT folder STREQUAL top)
    if(IS_SYMLINK "${folder}")
      set(link "${folder}")
    endif()
    file(RELATIVE_PATH below "${top}" "${folder}")
    if("/${below}/" MATCHES "/quillmere/")
      list(APPEND own "${folder}")
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
    quillmere_within("${folder}" "${top}" within)
  endwhile()
  if(link)
    file(READ_SYMLINK "${link}" target)
    message(STATUS "Left alone: ${path}, as ${link} is a symbolic link (to ${target})")
    list(APPEND behind "${path} (${link} is a symbolic link to ${target})")
    continue()
  endif()
  list(APPEND folders ${own})
  if(NOT IS_SYMLINK "${path}" AND NOT EXISTS "${path}")
    message(STATUS "Already gone: ${path}")
    continue()
  endif()
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    message(STATUS "Left in place, a folder: ${path}")
    continue()
  endif()
  # A link itself is removed, never the file it leads to.
  message(STATUS "Removing: ${path}")
  file(REMOVE "${path}")
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    list(APPEND left "${path}")
  endif()
endforeach()

# A folder's own folders come before it.
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  if(IS_SYMLINK "${folder}" OR NOT IS_DIRECTORY "${folder}")
    continue()
  endif()
  # rmdir removes only an empty folder, so a file put there by anyone else stays.
  execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    message(STATUS "Kept, it holds other files: ${folder}")
  else()
    message(STATUS "Removed the empty folder: ${folder}")
  endif()
endforeach()

set(problems "")
if(behind)
  list(JOIN behind "\n  " behind)
  string(APPEND problems "Left alone, as a folder on the way to them is a symbolic link and "
    "the uninstall follows none (where the link leads, remove them yourself if they are "
    "Quillmere's):\n  ${behind}\n")
endif()
if(left)
  list(JOIN left "\n  " left)
  string(APPEND problems "Could not remove (do you need sudo?):\n  ${left}\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
