# Embedded resources: resource 109 (configuration) and 110 (texts) are authored as UTF-8 in
# resources/ and written into a program's file after each link as UTF-16LE with a byte-order
# mark. The block can be replaced later without rebuilding (velmora-publish brand).

set(VELMORA_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/resources)

# The host tool that writes the block; built before any program that embeds resources.
add_executable(velmora_resource_tool ${CMAKE_SOURCE_DIR}/tools/resourceTool/resourceTool.cpp)
target_link_libraries(velmora_resource_tool PRIVATE velmora_config)
set_target_properties(velmora_resource_tool PROPERTIES OUTPUT_NAME velmora-resource-tool)

# The dialog templates, UTF-8 text resources numbered like their dialogs (config/dialogResource.h).
set(VELMORA_DIALOG_RESOURCES 114 120 124 129 2116)

# velmora_embed_resources(TARGET [CONFIG file] [TEXTS file] [RESOURCES id file ...]):
# embeds 109 and 110 (by default resources/config.txt and resources/texts.txt), the dialog
# templates of resources/dialogs/ and any further resources given as number/file pairs (binary,
# or text written "text:FILE"). A change to one of the files relinks the target.
function(velmora_embed_resources target)
  cmake_parse_arguments(ARG "" "CONFIG;TEXTS" "RESOURCES" ${ARGN})
  if(NOT ARG_CONFIG)
    set(ARG_CONFIG ${VELMORA_RESOURCE_DIR}/config.txt)
  endif()
  if(NOT ARG_TEXTS)
    set(ARG_TEXTS ${VELMORA_RESOURCE_DIR}/texts.txt)
  endif()
  set(arguments 109=text:${ARG_CONFIG} 110=text:${ARG_TEXTS})
  set(files ${ARG_CONFIG} ${ARG_TEXTS})
  foreach(id ${VELMORA_DIALOG_RESOURCES})
    list(APPEND arguments ${id}=${VELMORA_RESOURCE_DIR}/dialogs/${id}.txt)
    list(APPEND files ${VELMORA_RESOURCE_DIR}/dialogs/${id}.txt)
  endforeach()
  list(LENGTH ARG_RESOURCES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "velmora_embed_resources(${target}): RESOURCES takes number/file pairs")
  endif()
  while(ARG_RESOURCES)
    list(POP_FRONT ARG_RESOURCES id file)
    list(APPEND arguments ${id}=${file})
    # "text:FILE" embeds a UTF-8 file as UTF-16LE text.
    string(REGEX REPLACE "^text:" "" path ${file})
    list(APPEND files ${path})
  endwhile()
  add_dependencies(${target} velmora_resource_tool)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND velmora_resource_tool set $<TARGET_FILE:${target}> ${arguments}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
endfunction()

# The local pages of the browser panes (112 news, 113 patch notes), shown before the server's.
set(VELMORA_PAGE_RESOURCES 112 text:${VELMORA_RESOURCE_DIR}/pages/news.htm
                           113 text:${VELMORA_RESOURCE_DIR}/pages/patchnotes.htm)
