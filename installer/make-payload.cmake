# Lays out the installer's payload from this build's install tree:
#   cmake -DBUILD_DIR=<build> -DPAYLOAD=<folder> -DPREFIX=<install prefix> -DLIBDIR=<lib dir below the prefix>
#         -DDATA_ROOT=<machine data root> -DVERSION=<x.y.z> -DPROGRAM=<program file name>
#         -DPLUGIN=<plug-in module file name> -P make-payload.cmake
# `cmake --install` of the build goes into a staging folder first; the payload is assembled beside PAYLOAD and
# renamed into place at the end, so a failed run leaves the previous payload (or none), never half of one.
cmake_minimum_required(VERSION 3.25)

foreach(name BUILD_DIR PAYLOAD PREFIX LIBDIR DATA_ROOT VERSION PROGRAM PLUGIN)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "make-payload: ${name} is not set")
  endif()
endforeach()
foreach(name PREFIX DATA_ROOT)
  if(NOT IS_ABSOLUTE "${${name}}")
    message(FATAL_ERROR "make-payload: ${name} must be an absolute path, not '${${name}}'")
  endif()
endforeach()

set(stage "${PAYLOAD}.stage")
set(fresh "${PAYLOAD}.new")
set(old "${PAYLOAD}.old")
file(REMOVE_RECURSE "${stage}" "${fresh}" "${old}")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
  RESULT_VARIABLE installed
  OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  file(REMOVE_RECURSE "${stage}")
  message(FATAL_ERROR "make-payload: cmake --install of ${BUILD_DIR} failed (${installed})")
endif()

set(prefix "${stage}${PREFIX}")
set(product_data "${stage}${DATA_ROOT}/Kelvora/Silvane 3")

# Copies one staged file or folder into a payload folder; every file named here must be in the install tree.
function(payload_copy source folder)
  if(NOT EXISTS "${source}")
    file(REMOVE_RECURSE "${stage}" "${fresh}")
    message(FATAL_ERROR "make-payload: the install tree has no ${source}")
  endif()
  file(MAKE_DIRECTORY "${folder}")
  file(COPY "${source}" DESTINATION "${folder}")
endfunction()

# The standalone application as one bundle: its program, its desktop entry and the Info.ini through which the
# installer compares versions and links the two into <prefix>/bin and <prefix>/share/applications. The icons
# stay with `cmake --install`: the installer places no icon theme files.
set(bundle "${fresh}/Standalone/Silvane 3")
payload_copy("${prefix}/lib/silvane3/${PROGRAM}" "${bundle}")
payload_copy("${prefix}/share/applications/silvane3.desktop" "${bundle}")
file(WRITE "${bundle}/Info.ini"
  "[Bundle]\nCFBundleVersion=${VERSION}\nCFBundleExecutable=${PROGRAM}\nDesktopEntry=silvane3.desktop\n")

# The plug-in module as a plain file, as hosts load it: the installer compares it with an installed one by date.
payload_copy("${prefix}/${LIBDIR}/silvane3/${PLUGIN}" "${fresh}/PlugIn64")

# The product's data folder: one folder per filter holds its factory settings; translations and a manual go to
# the same place through their own payload folders.
if(NOT IS_DIRECTORY "${product_data}")
  file(REMOVE_RECURSE "${stage}" "${fresh}")
  message(FATAL_ERROR "make-payload: the install tree has no data folder ${product_data}")
endif()
file(GLOB entries LIST_DIRECTORIES true "${product_data}/*")
set(filters 0)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}")
    payload_copy("${entry}" "${fresh}/Settings")
    math(EXPR filters "${filters} + 1")
  elseif(entry MATCHES "\\.qm$")
    payload_copy("${entry}" "${fresh}/Translations")
  elseif(entry MATCHES "\\.pdf$")
    payload_copy("${entry}" "${fresh}/Manual")
  else()
    # Anything else of the data folder (a style sheet) lands where the settings do.
    payload_copy("${entry}" "${fresh}/Settings")
  endif()
endforeach()
if(filters EQUAL 0)
  file(REMOVE_RECURSE "${stage}" "${fresh}")
  message(FATAL_ERROR "make-payload: no factory settings in ${product_data}")
endif()

# The plug-in's help, when the install tree carries one.
if(EXISTS "${prefix}/${LIBDIR}/silvane3/Help/errors.html")
  payload_copy("${prefix}/${LIBDIR}/silvane3/Help" "${fresh}")
endif()

file(REMOVE_RECURSE "${stage}")
if(EXISTS "${PAYLOAD}")
  file(RENAME "${PAYLOAD}" "${old}")
endif()
file(RENAME "${fresh}" "${PAYLOAD}")
file(REMOVE_RECURSE "${old}")
