# `cmake --build <dir> --target lupdate` writes the translation template translations/quillmere.ts
# from every tr() text in the program's sources. The target exists only where Qt's lupdate is
# installed (Debian: qt6-l10n-tools) and is not part of `all`.
if(TARGET Qt6::lupdate)
  set(QUILLMERE_LUPDATE Qt6::lupdate)
else()
  # Debian's qt6-l10n-tools has the tool without the CMake package (that is in qt6-tools-dev):
  # look beside Qt's other tools.
  set(qt_tool_dir "")
  if(TARGET Qt6::qmake)
    get_target_property(qmake Qt6::qmake IMPORTED_LOCATION)
    get_filename_component(qt_tool_dir "${qmake}" DIRECTORY)
  endif()
  find_program(QUILLMERE_LUPDATE_PROGRAM lupdate HINTS ${qt_tool_dir} /usr/lib/qt6/bin NO_DEFAULT_PATH)
  if(NOT QUILLMERE_LUPDATE_PROGRAM)
    # A lupdate on PATH may be Qt 5's; Qt 6's reads the same sources.
    find_program(QUILLMERE_LUPDATE_PROGRAM NAMES lupdate-qt6 lupdate6)
  endif()
  set(QUILLMERE_LUPDATE "${QUILLMERE_LUPDATE_PROGRAM}")
endif()

if(QUILLMERE_LUPDATE)
  set(QUILLMERE_TRANSLATION_TEMPLATE ${PROJECT_SOURCE_DIR}/translations/quillmere.ts)
  add_custom_target(lupdate
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/translations
    COMMAND ${QUILLMERE_LUPDATE} -silent -locations relative -no-obsolete
            ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/forms ${PROJECT_SOURCE_DIR}/platform
            ${PROJECT_SOURCE_DIR}/access
            -ts ${QUILLMERE_TRANSLATION_TEMPLATE}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Writing the translation template translations/quillmere.ts"
    VERBATIM)
endif()
