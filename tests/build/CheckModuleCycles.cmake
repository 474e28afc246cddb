# Configures two small projects on the build helpers, one whose modules name each other in a circle
# and one whose modules depend downward only, and checks that only the first fails, naming the cycle.
#   cmake -DVISTREL_CMAKE=<cmake/Vistrel.cmake> -DWORK=<folder> -P CheckModuleCycles.cmake

function(write_project dir cyclic)
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}/low" "${dir}/mid" "${dir}/top")
    file(WRITE "${dir}/CMakeLists.txt"
        "cmake_minimum_required(VERSION 3.18)\n"
        "project(cycle_check LANGUAGES CXX)\n"
        "include(\"${VISTREL_CMAKE}\")\n"
        "add_subdirectory(low)\nadd_subdirectory(mid)\nadd_subdirectory(top)\n"
        "vistrel_check_module_cycles()\n")
    foreach(module low mid top)
        file(WRITE "${dir}/${module}/${module}.cpp" "int ${module}() { return 0; }\n")
    endforeach()
    if(cyclic)
        set(low_libs "top")
    else()
        set(low_libs "")
    endif()
    file(WRITE "${dir}/low/CMakeLists.txt" "vistrel_module(SOURCES low.cpp LIBS ${low_libs})\n")
    file(WRITE "${dir}/mid/CMakeLists.txt" "vistrel_module(SOURCES mid.cpp LIBS low)\n")
    file(WRITE "${dir}/top/CMakeLists.txt" "vistrel_module(SOURCES top.cpp LIBS mid low)\n")
endfunction()

foreach(kind cyclic downward)
    set(dir "${WORK}/${kind}")
    if(kind STREQUAL "cyclic")
        write_project("${dir}" TRUE)
    else()
        write_project("${dir}" FALSE)
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dir}" -B "${dir}/build"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(kind STREQUAL "cyclic")
        if(result EQUAL 0)
            message(FATAL_ERROR "a module cycle configured without an error:\n${out}${err}")
        endif()
        if(NOT err MATCHES "Module dependency cycle: (low -> top -> mid -> low|top -> mid -> low -> top|mid -> low -> top -> mid)")
            message(FATAL_ERROR "the error does not name the cycle:\n${err}")
        endif()
    elseif(NOT result EQUAL 0)
        message(FATAL_ERROR "modules that depend downward were refused:\n${out}${err}")
    endif()
endforeach()
message(STATUS "module cycles are refused, downward dependencies are not")
