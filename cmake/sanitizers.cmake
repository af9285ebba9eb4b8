if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${VELMORA_SANITIZE})
  if(VELMORA_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  if(VELMORA_SANITIZE MATCHES "thread")
    # Boost.Asio fences its handler calls (the torrent back end posts to the session), which the
    # thread sanitizer cannot follow and gcc warns of; the handler queue's mutex orders them.
    add_compile_options(-Wno-tsan)
  endif()
  # The sanitizers bring their own allocator.
  set(VELMORA_POOL_ALLOCATOR OFF CACHE BOOL "" FORCE)
endif()
if(VELMORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  set(VELMORA_POOL_ALLOCATOR OFF CACHE BOOL "" FORCE)
endif()
