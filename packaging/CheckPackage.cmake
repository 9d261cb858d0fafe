# Checks that the Windows package holds exactly the two programs, the recording library with
# recording.exe and the scripts that call it (CR LF line ends), framedump, and the text for
# users.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${PACKAGE_ZIP}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read ${PACKAGE_ZIP}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$")
list(SORT entries)
set(expected camera-demos/KIV_recorder.dll camera-demos/README.txt camera-demos/framedemo.exe
    camera-demos/framedump.exe camera-demos/lampdemo.exe camera-demos/record-off.cmd
    camera-demos/record-on.cmd camera-demos/recording.exe)
if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "the package holds ${entries}, expected ${expected}")
endif()
# Unpacked, each script has a CR before every LF and no LF alone.
set(unpacked ${CMAKE_CURRENT_BINARY_DIR}/package-check)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${PACKAGE_ZIP} WORKING_DIRECTORY ${unpacked}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${PACKAGE_ZIP}")
endif()
foreach(script record-on.cmd record-off.cmd)
    # Read as hex and taken a byte (two digits) at a time, CR LF as one: text reading drops CRs.
    file(READ ${unpacked}/camera-demos/${script} hex HEX)
    string(REGEX MATCHALL "0d0a|[0-9a-f][0-9a-f]" bytes "${hex}")
    set(lineEnds ${bytes})
    list(FILTER lineEnds INCLUDE REGEX "^0d0a$")
    set(bareLineFeeds ${bytes})
    list(FILTER bareLineFeeds INCLUDE REGEX "^0a$")
    list(LENGTH lineEnds lineEndCount)
    list(LENGTH bareLineFeeds bareLineFeedCount)
    if(lineEndCount EQUAL 0 OR NOT bareLineFeedCount EQUAL 0)
        message(FATAL_ERROR
                "${script} has ${lineEndCount} CR LF line ends and ${bareLineFeedCount} bare LFs")
    endif()
endforeach()
file(READ ${unpacked}/camera-demos/README.txt readme)
if(NOT readme MATCHES "record-on.cmd" OR NOT readme MATCHES "Camera sessions")
    message(FATAL_ERROR "README.txt does not say how to record a session")
endif()
file(REMOVE_RECURSE ${unpacked})
message(STATUS "package holds ${entries}")
