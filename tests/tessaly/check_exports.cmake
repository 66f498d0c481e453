# Compares the dynamic symbols libtessaly.so defines with the fifteen TR functions.
set(expected
  TRCheckSupportNetwork TRCheckSupportPrinter TRCheckSupportPrinter2 TRCmdInit
  TRCmdModeChange TRCmdReStart TRDeleteFile TRGetFileList TRGetFileListEx TRGetStatus
  TRInitPrinter TRReceiveFile TRReceiveFileEx TRSendFile TRSendFileEx)
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
