# Packs the Windows test kit: every program, library and file of the build's bin folder that the
# suites use (what the tests made there, recordings and screenshots, stays out), the list of
# suites and run-tests.exe, in one zip. Run at build time, so that it takes what was built.
#   cmake -DBIN=... -DWORK=... -DKIT=NAME -DZIP=... -DSUITES=FILE -P MakeKit.cmake
file(REMOVE_RECURSE ${WORK}/${KIT})
file(MAKE_DIRECTORY ${WORK}/${KIT})
file(GLOB files LIST_DIRECTORIES false ${BIN}/*.exe ${BIN}/*.dll ${BIN}/*.cmd ${BIN}/*.txt)
file(COPY ${files} ${SUITES} DESTINATION ${WORK}/${KIT})
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${KIT}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot pack ${ZIP}")
endif()
