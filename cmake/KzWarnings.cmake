# The compiler settings every target of the project gets as its own
# properties: the warnings, -Werror when KZ_WERROR asks for it, and the
# sanitizers when KZ_SANITIZE does. Applied once, at the end of the top-level
# list file, to every target defined under it, so none is left out.

function(kz_build_settings target)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        return()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${KZ_WERROR}>:-Werror>)
    # GCC 12 at -O3 warns of overlapping copies inside std::string's own
    # concatenation ("x" + std::string, GCC bug 105329): false alarms that a
    # Release build would otherwise print for every such expression.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(KZ_SANITIZE)
        target_compile_options(${target} PRIVATE
            -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# Applies kz_build_settings to every target defined in dir and its subdirectories.
function(kz_apply_build_settings dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        kz_build_settings(${target})
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        kz_apply_build_settings(${subdir})
    endforeach()
endfunction()
