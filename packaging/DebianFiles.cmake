# Runs inside cpack after the install into the staging folder and before the package is made.
# Adds what Debian's policy asks of a package and a plain install does without: manual pages
# compressed, the copyright file, and the changelog in Debian's format, compressed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "No bin/ in the staging folder ${root}")
endif()
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -n leaves out the name and time stamp, so the same input gives the same package.
function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  compress("${page}")
endforeach()

file(COPY_FILE "${CPACK_QUILLMERE_PACKAGING_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_QUILLMERE_DEBIAN_CHANGELOG}" "${doc}/changelog")
compress("${doc}/changelog")
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
