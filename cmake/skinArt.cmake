# The default skin: pictures drawn at build time by tools/skinArt into build/skin (ID.png for
# every skin picture listed in common/config/skinResources.h, 108.ico for the window icon), and
# the display font (resource 115) taken from the system's font package. VELMORA_SKIN_RESOURCES
# holds the id/file pairs for velmora_embed_resources; a target embedding them depends on
# velmora_skin_art_files.

set(VELMORA_DISPLAY_FONT /usr/share/fonts/truetype/ebgaramond/EBGaramondSC12-Regular.ttf
    CACHE FILEPATH "The TrueType file embedded as the display font (Debian fonts-ebgaramond-extra)")
if(NOT EXISTS ${VELMORA_DISPLAY_FONT})
  message(FATAL_ERROR "display font ${VELMORA_DISPLAY_FONT} missing: run scripts/setup")
endif()

add_executable(velmora_skin_art ${CMAKE_SOURCE_DIR}/tools/skinArt/qt/skinArt.cpp)
target_include_directories(velmora_skin_art PRIVATE ${CMAKE_SOURCE_DIR}/common)
target_link_libraries(velmora_skin_art PRIVATE Qt6::Gui)
set_target_properties(velmora_skin_art PROPERTIES OUTPUT_NAME velmora-skin-art)

set(VELMORA_SKIN_DIR ${CMAKE_BINARY_DIR}/skin)
file(STRINGS ${CMAKE_SOURCE_DIR}/common/config/skinResources.h skin_lines REGEX "SkinPicture{[0-9]+")
string(REGEX MATCHALL "SkinPicture{[0-9]+" skin_entries "${skin_lines}")
set(skin_outputs ${VELMORA_SKIN_DIR}/108.ico)
set(VELMORA_SKIN_RESOURCES 108 ${VELMORA_SKIN_DIR}/108.ico 115 ${VELMORA_DISPLAY_FONT})
foreach(entry IN LISTS skin_entries)
  string(REPLACE "SkinPicture{" "" id ${entry})
  list(APPEND skin_outputs ${VELMORA_SKIN_DIR}/${id}.png)
  list(APPEND VELMORA_SKIN_RESOURCES ${id} ${VELMORA_SKIN_DIR}/${id}.png)
endforeach()

add_custom_command(OUTPUT ${skin_outputs}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:velmora_skin_art> ${VELMORA_SKIN_DIR} ${VELMORA_DISPLAY_FONT}
  DEPENDS velmora_skin_art ${VELMORA_DISPLAY_FONT}
  COMMENT "Drawing the skin pictures"
  VERBATIM)
add_custom_target(velmora_skin_art_files DEPENDS ${skin_outputs})
