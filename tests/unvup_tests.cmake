# The VUP writer builds fixtures for the decoder's unit test and the
# end-to-end tests, and packs the bundled example; it is never installed.
add_library(vup_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/vup_writer.cc)

add_executable(vup_pack ${CMAKE_CURRENT_LIST_DIR}/vup_pack.cc)
target_link_libraries(vup_pack vup_writer)
