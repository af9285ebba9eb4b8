find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(NFTABLES REQUIRED IMPORTED_TARGET libnftables)
find_package(nlohmann_json REQUIRED)
find_package(Boost REQUIRED COMPONENTS date_time)
find_package(LibtorrentRasterbar QUIET)
if(NOT LibtorrentRasterbar_FOUND)
  pkg_check_modules(TORRENT REQUIRED IMPORTED_TARGET libtorrent-rasterbar)
  add_library(LibtorrentRasterbar::torrent-rasterbar ALIAS PkgConfig::TORRENT)
endif()
if(NOT VELMORA_FUZZ)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
endif()

# xdelta3 is built by scripts/setup from Debian's source package into .deps/xdelta3.
set(XDELTA3_ROOT ${CMAKE_SOURCE_DIR}/.deps/xdelta3)
if(NOT EXISTS ${XDELTA3_ROOT}/lib/libxdelta3.a)
  message(FATAL_ERROR "xdelta3 library missing: run scripts/setup")
endif()
file(STRINGS ${XDELTA3_ROOT}/defines.txt XDELTA3_DEFINES)
list(TRANSFORM XDELTA3_DEFINES REPLACE "^-D" "")
add_library(xdelta3 STATIC IMPORTED GLOBAL)
set_target_properties(xdelta3 PROPERTIES
  IMPORTED_LOCATION ${XDELTA3_ROOT}/lib/libxdelta3.a
  INTERFACE_INCLUDE_DIRECTORIES ${XDELTA3_ROOT}/include
  INTERFACE_COMPILE_DEFINITIONS "${XDELTA3_DEFINES}"
  INTERFACE_LINK_LIBRARIES PkgConfig::LZMA)
