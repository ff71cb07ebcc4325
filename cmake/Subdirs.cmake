# pagora_add_subdirs(<folder>): adds every direct subfolder of <folder> that
# holds a CMakeLists.txt, so parts of one module can be added independently.
# The build checks the list again (CONFIGURE_DEPENDS): scripts configure a
# tree only once, so a part added later must make the build configure anew.
function(pagora_add_subdirs folder)
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(child ${list_file} DIRECTORY)
    add_subdirectory(${child})
  endforeach()
endfunction()
