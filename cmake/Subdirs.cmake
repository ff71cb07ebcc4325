# pagora_add_subdirs(<folder>): adds every direct subfolder of <folder> that
# holds a CMakeLists.txt, so parts of one module can be added independently.
function(pagora_add_subdirs folder)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
