# desktop-file-validate on the entry; the MIME XML well formed and compiled by
# update-mime-database into a scratch folder, where *.vpk must map to our type, a kind of zip,
# with its own icon and its name in English and Japanese; the entry opens a file, names that
# type and has a Japanese name and comment.
cmake_minimum_required(VERSION 3.25)

foreach(tool IN ITEMS VALIDATE UPDATE_MIME XMLLINT)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool}: tool not found (scripts/setup.sh installs it)")
  endif()
endforeach()

set(type application/x-lumetta-vpk)
set(desktop ${DATA}/lumetta-sendora.desktop)

execute_process(COMMAND ${VALIDATE} ${desktop} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()
file(STRINGS ${desktop} entry ENCODING UTF-8)
foreach(line IN ITEMS "Exec=sendora %f" "MimeType=${type};" "Icon=lumetta-sendora"
                      "Name[ja]=Lumetta Sendora"
                      "Comment[ja]=転送パッケージを Lumetta ファミリーのラベルプリンターに送ります")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "${desktop} lacks \"${line}\"")
  endif()
endforeach()

execute_process(COMMAND ${XMLLINT} --noout ${DATA}/lumetta-sendora.xml
                        ${DATA}/application-x-lumetta-vpk.svg
                RESULT_VARIABLE status ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xmllint: ${out}")
endif()

file(REMOVE_RECURSE ${WORK})
file(COPY ${DATA}/lumetta-sendora.xml DESTINATION ${WORK}/mime/packages)
execute_process(COMMAND ${UPDATE_MIME} ${WORK}/mime RESULT_VARIABLE status
                OUTPUT_QUIET ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "update-mime-database: ${out}")
endif()
file(STRINGS ${WORK}/mime/globs2 globs REGEX ":\\*\\.vpk$")
file(STRINGS ${WORK}/mime/subclasses subclasses REGEX "^${type} ")
file(STRINGS ${WORK}/mime/icons icons REGEX "^${type}:")
set(expected "50:${type}:*.vpk|${type} application/zip|${type}:application-x-lumetta-vpk")
if(NOT "${globs}|${subclasses}|${icons}" STREQUAL expected)
  message(FATAL_ERROR "compiled MIME data: ${globs}|${subclasses}|${icons}\nexpected: ${expected}")
endif()
# The type's name in both languages of the program.
file(READ ${WORK}/mime/application/x-lumetta-vpk.xml compiled)
foreach(comment IN ITEMS "<comment>Lumetta Transfer Package</comment>"
                         "<comment xml:lang=\"ja\">Lumetta 転送パッケージ</comment>")
  string(FIND "${compiled}" "${comment}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "compiled MIME type lacks ${comment}:\n${compiled}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
