# Runs at install time: puts the menu entry and the icon into the installing user's XDG data
# folder. The entry starts the executable by its absolute installed path, so the application
# folder need not be on PATH.

set(data_home "${QUILLMERE_XDG_DATA_HOME}")
if(data_home STREQUAL "")
  set(data_home "$ENV{XDG_DATA_HOME}")
endif()
if(data_home STREQUAL "" OR NOT IS_ABSOLUTE "${data_home}")
  # The XDG rules ignore a relative XDG_DATA_HOME.
  if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "No XDG data folder: neither XDG_DATA_HOME nor HOME is set")
  endif()
  set(data_home "$ENV{HOME}/.local/share")
endif()

# Exec= quoting of the desktop entry rules: inside double quotes escape " ` $ and \ with a
# backslash; then the value as a whole doubles every backslash, and % becomes %%.
# A relative prefix was taken from the folder the install ran in.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE BASE_DIR "$ENV{PWD}")
set(program "${prefix}/quillmere")
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")

file(READ "${QUILLMERE_DESKTOP_SOURCE}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=\"${quoted}\"" entry "${entry}")
file(WRITE "${QUILLMERE_DESKTOP_WORK}/quillmere.desktop" "${entry}")

file(INSTALL "${QUILLMERE_DESKTOP_WORK}/quillmere.desktop"
  DESTINATION "${data_home}/applications")
file(INSTALL "${QUILLMERE_ICON_SOURCE}"
  DESTINATION "${data_home}/icons/hicolor/256x256/apps")

# Let a running desktop notice the new entry at once, where the tool exists.
find_program(update_desktop_database update-desktop-database)
if(update_desktop_database AND "$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND "${update_desktop_database}" "${data_home}/applications"
    RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
endif()
