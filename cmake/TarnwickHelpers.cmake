# Source selection shared by every folder: logic files build everywhere, files ending in
# _win32 or _posix only for their platform.
function(tw_platform_sources out_var)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
        list(APPEND result ${found})
    endforeach()
    if(WIN32)
        list(FILTER result EXCLUDE REGEX "_posix\\.(cpp|c)$")
    else()
        list(FILTER result EXCLUDE REGEX "_win32\\.(cpp|c)$")
    endif()
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# Gives a Windows executable the program's resources. The generated and included files the .rc
# pulls in are named as its dependencies in the folder that compiles it: source properties
# belong to a folder, and without them an edited string table leaves old texts in the build.
function(tw_add_resources target)
    if(NOT WIN32)
        return()
    endif()
    target_sources(${target} PRIVATE ${TW_RESOURCE_FILES})
    set_source_files_properties(${TW_RESOURCE_FILES} PROPERTIES OBJECT_DEPENDS "${TW_RC_DEPENDS}")
    add_dependencies(${target} tw_rc_inputs)
endfunction()
