# Compiles the built page (index.html and assets) into a GResource C file
# under the prefix /app, served by the window's app scheme.
function(qv_page_resources out_var dist_dir)
  find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
  set(xml ${CMAKE_CURRENT_BINARY_DIR}/page.gresource.xml)
  set(c_out ${CMAKE_CURRENT_BINARY_DIR}/page_resources.c)
  add_custom_command(
    OUTPUT ${c_out}
    COMMAND ${CMAKE_COMMAND} -DDIST=${dist_dir} -DXML=${xml} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gen_gresource_xml.cmake
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${dist_dir} --generate-source --target=${c_out} ${xml}
    DEPENDS ${dist_dir}/index.html ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gen_gresource_xml.cmake
    COMMENT "Embedding the page assets"
    VERBATIM)
  # Rebuild whenever any built asset changes.
  add_custom_target(qv_page_stamp ALL DEPENDS ${c_out})
  set(${out_var} ${c_out} PARENT_SCOPE)
endfunction()
