# The program's translations: translations/quillmere_<language>.ts, compiled by lrelease into
# quillmere_<language>.qm in the application folder's translations/ (part of `all`) and installed
# under share/quillmere/translations.
#
# `cmake --build <dir> --target lupdate` brings every .ts file up to date with the tr() texts of
# the program's sources: new texts come in unfinished, for Qt Linguist or an editor to finish,
# and texts gone from the sources leave. A new language: add it to QUILLMERE_LANGUAGES and run
# the target, which makes its file. The target exists only where Qt's lupdate is installed
# (Debian: qt6-l10n-tools) and is not part of `all`.
set(QUILLMERE_LANGUAGES de fr es)

# Debian's qt6-l10n-tools has the tools without the CMake package (that is in qt6-tools-dev):
# look beside Qt's other tools.
set(qt_tool_dir "")
if(TARGET Qt6::qmake)
  get_target_property(qmake Qt6::qmake IMPORTED_LOCATION)
  get_filename_component(qt_tool_dir "${qmake}" DIRECTORY)
endif()

# quillmere_find_qt_tool(VAR NAME): Qt 6's tool NAME, or empty. A NAME on PATH may be Qt 5's;
# only the -qt6 and 6 spellings are taken from there.
function(quillmere_find_qt_tool var name)
  if(TARGET Qt6::${name})
    set(${var} Qt6::${name} PARENT_SCOPE)
    return()
  endif()
  string(TOUPPER "${name}" upper)
  find_program(QUILLMERE_${upper}_PROGRAM ${name} HINTS ${qt_tool_dir} /usr/lib/qt6/bin NO_DEFAULT_PATH)
  if(NOT QUILLMERE_${upper}_PROGRAM)
    find_program(QUILLMERE_${upper}_PROGRAM NAMES ${name}-qt6 ${name}6)
  endif()
  set(${var} "${QUILLMERE_${upper}_PROGRAM}" PARENT_SCOPE)
endfunction()

quillmere_find_qt_tool(QUILLMERE_LRELEASE lrelease)
if(NOT QUILLMERE_LRELEASE)
  message(FATAL_ERROR "Qt 6's lrelease is missing: install qt6-l10n-tools (scripts/install-deps)")
endif()

set(QUILLMERE_TS_FILES "")
set(QUILLMERE_QM_FILES "")
foreach(language ${QUILLMERE_LANGUAGES})
  set(ts ${PROJECT_SOURCE_DIR}/translations/quillmere_${language}.ts)
  set(qm ${QUILLMERE_APP_DIR}/translations/quillmere_${language}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLMERE_APP_DIR}/translations
    COMMAND ${QUILLMERE_LRELEASE} -silent ${ts} -qm ${qm}
    DEPENDS ${ts}
    COMMENT "Compiling the ${language} translation"
    VERBATIM)
  list(APPEND QUILLMERE_TS_FILES ${ts})
  list(APPEND QUILLMERE_QM_FILES ${qm})
endforeach()
add_custom_target(translations ALL DEPENDS ${QUILLMERE_QM_FILES})
add_dependencies(quillmere translations)
install(FILES ${QUILLMERE_QM_FILES} DESTINATION ${QUILLMERE_INSTALL_TRANSLATIONS_DIR})

quillmere_find_qt_tool(QUILLMERE_LUPDATE lupdate)
if(QUILLMERE_LUPDATE)
  set(lupdate_sources ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/forms
    ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/access)
  add_custom_target(lupdate
    COMMAND ${QUILLMERE_LUPDATE} -silent -locations relative -no-obsolete ${lupdate_sources}
            -ts ${QUILLMERE_TS_FILES}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Bringing the translations in translations/ up to date with the sources"
    VERBATIM)
endif()
