cmake_minimum_required(VERSION 3.25)
# Starts PROGRAM, in the empty FOLDER, without a display it can open, once per
# case below, and fails unless it ends with exit status 1 and its last line on
# stderr says that it needs a graphical session: no abort, no Qt hint to
# reinstall. Where no window system is named at all, that line is all it says.
set(cases
    "nothing named|--unset=DISPLAY|neither DISPLAY nor WAYLAND_DISPLAY is set.|only"
    "names set but empty|DISPLAY=,WAYLAND_DISPLAY=,QT_QPA_PLATFORM=|neither DISPLAY nor WAYLAND_DISPLAY is set.|only"
    "a display that is not there|DISPLAY=:kz-no-such-display|no display could be opened.|last"
    "a Wayland socket that is not there|WAYLAND_DISPLAY=kz-no-such-socket|no display could be opened.|last"
    "the X platform named without a display|QT_QPA_PLATFORM=xcb|no display could be opened.|last")
set(unset --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=WAYLAND_SOCKET --unset=QT_QPA_PLATFORM)

file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 settings)
    list(GET fields 2 reason)
    list(GET fields 3 where)
    string(REPLACE "," ";" settings "${settings}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${unset} ${settings} ${PROGRAM}
                    WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE err TIMEOUT 60)
    set(line "KZ_Articles needs a graphical session: ${reason}\n")
    if(where STREQUAL "only")
        string(COMPARE EQUAL "${err}" "${line}" good)
    else()
        string(FIND "${err}" "${line}" at REVERSE)
        string(LENGTH "${err}" err_length)
        string(LENGTH "${line}" line_length)
        math(EXPR expected_at "${err_length} - ${line_length}")
        if(at EQUAL expected_at AND NOT err MATCHES "Reinstalling")
            set(good TRUE)
        else()
            set(good FALSE)
        endif()
    endif()
    if(NOT result STREQUAL "1" OR NOT good OR NOT out STREQUAL "")
        string(APPEND failures "\n${name}: exit ${result}, stdout [${out}], stderr [${err}]")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "without a display, ${PROGRAM} did not end as expected:${failures}")
endif()
