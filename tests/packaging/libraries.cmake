cmake_minimum_required(VERSION 3.25)
# Lists the libraries that PROGRAM loads when started from FOLDER, a folder
# that holds a copy of each of them, and fails when any is taken from there:
# the program runs in the folder of its articles, and a file in it must not
# become code that runs. The dynamic loader's listing mode loads nothing.
function(list_libraries folder out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_TRACE_LOADED_OBJECTS=1 ${PROGRAM}
                    WORKING_DIRECTORY ${folder} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "listing the libraries of ${PROGRAM} failed: ${result}")
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    set(${out} ${lines} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
list_libraries(${FOLDER} lines)
set(copied 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([^ ]+) => (/[^ ]+) ")
        file(COPY_FILE ${CMAKE_MATCH_2} ${FOLDER}/${CMAKE_MATCH_1})
        math(EXPR copied "${copied} + 1")
    endif()
endforeach()
if(copied EQUAL 0)
    message(FATAL_ERROR "no library of ${PROGRAM} found to copy:\n${lines}")
endif()

list_libraries(${FOLDER} lines)
foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^linux-vdso" OR line MATCHES "^/")
        continue()  # the kernel's own object, and the loader named by its path
    endif()
    if(NOT line MATCHES "=> (/[^ ]+) " OR CMAKE_MATCH_1 MATCHES "^${FOLDER}/")
        message(FATAL_ERROR "${PROGRAM} takes a library from the folder it runs in: ${line}")
    endif()
endforeach()
